// Starting desktop programs (the browser opener, a file manager) with one
// argument: no shell, a PATH search, standard streams inherited and every
// other descriptor closed in the child, so that it never holds our
// sockets. Nobody waits for the program; a small detached thread reaps it.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace ostrel {

inline constexpr const char* kDesktopOpener = "xdg-open";

// Starts `program` with `argument` as its one argument; the error is the
// system's text when it cannot be started.
Result<void> spawn_program(const std::string& program, const std::string& argument);

// Opens a URL, folder or file with the desktop opener, silently.
Result<void> open_with_desktop(const std::string& target);

// Opens `url` in the user's browser; when the opener cannot be started,
// prints the address to open by hand on standard error.
void open_in_browser(const std::string& url);

}  // namespace ostrel
