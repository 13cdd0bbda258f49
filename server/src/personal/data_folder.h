// The personal mode's per-user data folder: where it lies, how its files
// are written (private to the user, replaced whole) and how the user's
// settings and dictionary are read back, with the defaults that apply when
// nothing usable is stored.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.h"
#include "core/error.h"
#include "records/settings.h"

namespace ostrel {

struct SessionState;

inline constexpr std::string_view kDataFolderName = "app.ostrel.reredizevid";
inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kDictFileName = "dict.txt";

// XDG_DATA_HOME when set and not empty, else HOME/.local/share, else
// ($TMPDIR or /tmp)/.local/share; joined with the folder name. Computed
// afresh on every call; nothing is created.
std::filesystem::path data_dir(const EnvReader& env = process_env());
std::filesystem::path data_file_path(std::string_view name, const EnvReader& env = process_env());

// Makes `folder` (and its missing parents) a folder of this user's that
// no other account can enter or list: made 0700, or narrowed to it when
// it was open wider. A link, a file, or another account's folder is
// refused. The system's error number, 0 when the folder is ready.
int make_private_folder(const std::filesystem::path& folder);

// Stores `bytes` at `path` readable by the owner only. Its folder is made
// private first (make_private_folder). The bytes go to a new file beside
// the target (mode 0600, never through a link), are synced and then
// renamed over the target, so a failure at any point keeps the old file
// whole. The error is the system's text.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Removes what an ended run may have left in `folder`: half-written files
// of write_private_file (".{name}.{hex}.tmp", or ".{name}.{hex}" of older
// writers), and launch pages ("launch-{hex}.html") whose
// keys died with it. Called at start, by the run that holds the instance
// lock, before anything is written. Failures are silent.
void remove_leftover_files(const std::filesystem::path& folder);

// Reads a regular file whole, refusing one larger than `max_bytes`; the
// error is the system's text. A FIFO or device never blocks the reader.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// What a user without a usable settings file gets: like the record's
// defaults, but with updates switched on.
Settings personal_default_settings();

// The settings file of the data folder; the personal defaults when it is
// missing, unreadable, not UTF-8 or not one settings value.
Settings load_settings(const EnvReader& env = process_env());

// The dictionary file's text; empty when missing, unreadable or not UTF-8.
std::string load_dict_file(const EnvReader& env = process_env());

// A new personal session: the stored settings, the mapping style they
// name, and the dictionary.
void load_personal_session(SessionState& session, const EnvReader& env = process_env());

}  // namespace ostrel
