#include "models/onnx_session_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace ostrel {
namespace {

// A model file as loaded: its path, the file itself (device and inode),
// its size and times of change, and the threads of the session. A file
// rewritten in place within the clock's step, or with its time set back,
// still gets a new status-change time.
struct ModelKey {
  std::string path;
  int threads = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator<(const ModelKey& o) const {
    return std::tie(path, threads, device, inode, size, modified_ns, changed_ns) <
           std::tie(o.path, o.threads, o.device, o.inode, o.size, o.modified_ns, o.changed_ns);
  }
};

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A file opened for reading, closed when it goes.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The OCR sessions built so far, for as long as an engine holds them.
struct BuiltSession {
  std::weak_ptr<void> session;
  std::vector<std::string> outputs;
};

}  // namespace

Result<SharedSession> shared_session(
    const std::string& path, int threads,
    const std::function<Result<SharedSession>(const char* file)>& build) {
  // The file is opened once: the key describes the file the session is
  // built from, even when another one takes its name in between.
  OpenFile opened(path);
  struct stat file {};
  if (opened.fd < 0 || ::fstat(opened.fd, &file) != 0)
    return build(path.c_str());  // names the file
  const std::string same_file = "/proc/self/fd/" + std::to_string(opened.fd);
  struct stat through {};
  const bool by_descriptor = ::stat(same_file.c_str(), &through) == 0 &&
                             through.st_dev == file.st_dev && through.st_ino == file.st_ino;
  // Each engine of the server loads the OCR models, and a session of its
  // own held 21 MB (the weights, their packed copies, the graph): 64 MB of
  // the idle server's 152 MB with four engines. Sessions may run from
  // several threads at once, and the runs of all engines take their memory
  // from the one environment anyway, so the engines share them.
  static std::mutex lock;
  static std::map<ModelKey, BuiltSession> built;
  const ModelKey key{path,
                     threads,
                     static_cast<uint64_t>(file.st_dev),
                     static_cast<uint64_t>(file.st_ino),
                     static_cast<int64_t>(file.st_size),
                     nanoseconds(file.st_mtim),
                     nanoseconds(file.st_ctim)};
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = built.begin(); it != built.end();) {  // those no engine holds any more
    it = it->second.session.expired() ? built.erase(it) : std::next(it);
  }
  if (auto found = built.find(key); found != built.end()) {
    // Null when its last holder let it go since the sweep above.
    if (std::shared_ptr<void> alive = found->second.session.lock()) {
      return SharedSession{std::move(alive), found->second.outputs};
    }
  }
  // Without /proc the path is read again, as before the key was taken.
  auto session = build(by_descriptor ? same_file.c_str() : path.c_str());
  if (!session.ok()) return session;
  BuiltSession& entry = built[key];
  entry.session = session->handle;
  entry.outputs = session->outputs;
  return session;
}

}  // namespace ostrel
