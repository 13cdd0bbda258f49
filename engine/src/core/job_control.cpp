/*
 * Reaches the current request's JobControl through a thread-local pointer, and the free functions
 * below answer "go on", or give the defaults, when none is installed. JobScope swaps a job in and
 * restores the previous one when it ends, and PageJobScope swaps hooks on whichever job is
 * current, so both must end in the reverse order of their starts.
 */
#include "core/job_control.h"

#include <string>
#include <utility>

namespace ostrel {

namespace {

thread_local std::shared_ptr<JobControl> t_current_job;

Error cancelled_error() {
  return Error::make("请求已取消：客户端已经断开连接", ErrorMarker::Limit);
}

Error timed_out_error(std::chrono::seconds budget) {
  // Whole minutes only for a non-zero multiple of 60: 120 s is shown in minutes, while 90 s and 0
  // s are shown in seconds.
  const auto minutes = budget.count() / 60;
  const std::string span = budget.count() % 60 == 0 && minutes > 0
                               ? std::to_string(minutes) + " 分钟"
                               : std::to_string(budget.count()) + " 秒";
  return Error::make(
      "处理超时：一项工作最多运行 " + span + "，这个文件没能在时限内处理完，请拆分后再试",
      ErrorMarker::Limit);
}

}  // namespace

void JobControl::set_time_budget(std::chrono::seconds budget) {
  budget_ = budget;
  // The deadline counts from this call, so calling again restarts the clock; a job never given a
  // budget has no deadline and never times out.
  deadline_ = Clock::now() + budget;
}

std::optional<Error> JobControl::stop_reason() const {
  if (cancelled()) return cancelled_error();
  // Cancellation is tested first, so a gone client wins over a passed deadline; budget_ only
  // shapes the message.
  if (deadline_ && Clock::now() >= *deadline_) return timed_out_error(budget_);
  return std::nullopt;
}

Result<void> JobControl::charge(uint64_t bytes) const {
  // Zero is asked too: a work whose claim already passes what it may hold
  // learns so before it starts.
  if (!charge_) return {};
  return charge_(bytes);
}

JobScope::JobScope(std::shared_ptr<JobControl> job) : previous_(std::move(t_current_job)) {
  t_current_job = std::move(job);
}

JobScope::~JobScope() {
  t_current_job = std::move(previous_);
}

PageJobHooks JobControl::exchange_page_hooks(PageJobHooks hooks) {
  return std::exchange(page_hooks_, std::move(hooks));
}

PageJobScope::PageJobScope(PageJobHooks hooks) {
  // own_ installs a fresh job first, so t_current_job is not null on the next line.
  if (!t_current_job) own_.emplace(std::make_shared<JobControl>());
  previous_ = t_current_job->exchange_page_hooks(std::move(hooks));
}

PageJobScope::~PageJobScope() {
  // This writes to whatever job is current, which is the constructor's job only if every inner
  // JobScope has already ended.
  t_current_job->exchange_page_hooks(std::move(previous_));
}

const std::shared_ptr<JobControl>& current_job() {
  return t_current_job;
}

std::optional<Error> job_interrupted() {
  const auto& job = t_current_job;
  if (!job) return std::nullopt;
  return job->stop_reason();
}

std::optional<Error> job_page_step(std::size_t n, std::size_t total) {
  const auto& job = t_current_job;
  if (!job) return std::nullopt;
  if (auto stop = job->stop_reason()) return stop;
  const PageJobHooks& hooks = job->page_hooks();
  // The caller's own stop is asked only after the job's stop reason, and a stopped page is never
  // reported.
  if (hooks.stop_requested && hooks.stop_requested()) return page_job_stopped_error();
  if (hooks.page) hooks.page(n, total);
  return std::nullopt;
}

Error page_job_stopped_error() {
  return error_from_message("已取消");
}

std::size_t job_page_limit() {
  const auto& job = t_current_job;
  return job ? job->page_limit() : kDefaultMaxPages;
}

Result<void> charge_job_memory(uint64_t bytes) {
  const auto& job = t_current_job;
  if (!job) return {};
  return job->charge(bytes);
}

Error too_many_pages_error(std::size_t pages, std::size_t limit) {
  return Error::make("这个文件有 " + std::to_string(pages) + " 页，超过了每个文件 " +
                         std::to_string(limit) + " 页的上限，请拆分后再试",
                     ErrorMarker::Limit);
}

Result<void> check_page_count(std::size_t pages) {
  const std::size_t limit = job_page_limit();
  // Exactly the limit passes: against the default 2000, 2000 pages pass and 2001 fail.
  if (pages > limit) return too_many_pages_error(pages, limit);
  return {};
}

}  // namespace ostrel
