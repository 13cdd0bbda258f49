// The PDF library run in helper processes: a server installs this road at
// start, and from then on every call into the library — the text with its
// boxes, the page sizes, the page images of previews, black-outs and scans
// — runs in a helper, each helper one request at a time with its own copy
// of the library, side by side with the others. Whatever the library does
// with a hostile file (a crash, a stack overflow, an endless loop, memory
// without end) ends that helper and that job with an error naming the
// page, nothing else: a page not done within the page bound ends its
// helper (SIGKILL), and so do the job's time limit, its client's hang-up
// and the server's shutdown. When no helper can be started, PDF work is
// refused; it is never done in the server instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/error.h"

namespace ostrel {

inline constexpr std::chrono::seconds kDefaultPdfPageTimeout{60};

struct PdfHelperSettings {
  std::string program;          // the helper executable (pdf_helper_program)
  std::size_t max_helpers = 0;  // at once; 0: four a processor
  // How long the library may work on one page (or on the file's objects
  // before the pages).
  std::chrono::milliseconds page_timeout = kDefaultPdfPageTimeout;
};

// The helper executable: OSTREL_RENDER_HELPER when set, else
// `ostrel-render` beside this process's executable, else the one built
// beside the server.
std::string pdf_helper_program();

// Installs the road through helpers (pdf/pdf_library.h); again to change
// the settings.
void use_pdf_helpers(PdfHelperSettings settings);

// For the start line: an error when no helper can be started; else why the
// library cannot be bound in one, or nothing when it can.
Result<std::optional<std::string>> check_pdf_helpers();

// Ends every helper now, and refuses PDF work from then on: the jobs
// waiting for their pages fail. For the server's shutdown.
void stop_pdf_helpers();

// How many helpers are running, and how many of them are at work on a
// request (tests and benchmarks).
std::size_t pdf_helper_count();
std::size_t pdf_helpers_busy();

// The helper's side: greets, then serves the requests that come on `fd`
// until it closes. Returns the exit status.
int run_pdf_helper(int fd);

}  // namespace ostrel
