// A running batch, and the sharing of files between the threads of all
// running batches. Each batch still starts a thread of its own, but a
// batch thread whose own files are all taken goes on with the running
// batch that has the most files left, instead of waiting idle while the
// thread of another session, slowed by whatever else shares its core,
// still holds a queue of files: batches started together end together.
//
// A file is read and detected on whichever thread takes it, several files
// of one batch at once. It is masked with the session's mapping strictly in
// file order, by whichever thread finds the next file ready, so that the
// numbering, the outputs and the events of a session are those of its files
// run one after the other: for each file in order "batch-item" running, its
// page reports and done (or error), then "batch-done". A file is taken at
// most kLookAhead files ahead of the next one to mask, so a slow file holds
// back only that many loaded documents.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/engine_pool.h"
#include "main/state.h"
#include "records/requests.h"

namespace ostrel {

class BatchBoard;

// What a batch runs on: the two steps of one file, the start of the
// batch's own thread (which throws std::system_error when no thread can be
// had), the readying of a thread for a batch about to start (may be empty),
// and the board of running batches whose files batch threads share (none:
// each batch is worked by its own thread alone).
struct BatchRunner {
  // Reads and detects; runs for several files of a batch at once, in any
  // order.
  std::function<Result<LoadedFile>(AppState& state, const Settings& settings,
                                   const std::string& dict, std::string_view name,
                                   std::string_view bytes, const LoadProgress& progress)>
      load;
  // Masks with the session's mapping; runs for one file of a batch at a
  // time, in file order.
  std::function<Result<BatchItemOutput>(Session& session, std::string_view name, LoadedFile&& file)>
      mask;
  std::function<void(std::function<void()>)> spawn;
  std::function<void(std::size_t limit)> prepare;
  std::shared_ptr<BatchBoard> board;
};

class BatchRun {
 public:
  static constexpr std::size_t kLookAhead = 8;

  BatchRun(std::vector<Job> jobs, SessionPtr session, StatePtr state, BatchRunner runner);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // Takes the next file and works on it, then masks every file that is
  // ready in order unless another thread is at it. False when no file could
  // be taken: all are taken, the next is too far ahead, or the batch ended.
  bool work_one();
  // Files that may be taken now.
  std::size_t takeable() const;
  // True once no file is left to take, now or later.
  bool exhausted() const;
  // For a batch whose own thread could not be started: true, and the batch
  // ends without an event, unless another thread took a file of it already
  // (that thread then carries the batch to its end).
  bool withdraw();

 private:
  struct Pending {
    std::optional<Result<LoadedFile>> loaded;
    std::string name;  // the upload's, which names the masked copy
    std::vector<std::pair<std::size_t, std::size_t>> pages;  // held until the file is next
  };

  bool may_take() const;  // with `mutex_` held, as the ones below
  // The file at `next_` becomes the current one: its "running" event and
  // the page reports held for it, or the end of the batch.
  void open_next();
  void end(bool cancelled);

  // `name` gets the upload's name.
  Result<LoadedFile> load(std::size_t index, std::string& name);
  void report_page(std::size_t index, std::size_t n, std::size_t total);
  // Masks and keeps one file; its "batch-item" value.
  nlohmann::json finish(std::size_t index, std::string_view name, Result<LoadedFile> loaded);
  void mask_ready(std::unique_lock<std::mutex>& lock);

  const std::vector<Job> jobs_;
  const SessionPtr session_;
  const StatePtr state_;
  const BatchRunner runner_;

  mutable std::mutex mutex_;
  std::size_t taken_ = 0;  // files taken so far
  std::size_t next_ = 0;   // the next file to mask
  bool ended_ = false;
  bool masking_ = false;                    // a thread masks the ready files
  std::map<std::size_t, Pending> pending_;  // taken, not yet masked
  // Only the masking thread touches these.
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  std::size_t total_spans_ = 0;
};

// The running batches with files left to take.
class BatchBoard {
 public:
  void add(std::shared_ptr<BatchRun> run);
  // The run with the most files that may be taken now (the earliest added
  // of equals), or none; runs with nothing left to take are dropped.
  std::shared_ptr<BatchRun> neediest();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<BatchRun>> runs_;
};

// A batch thread's body: the files of its own batch first, then those of
// the neediest running batch, until no file anywhere may be taken.
void work_batches(BatchRun& own, BatchBoard* board);

}  // namespace ostrel
