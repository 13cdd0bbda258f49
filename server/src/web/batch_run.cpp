#include "web/batch_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "core/job_control.h"
#include "core/kinds.h"
#include "mask/mapping.h"
#include "records/reader_text_zh.h"
#include "web/event_stream.h"
#include "web/upload_names.h"

namespace ostrel {

namespace {

// The user's dictionary, then one line per text the session's mapping
// holds, with the kind it was masked as: a batch masks what the page has
// masked (names added by hand in review too), as the page does. The user's
// own lines come first and so win over the mapping's for the same term.
// Texts a dictionary line cannot hold (a line break or a separator in
// them, blanks around them) are left to detection.
std::string dict_with_mapping(std::string dict, const Mapping& mapping) {
  for (uint8_t k = 0; k < kKindCount; ++k) {
    const std::string label(kind_label(static_cast<Kind>(k)));
    for (const auto& [text, key] : mapping.memo[k]) {
      if (text.empty() || text.find_first_of("\t\r\n,") != std::string::npos ||
          text.find("，") != std::string::npos || text.front() == ' ' || text.back() == ' ') {
        continue;
      }
      if (!dict.empty() && dict.back() != '\n') dict += '\n';
      dict += text;
      dict += ',';
      dict += label;
      dict += '\n';
    }
  }
  return dict;
}

using json = nlohmann::json;

constexpr std::string_view kExpired = "文件已过期，请重新添加";

json batch_item(std::string_view status, std::size_t index) {
  json item = json::object();
  item["count"] = 0;
  item["index"] = index;
  item["kinds"] = json::array();
  item["status"] = std::string(status);
  return item;
}

json error_item(std::size_t index, const Error& error) {
  json item = batch_item("error", index);
  item["message"] = readable_text(error);
  return item;
}

// A step's exception fails its file alone.
template <typename Step>
auto caught(Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return error_from_message("处理失败：" + std::string(e.what()));
  } catch (...) {
    return error_from_message("处理失败：未知错误");
  }
}

// Keeping a masked copy or building its item may still throw (out of
// memory): the file then fails alone and the batch goes on to its end.
template <typename Finish>
json item_or_error(std::size_t index, std::size_t& failed, Finish&& finish) {
  try {
    return finish();
  } catch (const std::exception& e) {
    ++failed;
    return error_item(index, error_from_message("处理失败：" + std::string(e.what())));
  } catch (...) {
    ++failed;
    return error_item(index, error_from_message("处理失败：未知错误"));
  }
}

}  // namespace

void send_batch_page_progress(Session& session, std::size_t index, std::size_t n,
                              std::size_t total) {
  json item = json::object();
  item["count"] = 0;
  item["index"] = index;
  item["kinds"] = json::array();
  item["page"] = json::array({n, total});
  item["status"] = "running";
  send_session_event(session, "batch-item", std::move(item));
}

json count_kinds(const std::vector<Span>& spans) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  for (const Span& span : spans) {
    const std::string_view label = kind_label(span.kind);
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& pair) { return pair.first == label; });
    if (it == counts.end()) {
      counts.emplace_back(label, 1);
    } else {
      ++it->second;
    }
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  json out = json::array();
  for (const auto& [label, count] : counts) out.push_back(json::array({std::string(label), count}));
  return out;
}

BatchRun::BatchRun(std::vector<Job> jobs, SessionPtr session, StatePtr state, BatchRunner runner)
    : jobs_(std::move(jobs)),
      session_(std::move(session)),
      state_(std::move(state)),
      runner_(std::move(runner)) {}

bool BatchRun::may_take() const {
  return !ended_ && !stop_ && taken_ < jobs_.size() && taken_ < reported_ + kLookAhead;
}

std::size_t BatchRun::takeable() const {
  std::lock_guard lock(mutex_);
  if (!may_take()) return 0;
  return std::min(jobs_.size(), reported_ + kLookAhead) - taken_;
}

bool BatchRun::exhausted() const {
  std::lock_guard lock(mutex_);
  return ended_ || stop_ || taken_ == jobs_.size();
}

bool BatchRun::withdraw() {
  std::lock_guard lock(mutex_);
  if (taken_ > 0) return false;
  ended_ = true;
  return true;
}

bool BatchRun::work_one() {
  if (!runner_.board) return work_step();
  const std::pair<std::size_t, bool> before = progress();
  const bool worked = work_step();
  // Waiting threads are woken only when they may find a file to take now,
  // or that none is left to wait for.
  if (worked && progress() != before) runner_.board->changed();
  return worked;
}

