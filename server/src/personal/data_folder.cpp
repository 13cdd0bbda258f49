#include "personal/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "sessions/state.h"
#include "text/unicode.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Settings files are a few kilobytes; a dictionary may be large but is
// still read whole for every new session.
constexpr std::size_t kMaxSettingsBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxDictBytes = std::size_t{256} << 20;

// Closes the descriptor on every road out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own error (data written late fails here).
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes the new file beside the target and renames it over the target.
int replace_file(const fs::path& path, std::string_view bytes) {
  fs::path temp =
      path.parent_path() / ("." + path.filename().string() + "." + random_hex() + ".tmp");
  FileDescriptor fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  int err = 0;
  // The mode asked for at creation passes through the umask; this one does not.
  if (::fchmod(fd.get(), 0600) != 0) err = errno;
  if (!err) err = write_all(fd.get(), bytes);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  int closed = fd.close_checked();
  if (!err) err = closed;
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself survives a crash once the folder is synced; a folder
  // that cannot be synced still holds the new file.
  FileDescriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

}  // namespace

fs::path data_dir(const EnvReader& env) {
  fs::path base;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else if (auto home = env("HOME")) {
    base = fs::path(*home) / ".local/share";
  } else {
    auto tmp = env("TMPDIR");
    base = fs::path(tmp ? *tmp : std::string("/tmp")) / ".local/share";
  }
  return base / kDataFolderName;
}

fs::path data_file_path(std::string_view name, const EnvReader& env) {
  return data_dir(env) / name;
}

Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return error_from_io(ec);
  }
  if (int err = replace_file(path, bytes)) return error_from_errno(err);
  return {};
}

namespace {

bool is_hex_run(std::string_view text, std::size_t length) {
  return text.size() == length &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_leftover_name(std::string_view name) {
  constexpr std::size_t kHex = 32;
  if (name.starts_with("launch-") && name.ends_with(".html")) {
    return is_hex_run(name.substr(7, name.size() - 12), kHex);
  }
  if (!name.starts_with(".")) return false;
  if (name.ends_with(".tmp")) {
    name.remove_suffix(4);
  } else if (name.find(".json.") == std::string_view::npos) {
    return false;
  }
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 1 && is_hex_run(name.substr(dot + 1), kHex);
}

}  // namespace

void remove_leftover_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_leftover_name(name)) continue;
    // Only plain files of our own; a link is removed, never followed.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && st.st_uid == ::getuid()) {
      ::unlink(it->path().c_str());
    }
  }
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return error_from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error_from_errno(errno);
  if (!S_ISREG(st.st_mode)) return error_from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return error_from_errno(EFBIG);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return error_from_errno(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Settings personal_default_settings() {
  Settings s;
  s.auto_update = true;
  s.auto_report = true;
  return s;
}

Settings load_settings(const EnvReader& env) {
  auto text = read_regular_file(data_file_path(kSettingsFileName, env), kMaxSettingsBytes);
  if (!text.ok() || !is_valid_utf8(*text)) return personal_default_settings();
  auto settings = read_settings_from_json_text(*text);
  return settings.ok() ? std::move(settings).value() : personal_default_settings();
}

std::string load_dict_file(const EnvReader& env) {
  auto text = read_regular_file(data_file_path(kDictFileName, env), kMaxDictBytes);
  if (!text.ok() || !is_valid_utf8(*text)) return {};
  return std::move(text).value();
}

void load_personal_session(SessionState& session, const EnvReader& env) {
  session.settings = load_settings(env);
  session.mapping.style = session.settings.style;
  session.dict = load_dict_file(env);
}

}  // namespace ostrel
