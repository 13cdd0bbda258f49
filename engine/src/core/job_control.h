// The stop signal and the limits of the work one request started. The
// server makes one per request and installs it on the thread that runs the
// work (JobScope); page loops, the OCR, the black-out and the detection of
// long texts ask it between pages or blocks whether to go on, and loaders
// tell it what they are about to hold. A thread without one installed (a
// tool, a test) is never stopped and keeps the default limits.
//
// A caller of a long page-by-page step (recognising scanned pages, painting
// the pages of a blacked-out copy) adds its own hooks to the job for the
// step's life (PageJobScope): a report of the page under way and a stop of
// its own (the browser's cancel). The page loops ask job_page_step before
// each page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.h"

namespace ostrel {

inline constexpr std::size_t kDefaultMaxPages = 2'000;

struct PageJobHooks {
  // Before page n of total (n from 1); may be empty.
  std::function<void(std::size_t n, std::size_t total)> page;
  // True once the caller wants the job to stop; may be empty.
  std::function<bool()> stop_requested;
};

class JobControl {
 public:
  using Clock = std::chrono::steady_clock;
  // Asked for `bytes` more that the work is about to hold; an error when
  // they may not be taken (the work then ends with it).
  using Charge = std::function<Result<void>(uint64_t bytes)>;

  JobControl() = default;
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // The client has gone: nobody waits for the result any more.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // Counts as cancelled too once `flag` is set (the transport's mark of a
  // client gone). Set before the work starts.
  void follow(std::shared_ptr<const std::atomic<bool>> flag) { followed_ = std::move(flag); }
  bool cancelled() const {
    return cancelled_.load(std::memory_order_relaxed) ||
           (followed_ && followed_->load(std::memory_order_relaxed));
  }
  // The work may run for `budget` from now.
  void set_time_budget(std::chrono::seconds budget);
  void set_page_limit(std::size_t pages) { page_limit_ = pages == 0 ? kDefaultMaxPages : pages; }
  std::size_t page_limit() const { return page_limit_; }
  void set_charge(Charge charge) { charge_ = std::move(charge); }

  // Why the work must stop now: cancelled, or out of time.
  std::optional<Error> stop_reason() const;
  Result<void> charge(uint64_t bytes) const;
  // Set and read on the thread that runs the job only (see PageJobScope).
  PageJobHooks exchange_page_hooks(PageJobHooks hooks);
  const PageJobHooks& page_hooks() const { return page_hooks_; }

 private:
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<const std::atomic<bool>> followed_;
  std::optional<Clock::time_point> deadline_;
  std::chrono::seconds budget_{0};
  std::size_t page_limit_ = kDefaultMaxPages;
  Charge charge_;
  PageJobHooks page_hooks_;
};

// Installs `job` as the current thread's job for the scope's life, and puts
// back whatever was installed before.
class JobScope {
 public:
  explicit JobScope(std::shared_ptr<JobControl> job);
  ~JobScope();
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  std::shared_ptr<JobControl> previous_;
};

// Adds `hooks` to the current thread's job for the scope's life, and puts
// back the hooks it had. A thread that runs no job (a batch's own thread, a
// test) gets one of its own, with the default limits, for as long.
class PageJobScope {
 public:
  explicit PageJobScope(PageJobHooks hooks);
  ~PageJobScope();
  PageJobScope(const PageJobScope&) = delete;
  PageJobScope& operator=(const PageJobScope&) = delete;

 private:
  std::optional<JobScope> own_;
  PageJobHooks previous_;
};

// The current thread's job; null outside a request's work.
const std::shared_ptr<JobControl>& current_job();

// Between pages or blocks: the error that ends the work, when its client
// has gone or its time is up.
std::optional<Error> job_interrupted();
// Before page n of total (n from 1): the error that ends the work, when it
// is interrupted (job_interrupted) or its caller asked it to stop; else the
// page is reported and the work goes on.
std::optional<Error> job_page_step(std::size_t n, std::size_t total);
// The error of a page job its caller stopped: "已取消".
Error page_job_stopped_error();
// Pages one document may have.
std::size_t job_page_limit();
// Counts `bytes` that the work is about to hold against the server's cap;
// with 0, asks only whether the work's claim still fits under it.
Result<void> charge_job_memory(uint64_t bytes);

// "这个文件有 {pages} 页，超过了每个文件 {limit} 页的上限，请拆分后再试"
Error too_many_pages_error(std::size_t pages, std::size_t limit);
// The page limit's test: the error when `pages` pass it.
Result<void> check_page_count(std::size_t pages);

}  // namespace ostrel
