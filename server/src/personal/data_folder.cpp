/*
 * Finds the per-user data folder from XDG_DATA_HOME, HOME or TMPDIR and keeps it private to the
 * current account. It writes files into that folder by whole replacement, removes what interrupted
 * runs left behind, and reads back the stored settings and dictionary under size limits. Loading
 * goes load_personal_session, then load_settings and load_dict_file, then read_regular_file, and
 * any read, UTF-8 or parse failure gives defaults instead of an error. Writing goes through
 * write_private_file, which first runs make_private_folder on the parent.
 */
#include "personal/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/file_write.h"
#include "sessions/state.h"
#include "text/unicode.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Settings files are a few kilobytes; a dictionary may be large but is
// still read whole for every new session.
constexpr std::size_t kMaxSettingsBytes = std::size_t{16} << 20;
// The shift by 20 counts in mebibytes: 256 MiB for the dictionary here, and 16 MiB for settings
// above.
constexpr std::size_t kMaxDictBytes = std::size_t{256} << 20;

// Closes the descriptor on every road out.
class FileDescriptor {
 public:
  // Takes ownership of fd; the negative value of a failed open is kept and simply never closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

int make_private_folder(const fs::path& folder) {
  std::error_code ec;
  // Parents are created with default permissions; only the final folder is made 0700 and checked.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (ec) return ec.value();
  // EEXIST is tolerated so that an existing folder goes on to the type, owner and mode checks
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  // lstat rather than stat, so a symbolic link in the folder's place fails the S_ISDIR check
  // instead of being followed.
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::getuid()) return EPERM;
  // A folder made by an earlier version, or before the umask was tight,
  // let other accounts list the user's file names.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0) return errno;
  return 0;
}

Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (int err = make_private_folder(path.parent_path())) return error_from_errno(err);
  }
  return replace_file_synced(path, bytes);
}

namespace {

bool is_leftover_name(std::string_view name) {
  if (name.starts_with("launch-") && name.ends_with(".html")) {
    // Strips the 7-character "launch-" and the 5-character ".html"; a name that matches both is at
    // least 12 characters, so the length never underflows. Only lowercase hex of exactly 32 digits
    // counts.
    const std::string_view hex = name.substr(7, name.size() - 12);
    return hex.size() == 32 && hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  }
  return is_any_replace_leftover(name);
}

}  // namespace

void remove_leftover_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_leftover_name(name)) continue;
    // Only plain files of our own; a link is removed, never followed.
    struct stat st {};
    // An entry that has vanished or cannot be examined is skipped.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // unlink on a link removes the link itself, never its target.
    if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && st.st_uid == ::getuid()) {
      ::unlink(it->path().c_str());
    }
  }
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the type check below then
  // rejects it before any read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return error_from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error_from_errno(errno);
  if (!S_ISREG(st.st_mode)) return error_from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Rejects a large file before reading any of it; the check inside the loop also catches a file
  // that grows while it is read.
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
  // A missing, oversized or non-UTF-8 file quietly gives the personal defaults, so a damaged
  // settings file never makes loading fail.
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
  // The mapping takes its style from the settings just loaded, so this line must come after the
  // load above.
  session.mapping.style = session.settings.style;
  session.dict = load_dict_file(env);
}

}  // namespace ostrel
