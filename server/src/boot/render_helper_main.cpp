// ostrel-render: the process the server runs the PDF library in, one
// request at a time, over the socket it was started with (descriptor 3).
#include "core/allocator_policy.h"
#include "helpers/pdf_helpers.h"

int main() {
  // A helper works one request at a time and renders page after page of
  // one size: keeping the freed page buffers in the heap spares each page
  // the kernel's faults for a fresh block of megabytes.
  ostrel::keep_large_blocks_in_heap();
  return ostrel::run_pdf_helper(3);
}
