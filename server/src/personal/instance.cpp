#include "personal/instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "personal/data_folder.h"
#include "text/unicode.h"
#include "transport/http.h"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRecordBytes = 64 * 1024;

struct Record {
  uint16_t port = 0;
  std::string key;
};

std::optional<Record> read_record(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxRecordBytes);
  if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  auto port = value.find("port");
  auto key = value.find("key");
  if (port == value.end() || key == value.end() || !key->is_string()) return std::nullopt;
  if (!port->is_number_integer()) return std::nullopt;
  // Unsigned and signed integers alike; no float, no text.
  if (port->is_number_unsigned()) {
    if (port->get<uint64_t>() > 65535) return std::nullopt;
  } else if (port->get<int64_t>() < 0 || port->get<int64_t>() > 65535) {
    return std::nullopt;
  }
  return Record{static_cast<uint16_t>(port->get<int64_t>()), key->get<std::string>()};
}

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, millis_until(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool connect_loopback(const Socket& s, uint16_t port, std::chrono::milliseconds limit) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!wait_for(s.fd(), POLLOUT, Clock::now() + limit)) return false;
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool send_all(const Socket& s, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(s.fd(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Everything the peer sends until it closes, the deadline passes or the
// cap is reached; a read error keeps what came before it.
std::string read_reply(const Socket& s, Clock::time_point deadline, std::size_t cap) {
  std::string got;
  char buf[4096];
  while (got.size() < cap && wait_for(s.fd(), POLLIN, deadline)) {
    ssize_t n = ::recv(s.fd(), buf, std::min(sizeof buf, cap - got.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

std::string instance_record_text(uint16_t port, std::string_view key, long pid) {
  nlohmann::json record = {{"key", std::string(key)}, {"pid", pid}, {"port", port}};
  return record.dump();
}

void write_instance_file(uint16_t port, std::string_view key, const EnvReader& env) {
  write_instance_file_in(data_dir(env), port, key);
}

void write_instance_file_in(const std::filesystem::path& folder, uint16_t port,
                            std::string_view key) {
  (void)write_private_file(folder / kInstanceFileName,
                           instance_record_text(port, key, static_cast<long>(::getpid())));
}

void remove_instance_file_if_ours(std::string_view key, const EnvReader& env) {
  remove_instance_file_in(data_dir(env), key);
}

void remove_instance_file_in(const std::filesystem::path& folder, std::string_view key) {
  auto record = read_record(folder / kInstanceFileName);
  if (!record || !secrets_equal(record->key, key)) return;
  ::unlink((folder / kInstanceFileName).c_str());
}

std::string personal_url(uint16_t port, std::string_view key) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?k=" + std::string(key);
}

std::optional<std::string> probe_running_instance(const EnvReader& env, const ProbeLimits& limits) {
  return probe_instance_in(data_dir(env), limits);
}

namespace {

// One request on a new loopback connection; the whole reply as received,
// or none when the connection or the sending failed.
std::optional<std::string> exchange(uint16_t port, const std::string& request,
                                    const ProbeLimits& limits) {
  Socket s;
  if (s.fd() < 0 || !connect_loopback(s, port, limits.connect)) return std::nullopt;
  auto deadline = Clock::now() + limits.reply;
  if (!send_all(s, request, deadline)) return std::nullopt;
  return read_reply(s, deadline, limits.max_reply_bytes);
}

// The launch page the running server wrote for this start, asked for
// with the instance secret; none when it gave none.
std::optional<std::string> ask_launch_page(const Record& record, const ProbeLimits& limits) {
  std::string request = "POST " + std::string(kLaunchRoute) +
                        " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(record.port) + "\r\n" +
                        std::string(kInstanceHeader) + ": " + record.key +
                        "\r\nContent-Length: 0\r\n\r\n";
  auto reply = exchange(record.port, request, limits);
  if (!reply || (!reply->starts_with("HTTP/1.1 200 ") && !reply->starts_with("HTTP/1.0 200 "))) {
    return std::nullopt;
  }
  std::size_t body = reply->find("\r\n\r\n");
  if (body == std::string::npos) return std::nullopt;
  std::string path = reply->substr(body + 4);
  if (!path.starts_with("/") || path.find('\n') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> probe_instance_in(const std::filesystem::path& folder,
                                             const ProbeLimits& limits) {
  auto record = read_record(folder / kInstanceFileName);
  if (!record) return std::nullopt;
  std::string health =
      "GET /healthz HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(record->port) + "\r\n\r\n";
  auto reply = exchange(record->port, health, limits);
  if (!reply || !reply->ends_with(kPersonalMarker)) return std::nullopt;
  if (auto page = ask_launch_page(*record, limits)) return page;
  // A server that writes no page for us: its address without a key, where
  // the browser is told to start the program from the menu.
  return "http://127.0.0.1:" + std::to_string(record->port) + "/";
}

namespace {

// Opens the lock file in `folder`, making the folder private first; -1
// and errno when either fails or the folder cannot be written.
int open_lock_in(const std::filesystem::path& folder) {
  if (int err = make_private_folder(folder)) {
    errno = err;
    return -1;
  }
  if (::access(folder.c_str(), W_OK) != 0) return -1;
  return ::open((folder / kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                0600);
}

// The user's own folder for this session: XDG_RUNTIME_DIR (kept by the
// system for the user alone), else one fixed folder in the temporary
// folder named with the user id, so that every start finds the same one
// and no start leaves a folder of its own behind. A folder of that name
// that another account made first is never used (its owner could put a
// record there that sends this user's browser anywhere): none then.
std::optional<std::filesystem::path> runtime_folder(const EnvReader& env) {
  if (auto dir = env("XDG_RUNTIME_DIR"); dir && dir->starts_with("/")) {
    return std::filesystem::path(*dir) / kDataFolderName;
  }
  std::string tmp = "/tmp";
  if (auto dir = env("TMPDIR"); dir && dir->starts_with("/")) tmp = *dir;
  const std::filesystem::path named = tmp + "/" + std::string(kDataFolderName) + "-" +
                                      std::to_string(static_cast<unsigned long>(::getuid()));
  if (make_private_folder(named) != 0) return std::nullopt;
  return named;
}

}  // namespace

InstanceSlot open_instance_slot(const EnvReader& env) {
  InstanceSlot slot;
  slot.folder = data_dir(env);
  slot.lock_fd = open_lock_in(slot.folder);
  if (slot.lock_fd >= 0) return slot;
  const std::string why = std::error_code(errno, std::generic_category()).message();
  slot.notice =
      "数据文件夹 " + slot.folder.string() + " 不能写入（" + why + "）：这次的设置和词库不会保存";
  if (auto runtime = runtime_folder(env)) {
    slot.folder = *runtime;
    slot.lock_fd = open_lock_in(slot.folder);
  }
  return slot;
}

ClaimOutcome claim_instance(const InstanceSlot& slot, std::chrono::milliseconds wait,
                            const ProbeLimits& limits) {
  auto running = [&]() -> std::optional<ClaimOutcome> {
    if (auto url = probe_instance_in(slot.folder, limits)) {
      return ClaimOutcome{Claim::OpenRunning, *url};
    }
    return std::nullopt;
  };
  const auto deadline = Clock::now() + wait;
  for (;;) {
    bool locked = slot.lock_fd >= 0 && ::flock(slot.lock_fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && slot.lock_fd >= 0 && errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: as if there were no lock file.
      locked = true;
    }
    if (locked || slot.lock_fd < 0) {
      if (auto found = running()) {
        if (slot.lock_fd >= 0) ::flock(slot.lock_fd, LOCK_UN);
        return *found;
      }
      return ClaimOutcome{Claim::Start, {}};
    }
    // Another start holds the lock: its address shows up once it listens.
    if (auto found = running()) return *found;
    if (Clock::now() >= deadline) return ClaimOutcome{Claim::GaveUp, {}};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace ostrel
