// One personal server per user: the instance record in the data folder,
// the probe that finds a live instance through it, and the launch address
// that hands this run's key to the browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/config.h"

namespace ostrel {

inline constexpr std::string_view kInstanceFileName = "browser-instance.json";
// The body of the personal guard's health answer.
inline constexpr std::string_view kPersonalMarker = "ostrel-personal";

// {"key":…,"pid":…,"port":…}, compact, keys in byte order.
std::string instance_record_text(uint16_t port, std::string_view key, long pid);

// Stores the record of this process; a failure is ignored (the server runs
// on without one).
void write_instance_file(uint16_t port, std::string_view key, const EnvReader& env = process_env());

// Removes the record, but only while it still holds `key`: a record a
// later start wrote stays.
void remove_instance_file_if_ours(std::string_view key, const EnvReader& env = process_env());

// "http://127.0.0.1:{port}/?k={key}".
std::string personal_url(uint16_t port, std::string_view key);

struct ProbeLimits {
  std::chrono::milliseconds connect{800};
  // From the request sent to the end of reading, however the peer trickles.
  std::chrono::milliseconds reply{2000};
  std::size_t max_reply_bytes = 64 * 1024;
};

// The launch address of a live instance named by the record: one whose
// "/healthz" reply ends with the marker. None for anything else, silently.
std::optional<std::string> probe_running_instance(const EnvReader& env = process_env(),
                                                  const ProbeLimits& limits = {});

}  // namespace ostrel
