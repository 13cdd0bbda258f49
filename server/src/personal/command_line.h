// What the executable is asked on its command line: "--personal" runs the
// desktop edition, "--help" and "--version" answer and end, anything else
// is refused with the usage, so that a mistyped word never starts a server
// and opens a browser.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace ostrel {

enum class CommandLineAction { Run, Help, Version, Refuse };

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  std::string refused;  // the first argument not understood (Refuse)
};

CommandLine read_command_line(int argc, const char* const* argv);

// The usage text, several lines ending in a line break.
std::string usage_text(bool personal);

// Answers --help, --version or a refusal on standard output or error; the
// exit status, or none when the server is to run.
std::optional<int> answer_command_line(int argc, const char* const* argv, bool personal);

// Whether a graphical desktop is there to open a browser on (DISPLAY or
// WAYLAND_DISPLAY set and not empty).
bool has_display(const EnvReader& env = process_env());

// The line said instead of opening the browser without one; `target` is
// what the user can open by hand.
std::string no_display_line(const std::string& target);

}  // namespace ostrel
