// The queue of anonymised error reports in the data folder
// ("pending-errors.json", owner-only): like errors counted under one
// fingerprint, at most 50 entries of at most 300 characters, read and
// written whole under one lock. Every text is masked by the queue's masker
// and then scrubbed before it is stored; a text the masker cannot mask
// is not stored. The crash hook puts internal faults into it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/queued_error.h"

namespace ostrel {

inline constexpr std::size_t kMaxQueuedErrors = 50;
inline constexpr std::size_t kMaxQueuedMessageChars = 300;
inline constexpr std::string_view kErrorQueueFileName = "pending-errors.json";

// At most this many characters of a text are masked; the stored
// text is cut after masking, so no finding is cut in half before it is
// found.
inline constexpr std::size_t kMaxMaskedReportChars = 1000;

// Gives the text with every finding replaced, or none when it cannot (the
// report is then dropped). Called without the queue's lock held.
using ReportMasker = std::function<std::optional<std::string>(std::string_view)>;

struct ErrorQueue {
  ErrorQueue(std::filesystem::path p, ReportMasker m) : path(std::move(p)), mask(std::move(m)) {}
  const std::filesystem::path path;
  const ReportMasker mask;
  std::mutex lock;  // around every read-modify-write, listing and removal
};

// The process-wide queue; null until set_error_queue.
ErrorQueue* error_queue();
// Sets it once; later calls keep the first path and masker.
ErrorQueue& set_error_queue(const std::filesystem::path& path, ReportMasker mask);

// Masks the message, scrubs it, cuts it and counts it in; failures are
// silent.
void record_error(ErrorQueue& queue, std::string_view kind, std::string_view message);

// The file's entries; empty for a missing or unreadable file.
std::map<std::string, QueuedError> read_error_queue(const std::filesystem::path& path);

std::vector<QueuedError> list_queued_errors(ErrorQueue& queue);
void clear_error_queue(ErrorQueue& queue);

// After a successful upload: subtracts the counts that were sent, drops
// entries that reach 0 and removes the file when nothing is left, so that
// errors recorded meanwhile stay.
void remove_sent_errors(ErrorQueue& queue, const std::vector<QueuedError>& sent);

// Runs `work` while holding the queue's lock as every holder does: a fault
// it reports is printed but not recorded (recording would wait for the
// lock this thread holds).
void hold_error_queue(ErrorQueue& queue, const std::function<void()>& work);

// Makes internal faults of any thread land in the process-wide queue (kind
// "crash") before the handler installed before is called; also for
// std::terminate. Installs once.
void install_crash_hook();

}  // namespace ostrel
