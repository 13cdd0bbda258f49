// Batch processing: the files kept by "batch" uploads masked one after the
// other on a worker thread of their own, with "batch-item" and "batch-done"
// events on the session's channel, and the masked files handed out one by
// one or as one ZIP archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/engine_pool.h"
#include "main/state.h"
#include "records/requests.h"
#include "web/command_endpoint.h"
#include "web/upload_names.h"

namespace ostrel {

// What a batch runs on: the job of one file, the start of the worker
// thread (which throws std::system_error when no thread can be had), and
// the readying of a thread for a batch about to start (may be empty).
struct BatchRunner {
  std::function<Result<BatchItemOutput>(AppState& state, const Settings& settings,
                                        const std::string& dict, Session& session,
                                        std::string_view name, std::string_view bytes,
                                        const LoadProgress& progress)>
      item;
  std::function<void(std::function<void()>)> spawn;
  std::function<void(std::size_t limit)> prepare;
};

const BatchRunner& default_batch_runner();

// "batch_start": null once the worker runs.
CommandResult start_batch(const StatePtr& state, const SessionPtr& session,
                          const nlohmann::json& args,
                          const BatchRunner& runner = default_batch_runner());
// After files were kept for a batch of `session`: a thread is readied for
// it unless its batch already runs (at most one per engine at once).
void prepare_batch_thread(const AppState& state, const Session& session,
                          const BatchRunner& runner = default_batch_runner());
// "batch_cancel": null; the batch stops before its next file.
CommandResult cancel_batch(Session& session);
// "batch_download": one output ("web:out:{k}") or all of them ("web:zip").
CommandResult batch_download(Session& session, const nlohmann::json& args);
CommandResult batch_download_at(Session& session, const nlohmann::json& args,
                                int64_t unix_seconds);

// The worker's body; always ends with "batch-done" and the running flag
// cleared.
void batch_job(const std::vector<Job>& jobs, const SessionPtr& session, const StatePtr& state,
               const BatchRunner& runner);

void send_batch_page_progress(Session& session, std::size_t index, std::size_t n,
                              std::size_t total);

// [[label, count], ...]: largest count first, ties in first-seen order.
nlohmann::json count_kinds(const std::vector<Span>& spans);

// The entry name of each output, in order, clashes prefixed "2-", "3-2-" ….
std::vector<std::string> zip_entry_names(const std::vector<BatchOutput>& outputs);
// "脱敏结果-YYYYMMDD.zip" for a day in UTC+8.
std::string batch_zip_name(int64_t unix_seconds);

}  // namespace ostrel
