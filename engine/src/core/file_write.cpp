#include "core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/random_id.h"

namespace ostrel {

namespace {

constexpr std::size_t kHexLength = 32;

bool is_hex_run(std::string_view text) {
  return text.size() == kHexLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Closes the descriptor on every road out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; a write the disk refused late shows up here.
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Result<void> replace_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                 ReplaceMode mode) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp =
      folder / ("." + path.filename().string() + "." + random_hex() + ".tmp");
  const mode_t create_mode = mode.exact ? *mode.exact : 0666;
  Descriptor fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (fd.get() < 0) return error_from_errno(errno);
  int err = 0;
  if (mode.exact && ::fchmod(fd.get(), *mode.exact) != 0) err = errno;
  if (!err) err = write_all(fd.get(), bytes);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  const int closed = fd.close_checked();
  if (!err) err = closed;
  if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return error_from_errno(err);
  }
  // The rename survives a crash once the folder is synced. A folder that
  // cannot be opened for it (no read permission) still holds the new file.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && ::fsync(dir.get()) != 0) return error_from_errno(errno);
  return {};
}

bool is_replace_leftover(std::string_view name, std::string_view target) {
  if (!name.starts_with(".")) return false;
  name.remove_prefix(1);
  if (!name.starts_with(target) || name.size() <= target.size() || name[target.size()] != '.') {
    return false;
  }
  name.remove_prefix(target.size() + 1);
  if (name.ends_with(".tmp")) name.remove_suffix(4);
  return is_hex_run(name);
}

bool is_any_replace_leftover(std::string_view name) {
  if (!name.starts_with(".")) return false;
  std::string_view rest = name;
  if (rest.ends_with(".tmp")) rest.remove_suffix(4);
  const std::size_t dot = rest.rfind('.');
  // A target of one character at least between the leading dot and this one.
  if (dot == std::string_view::npos || dot < 2) return false;
  return is_hex_run(rest.substr(dot + 1));
}

}  // namespace ostrel
