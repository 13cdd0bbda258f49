// A long page-by-page job (recognising scanned pages, painting the pages of
// a blacked-out copy) tells its caller which page it is on and stops
// between pages when asked. The caller installs a PageJobScope on the
// thread that runs the job; the page loops call page_job_step before each
// page. Without a scope the steps report nothing and never stop. The scope
// lives on its thread only: no state is shared between threads.
#pragma once

#include <cstddef>
#include <functional>

#include "core/error.h"

namespace ostrel {

struct PageJobHooks {
  // Before page n of total (n from 1); may be empty.
  std::function<void(std::size_t n, std::size_t total)> page;
  // True once the job is to stop; may be empty.
  std::function<bool()> stop_requested;
};

class PageJobScope {
 public:
  explicit PageJobScope(PageJobHooks hooks);
  ~PageJobScope();
  PageJobScope(const PageJobScope&) = delete;
  PageJobScope& operator=(const PageJobScope&) = delete;

 private:
  PageJobHooks hooks_;
  PageJobScope* outer_;
  friend bool page_job_step(std::size_t n, std::size_t total);
};

// Reports page n of total and answers whether the job may go on: false
// when the scope's caller asked it to stop.
bool page_job_step(std::size_t n, std::size_t total);

// The error a stopped job ends with.
Error page_job_stopped_error();

}  // namespace ostrel
