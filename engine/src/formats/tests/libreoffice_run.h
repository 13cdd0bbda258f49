// Running LibreOffice headless from a test, as users open what we write.
// Under the sanitizers it is slow and not ours to check, so the tests that
// need it skip there, as they do where it is not installed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/tests/sanitizer_build.h"

namespace ostrel::testing {

inline bool have_program(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The start of a headless soffice command line whose profile lives in
// `dir`: tests running side by side must not share the user's profile.
inline std::string soffice_command(const std::filesystem::path& dir) {
  return "soffice -env:UserInstallation=file://" + (dir / "profile").string() + " --headless";
}

}  // namespace ostrel::testing
