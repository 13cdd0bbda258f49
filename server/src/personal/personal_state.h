// The personal part of the application state: what the personal commands
// reach outside the process through (data folder, opener, service client,
// addresses), and the update that the last check found. Production fills
// it from the data folder, the desktop opener and the built-in settings;
// tests hand in their own.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/error.h"
#include "personal/error_reports.h"
#include "personal/launch_keys.h"

namespace ostrel {

// Where updates come from and the key their packages must be signed with.
struct UpdaterSettings {
  std::string feed_url;
  std::string download_page;
  std::string public_key;  // Base64 of a minisign public-key text
  // Tests shorten these.
  HttpClientOptions feed_client;
  HttpClientOptions download_client;
};

// The production settings: the built-in feed (or OSTREL_UPDATE_URL when set
// and UTF-8, even empty), the download page under the site prefix, the
// built-in key.
UpdaterSettings default_updater_settings(const EnvReader& env = process_env());

struct PendingUpdate {
  std::string version;
  std::string url;
  std::string signature;
};

struct PersonalServices {
  std::function<std::filesystem::path()> data_dir;
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write_private_file;
  // The user's saved settings, or the personal defaults.
  std::function<Settings()> load_settings;
  // Opens an address in the browser; prints its own failure line.
  std::function<void(const std::string&)> open_in_browser;
  // Starts the desktop opener with a folder or file; failures are silent.
  std::function<void(const std::string&)> open_silently;
  std::function<ServiceClient()> service_client;
  std::function<std::optional<std::string>()> site_prefix;
  std::function<std::string()> machine;
  std::function<std::string()> system_line;
  // Read at each check (OSTREL_UPDATE_URL may change the feed).
  std::function<UpdaterSettings()> updater;
  // Masks what the page reports before it is printed or logged: the error
  // reports' masker; none (nothing of the text is kept) until it is set.
  std::function<std::optional<std::string>(std::string_view)> mask_report;
};

// Wired to the data folder, the desktop opener and the built-in settings
// with the environment of the process.
PersonalServices default_personal_services();

struct PersonalState {
  PersonalState();
  PersonalServices services = default_personal_services();
  // Where the instance record lies when not in the data folder (which
  // could not be written at start); set before serving.
  std::optional<std::filesystem::path> instance_folder;
  // The browser's session cookie of this run: a random value of its own,
  // never the instance secret nor a launch key.
  std::string cookie;
  // Launch keys waiting for their browser, and where their pages go.
  LaunchKeys launch_keys;
  std::filesystem::path launch_folder;
  std::mutex pending_mutex;  // held only to replace or copy `pending`
  std::optional<PendingUpdate> pending;
};

}  // namespace ostrel
