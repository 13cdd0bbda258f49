// ostrel-render: the process the server renders PDF pages in, one page at
// a time, over the socket it was started with (descriptor 3).
#include "pdf/render_helpers.h"

int main() {
  return ostrel::run_render_helper(3);
}
