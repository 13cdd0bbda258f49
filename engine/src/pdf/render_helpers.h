// Pages rendered in helper processes of their own. PDFium runs one call at
// a time in a process and cannot be stopped inside a page object: a page
// whose glyphs or shadings take minutes would hold every other user's PDF
// work for as long, and neither the job's time limit nor its client's
// hang-up nor the server's shutdown could end it. A helper renders one page
// at a time from the file it was handed; its caller waits for the pixels,
// and ends the helper (SIGKILL) once the job must stop. Helpers are started
// on demand, run side by side, and end when idle or with the server.
//
// A process that never calls use_render_helpers (tools, tests) renders in
// process, as does one whose helper cannot be started.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/error.h"
#include "pdf/pdf_render.h"
#include "pdf/pdf_source.h"

namespace ostrel {

// The helper executable: OSTREL_RENDER_HELPER when set, else
// `ostrel-render` beside this process's executable, else the one built
// beside the server.
std::string render_helper_program();

// Renders pages in helpers of `program` from now on, up to `max_helpers`
// at once (0: four a processor); further renders wait for a helper.
void use_render_helpers(std::string program, std::size_t max_helpers = 0);
bool render_helpers_in_use();

// The page through a helper, or nothing when helpers are not in use or
// none could be started. Ends with the job's stop error when the job is
// interrupted meanwhile, or when the helpers are stopped.
std::optional<Result<RenderedPage>> render_in_helper(const PdfSource& source, std::size_t index,
                                                     float scale);

// Ends every helper now, and those started later at once: the renders
// waiting for them fail. For the server's shutdown.
void stop_render_helpers();

// How many helper processes are running, and how many of them are rendering
// a page (tests and benchmarks).
std::size_t render_helper_count();
std::size_t render_helpers_busy();

// The helper's side: serves the requests that come on `fd` until it closes
// or the helper has been idle for a while. Returns the exit status.
int run_render_helper(int fd);

}  // namespace ostrel
