// One personal server per user: the instance record in the data folder,
// the probe that finds a live instance through it and asks it for a
// launch page (see launch_keys.h), and the launch address.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace ostrel {

inline constexpr std::string_view kInstanceFileName = "browser-instance.json";
// The body of the personal guard's health answer.
inline constexpr std::string_view kPersonalMarker = "ostrel-personal";

// Beside the record: the file whose lock the running server holds.
inline constexpr std::string_view kInstanceLockName = "browser-instance.lock";

// The route on which a start of the same user asks the running server for
// a launch page, proving itself with the instance secret in this header.
inline constexpr std::string_view kLaunchRoute = "/_launch";
inline constexpr std::string_view kInstanceHeader = "X-Ostrel-Instance";

// {"key":…,"pid":…,"port":…}, compact, keys in byte order.
std::string instance_record_text(uint16_t port, std::string_view key, long pid);

// Stores the record of this process; a failure is ignored (the server runs
// on without one). The first form writes into the data folder, the second
// into `folder`.
void write_instance_file(uint16_t port, std::string_view key, const EnvReader& env = process_env());
void write_instance_file_in(const std::filesystem::path& folder, uint16_t port,
                            std::string_view key);

// Removes the record, but only while it still holds `key`: a record a
// later start wrote stays.
void remove_instance_file_if_ours(std::string_view key, const EnvReader& env = process_env());
void remove_instance_file_in(const std::filesystem::path& folder, std::string_view key);

// "http://127.0.0.1:{port}/?k={key}", with a launch key: written into a
// launch page, never handed to another program.
std::string personal_url(uint16_t port, std::string_view key);

struct ProbeLimits {
  std::chrono::milliseconds connect{800};
  // From the request sent to the end of reading, however the peer trickles.
  std::chrono::milliseconds reply{2000};
  std::size_t max_reply_bytes = 64 * 1024;
};

// What to open for a live instance named by the record (one whose
// "/healthz" reply ends with the marker): the path of the launch page it
// wrote when asked with the record's secret, else its address without a
// key. None for anything else, silently.
std::optional<std::string> probe_running_instance(const EnvReader& env = process_env(),
                                                  const ProbeLimits& limits = {});
std::optional<std::string> probe_instance_in(const std::filesystem::path& folder,
                                             const ProbeLimits& limits = {});

// Where this start keeps its record and its lock: the data folder, or,
// when that cannot be written, a folder of the user's own for the session
// (XDG_RUNTIME_DIR, else one in the temporary folder named with the user
// id, or a fresh private one when another account holds that name), so
// that one instance is still kept.
struct InstanceSlot {
  std::filesystem::path folder;
  // The open lock file (closed when the process ends, never handed to
  // children); -1 when no lock file could be made anywhere.
  int lock_fd = -1;
  // One line for standard error when the data folder cannot be written.
  std::optional<std::string> notice;
};
InstanceSlot open_instance_slot(const EnvReader& env = process_env());

// Who starts. The exclusive lock on the slot's lock file decides: its
// holder runs the server for as long as it lives. A start that gets the
// lock still asks the record, for a server of an earlier version that held
// none. A start that does not get it waits for the holder to answer on its
// record's address and opens that; when the holder ends first, the lock
// passes on.
enum class Claim { Start, OpenRunning, GaveUp };
struct ClaimOutcome {
  Claim claim = Claim::Start;
  std::string url;  // what to open for the running instance (OpenRunning)
};
ClaimOutcome claim_instance(const InstanceSlot& slot,
                            std::chrono::milliseconds wait = std::chrono::seconds(15),
                            const ProbeLimits& limits = {});

}  // namespace ostrel
