/*
 * Sends internal faults to one replaceable process-wide handler, which prints to standard error
 * until set_fault_handler replaces it. install_terminate_fault_report chains a terminate handler
 * that reports the message of an exception in flight, runs the handler installed before it, then
 * aborts.
 */
#include "core/fault.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ostrel {

namespace {

// Function-local statics exist on first use, whatever order other statics start in.
std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}

FaultHandler& handler_slot() {
  static FaultHandler h = print_fault;
  return h;
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void terminate_with_report() {
  std::string message;
  if (std::current_exception()) {
    try {
      // current_exception_message rethrows with `throw;`, which needs an active exception inside a
      // catch block.
      std::rethrow_exception(std::current_exception());
    } catch (...) {
      message = current_exception_message();
    }
  }
  report_internal_fault(message.empty() ? "程序异常终止" : message);
  if (previous_terminate) previous_terminate();
  // Ends the process even when there was no earlier handler or it returned.
  std::abort();
}

}  // namespace

std::string fault_place(const FaultPlace& where) {
  return std::string(where.file) + ":" + std::to_string(where.line);
}

std::string fault_line(const FaultPlace& where, std::string_view message) {
  std::string line = "程序出错 " + fault_place(where) + "：";
  line.append(message);
  return line;
}

void print_fault(const FaultPlace& where, std::string_view message) {
  const std::string line = fault_line(where, message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void report_internal_fault(std::string_view message, const FaultPlace& where) {
  try {
    FaultHandler handler;
    {
      std::lock_guard lock(handler_mutex());
      // Copied out so the handler runs without the lock, and a handler that calls
      // set_fault_handler does not block on it.
      handler = handler_slot();
    }
    if (handler) handler(where, message);
  } catch (...) {
    // A handler that fails leaves the fault printed at least.
    print_fault(where, message);
  }
}

std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string();
  }
}

FaultHandler set_fault_handler(FaultHandler handler) {
  std::lock_guard lock(handler_mutex());
  FaultHandler previous = std::move(handler_slot());
  handler_slot() = std::move(handler);
  return previous;
}

void install_terminate_fault_report() {
  static std::once_flag once;
  std::call_once(once, [] { previous_terminate = std::set_terminate(terminate_with_report); });
}

}  // namespace ostrel
