#include "personal/personal_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "main/state.h"
#include "personal/builtin_addresses.h"
#include "personal/system_info.h"
#include "personal/updater.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// The data folder and the opener until the data-folder work lands here;
// the merge replaces these with its functions.
std::filesystem::path interim_data_dir() {
  const EnvReader env = process_env();
  std::filesystem::path base;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else if (auto home = env("HOME")) {
    base = std::filesystem::path(*home) / ".local/share";
  } else {
    auto tmp = env("TMPDIR");
    base = std::filesystem::path(tmp ? *tmp : "/tmp") / ".local/share";
  }
  return base / "app.ostrel.reredizevid";
}

Result<void> interim_write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return error_from_io(ec);
  const std::filesystem::path tmp = path.parent_path() / ("." + path.filename().string() + "." +
                                                         random_hex());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error_from_errno(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return error_from_errno(err);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0600);
  ::fsync(fd);
  ::close(fd);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error_from_errno(err);
  }
  return {};
}

Settings interim_load_settings() {
  std::ifstream in(interim_data_dir() / "settings.json", std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (is_valid_utf8(text)) {
      if (auto settings = read_settings_from_json_text(text); settings.ok()) return *settings;
    }
  }
  Settings defaults;
  defaults.auto_update = true;
  defaults.auto_report = true;
  return defaults;
}

void interim_open(const std::string&) {}

std::mutex g_personal_mutex;

}  // namespace

PersonalServices default_personal_services() {
  PersonalServices s;
  s.data_dir = interim_data_dir;
  s.write_private_file = interim_write_private_file;
  s.load_settings = interim_load_settings;
  s.open_in_browser = interim_open;
  s.open_silently = interim_open;
  s.service_client = default_service_client;
  s.site_prefix = [] { return site_prefix(); };
  s.machine = [] { return machine_identifier(); };
  s.system_line = [] { return describe_os(kSystemLineSuffix); };
  s.updater = [] { return default_updater_settings(); };
  return s;
}

PersonalState& personal_state(AppState& state) {
  std::lock_guard lock(g_personal_mutex);
  if (!state.personal) state.personal = std::make_shared<PersonalState>();
  return *state.personal;
}

}  // namespace ostrel