std::pair<std::size_t, bool> BatchRun::progress() const {
  std::lock_guard lock(mutex_);
  return {reported_, ended_ || stop_ || taken_ == jobs_.size()};
}

bool BatchRun::work_step() {
  std::size_t index = 0;
  {
    std::unique_lock lock(mutex_);
    if (write_one(lock)) return true;
    if (!may_take()) return false;
    index = taken_++;
    pending_.try_emplace(index);
    if (index == 0) open_next();
    // A cancel seen there ended the batch before its first file.
    if (ended_) return true;
  }
  std::string name;
  Result<LoadedFile> loaded = load(index, name);
  std::unique_lock lock(mutex_);
  if (ended_) return true;  // cancelled meanwhile: the file is dropped
  Pending& pending = pending_[index];
  pending.loaded = std::move(loaded);
  pending.name = std::move(name);
  advance(lock);
  return true;
}

void BatchRun::advance(std::unique_lock<std::mutex>& lock) {
  do {
    if (!masking_) mask_ready(lock);
    if (!reporting_) report_ready(lock);
  } while (write_one(lock));
}

bool BatchRun::passes_cancel(std::size_t index) {
  if (index < checked_) return true;
  if (stop_) return false;
  if (session_->batch_cancel.load()) {
    stop_ = index;
    return false;
  }
  checked_ = index + 1;
  return true;
}

void BatchRun::mask_ready(std::unique_lock<std::mutex>& lock) {
  masking_ = true;
  while (!ended_ && next_ < jobs_.size()) {
    auto it = pending_.find(next_);
    if (it == pending_.end() || !it->second.loaded) break;
    if (!passes_cancel(next_)) break;
    std::optional<Result<LoadedFile>> loaded = std::exchange(it->second.loaded, std::nullopt);
    const std::string name = it->second.name;
    const std::size_t index = next_;
    lock.unlock();
    Result<BatchItemOutput> out = caught([&]() -> Result<BatchItemOutput> {
      if (!*loaded) return std::move(*loaded).error();
      // Work that goes page by page here (a black-out) reports its pages
      // as a recognised scan does, and a cancel stops it between them.
      const PageJobScope scope(
          {.page = [this, index](std::size_t n,
                                 std::size_t total) { report_page(index, n, total); },
           .stop_requested = [this] { return session_->batch_cancel.load(); }});
      return runner_.mask(*session_, name, std::move(*loaded).value());
    });
    loaded.reset();  // the document is not needed to write the draft
    lock.lock();
    // Files are dropped only at the end, which waits for this one.
    Pending& pending = pending_[next_];
    const bool waits = runner_.write && out && out->draft;
    (waits ? pending.drafted : pending.written) = std::move(out);
    ++next_;
  }
  masking_ = false;
}

bool BatchRun::write_one(std::unique_lock<std::mutex>& lock) {
  if (ended_) return false;
  auto it = std::find_if(pending_.begin(), pending_.end(), [](const auto& entry) {
    return entry.second.drafted && !entry.second.claimed;
  });
  if (it == pending_.end()) return false;
  const std::size_t index = it->first;
  it->second.claimed = true;
  Result<BatchItemOutput> drafted = std::move(*it->second.drafted);
  it->second.drafted.reset();
  lock.unlock();
  Result<BatchItemOutput> out = caught([&] { return runner_.write(std::move(drafted).value()); });
  lock.lock();
  pending_[index].written = std::move(out);
  if (!reporting_) report_ready(lock);
  return true;
}

void BatchRun::report_ready(std::unique_lock<std::mutex>& lock) {
  reporting_ = true;
  while (!ended_) {
    auto it = pending_.find(reported_);
    if (it == pending_.end() || !it->second.written) break;
    Result<BatchItemOutput> out = std::move(*it->second.written);
    pending_.erase(it);
    const std::size_t index = reported_;
    // Page reports of the next file are held meanwhile: `reported_` still
    // names this one.
    lock.unlock();
    json item = item_or_error(index, failed_, [&] { return keep(index, std::move(out)); });
    send_session_event(*session_, "batch-item", std::move(item));
    lock.lock();
    ++reported_;
    open_next();
  }
  reporting_ = false;
}

void BatchRun::open_next() {
  if (reported_ == jobs_.size()) return end(false);
  if (!passes_cancel(reported_)) return end(true);
  send_session_event(*session_, "batch-item", batch_item("running", reported_));
  auto it = pending_.find(reported_);
  if (it == pending_.end()) return;
  for (const auto& [n, total] : it->second.pages)
    send_batch_page_progress(*session_, reported_, n, total);
  it->second.pages.clear();
}

