// One request's work on the pool for blocking work, answered when it ends.
// The REST API and the MCP endpoint share it, and with it the numbering of
// tasks that failure texts quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "main/http.h"

namespace ostrel {

class BlockingPool;

// The answer for a task that did not finish: cancelled, or failed with the
// failure's message (empty when it had none).
using TaskFailureReply =
    std::function<Response(uint64_t task_id, bool cancelled, std::string_view reason)>;

// Runs `task` once the pool's admission lets `admitted_bytes` in and answers
// with what it returns; a task that throws or is cancelled answers with
// `failed`. With `give_back_memory` the thread hands the memory the task
// freed back to the system.
void run_pool_task(BlockingPool& pool, Responder respond, std::size_t admitted_bytes,
                   bool give_back_memory, std::function<Response()> task, TaskFailureReply failed);

// "任务 {n} 已取消", or "任务 {n} 意外失败" followed by "：" and the reason as
// a quoted JSON string when there is one.
std::string task_failure_text(uint64_t task_id, bool cancelled, std::string_view reason);

}  // namespace ostrel
