// One pending anonymised error report: its compact text form in the queue
// file (keys in declared order) and its JSON value for an upload (keys in
// byte order).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ostrel {

struct QueuedError {
  std::string fingerprint;
  std::string kind;
  std::string message;
  int64_t count = 0;

  friend bool operator==(const QueuedError&, const QueuedError&) = default;
};

inline constexpr std::string_view kExpectQueuedError = "struct QueuedError";

// {"fingerprint":...,"kind":...,"message":...,"count":N}, appended to `out`.
void write_queued_error(const QueuedError& record, std::string& out);

// The queue file: one object holding each record under its fingerprint.
// Any record that fails to read fails the whole file.
Result<std::map<std::string, QueuedError>> read_queue_file(std::string_view text);
std::string write_queue_file(const std::map<std::string, QueuedError>& queue);

nlohmann::json write_queued_error_to_value(const QueuedError& record);
nlohmann::json write_queued_error_list_to_value(const std::vector<QueuedError>& records);

}  // namespace ostrel
