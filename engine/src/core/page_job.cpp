/*
 * Keeps a thread-local chain of PageJobScope objects linked through outer_. page_job_step reads
 * only the innermost scope's hooks and asks its stop before reporting the page, and each
 * destructor restores the outer scope, so scopes must end in reverse order.
 */
#include "core/page_job.h"

#include <utility>

namespace ostrel {

namespace {
thread_local PageJobScope* current_scope = nullptr;
}  // namespace

PageJobScope::PageJobScope(PageJobHooks hooks) : hooks_(std::move(hooks)), outer_(current_scope) {
  current_scope = this;
}

PageJobScope::~PageJobScope() {
  current_scope = outer_;
}

bool page_job_step(std::size_t n, std::size_t total) {
  PageJobScope* scope = current_scope;
  if (!scope) return true;
  if (scope->hooks_.stop_requested && scope->hooks_.stop_requested()) return false;
  if (scope->hooks_.page) scope->hooks_.page(n, total);
  return true;
}

Error page_job_stopped_error() {
  return error_from_message("已取消");
}

}  // namespace ostrel