void BatchRun::end(bool cancelled) {
  ended_ = true;
  pending_.clear();
  try {
    std::lock_guard lock(session_->mutex);
    session_->state.batch_needs.clear();
  } catch (...) {
  }
  session_->batch_running.store(false);
  json done = json::object();
  done["cancelled"] = cancelled;
  done["done"] = done_;
  done["failed"] = failed_;
  done["out_dir"] = std::string(kAllOutputsId);
  done["total_spans"] = total_spans_;
  send_session_event(*session_, "batch-done", std::move(done));
}

void BatchRun::report_page(std::size_t index, std::size_t n, std::size_t total) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (index == reported_) {
    send_batch_page_progress(*session_, index, n, total);
    return;
  }
  pending_[index].pages.emplace_back(n, total);
}

Result<LoadedFile> BatchRun::load(std::size_t index, std::string& name) {
  return caught([&]() -> Result<LoadedFile> {
    std::optional<PendingUpload> upload;
    Settings settings;
    std::string dict;
    {
      std::lock_guard lock(session_->mutex);
      const SessionState& s = session_->state;
      if (auto it = s.uploads.find(upload_id(jobs_[index].path)); it != s.uploads.end()) {
        upload = it->second;
      }
      settings = s.settings;
      dict = dict_with_mapping(s.dict, s.mapping);
    }
    if (!upload) return error_from_message(std::string(kExpired));
    name = upload->name;
    const LoadProgress progress = [this, index](std::size_t n, std::size_t total) {
      report_page(index, n, total);
    };
    // A cancel stops a scanned file between its pages, so the batch
    // does not wait for every page of the file under way.
    const PageJobScope scope(
        {.page = {}, .stop_requested = [this] { return session_->batch_cancel.load(); }});
    return runner_.load(*state_, settings, dict, upload->name, upload->bytes, progress);
  });
}

json BatchRun::keep(std::size_t index, Result<BatchItemOutput> out) {
  const Job& job = jobs_[index];
  if (!out) {
    ++failed_;
    return error_item(index, out.error());
  }
  json item = batch_item("done", index);
  item["count"] = out->spans.size();
  item["kinds"] = count_kinds(out->spans);
  std::size_t position = 0;
  {
    std::lock_guard lock(session_->mutex);
    SessionState& s = session_->state;
    position = s.batch_outputs.size();
    s.batch_outputs.push_back(BatchOutput{job.rel, std::move(out->name), std::move(out->bytes)});
  }
  item["out"] = std::string(kOutputIdPrefix) + std::to_string(position);
  ++done_;
  total_spans_ += out->spans.size();
  return item;
}

void BatchBoard::add(std::shared_ptr<BatchRun> run) {
  {
    std::lock_guard lock(mutex_);
    runs_.push_back(std::move(run));
  }
  changed();
}

void BatchBoard::changed() {
  std::lock_guard lock(mutex_);
  ++changes_;
  if (waiting_ > 0) changed_.notify_all();
}

std::uint64_t BatchBoard::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

bool BatchBoard::wait_for_change(std::uint64_t seen) {
  // A change missed all the same (a batch withdrawn) costs one wait.
  constexpr auto kLongestWait = std::chrono::milliseconds(20);
  std::unique_lock lock(mutex_);
  std::erase_if(runs_, [](const auto& run) { return run->exhausted(); });
  if (runs_.empty()) return false;
  ++waiting_;
  changed_.wait_for(lock, kLongestWait, [&] { return changes_ != seen; });
  --waiting_;
  return true;
}

std::shared_ptr<BatchRun> BatchBoard::neediest() {
  std::lock_guard lock(mutex_);
  std::erase_if(runs_, [](const auto& run) { return run->exhausted(); });
  std::shared_ptr<BatchRun> best;
  std::size_t most = 0;
  for (const auto& run : runs_) {
    const std::size_t n = run->takeable();
    if (n > most) {
      most = n;
      best = run;
    }
  }
  return best;
}

void work_batches(BatchRun& own, BatchBoard* board) {
  for (;;) {
    if (own.work_one()) continue;
    if (!board) return;
    // Read before the search: a file freed after it shows as a change.
    const std::uint64_t seen = board->changes();
    if (std::shared_ptr<BatchRun> other = board->neediest()) {
      other->work_one();
      continue;
    }
    if (!board->wait_for_change(seen)) return;
  }
}

}  // namespace ostrel
