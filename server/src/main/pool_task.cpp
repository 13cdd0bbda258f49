/*
 * Wraps one request's task for the blocking pool. Success answers with the task's own response,
 * and failure or cancellation answers with the caller's failure reply. Both are tagged with a
 * process-wide task number, which task_failure_text quotes.
 */
#include "main/pool_task.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "main/blocking_pool.h"

namespace ostrel {

namespace {
std::atomic<uint64_t> g_next_task_id{1};
}  // namespace

void run_pool_task(BlockingPool& pool, Responder respond, std::size_t admitted_bytes,
                   bool give_back_memory, std::function<Response()> task, TaskFailureReply failed) {
  // The number is taken before submission, so a task that is cancelled before it ever runs still
  // has one for its failure text. Numbers start at 1.
  uint64_t id = g_next_task_id.fetch_add(1);
  // The task's own data is gone when it returns, before the thread trims.
  pool.submit_admitted(
      admitted_bytes, [respond, task = std::move(task)] { respond(task()); },
      [respond, id, failed = std::move(failed)](bool cancelled, std::string message) {
        respond(failed(id, cancelled, message));
      },
      give_back_memory);
}

std::string task_failure_text(uint64_t task_id, bool cancelled, std::string_view reason) {
  std::string text = "任务 " + std::to_string(task_id);
  if (cancelled) return text + " 已取消";
  text += " 意外失败";
  if (!reason.empty()) {
    nlohmann::json quoted = std::string(reason);
    // The reason is dumped as a JSON string, with invalid UTF-8 replaced instead of throwing. For
    // example, a reason of a"b appends "a\"b" in quotes.
    text += "：" + quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return text;
}

}  // namespace ostrel
