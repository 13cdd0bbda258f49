// Internal faults: an exception caught at the edge of a task or thread, or
// std::terminate. One process-wide handler hears of each, with the place
// and the fault's message; by default it prints "程序出错 {file:line}：{msg}"
// on standard error. The personal mode installs a handler that also queues
// the fault for an error report and then calls the one before it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel {

// Where a fault was reported: the caller's file (relative to the checkout)
// and line, taken like std::source_location, which not every compiler of
// the build offers.
struct FaultPlace {
  const char* file = "";
  unsigned line = 0;
  static FaultPlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return FaultPlace{file, line};
  }
};

using FaultHandler = std::function<void(const FaultPlace&, std::string_view message)>;

// "{file}:{line}" of a place in the source (file names relative to the
// checkout).
std::string fault_place(const FaultPlace& where);

// The default handler's line, without its line break.
std::string fault_line(const FaultPlace& where, std::string_view message);

// Tells the process-wide handler of a fault. Never throws.
void report_internal_fault(std::string_view message,
                           const FaultPlace& where = FaultPlace::current());

// The message of an exception in flight (an empty text for one that is no
// std::exception); call only inside a catch block.
std::string current_exception_message();

// Replaces the process-wide handler and gives back the one before it.
FaultHandler set_fault_handler(FaultHandler handler);

// The handler that prints the fault's line on standard error.
void print_fault(const FaultPlace& where, std::string_view message);

// Makes std::terminate report the fault (with the message of an exception
// in flight) before the terminate handler installed before it runs.
// Installs once; later calls do nothing.
void install_terminate_fault_report();

}  // namespace ostrel
