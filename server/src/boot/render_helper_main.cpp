// ostrel-render: the process the server runs the PDF library in, one
// request at a time, over the socket it was started with (descriptor 3).
#include "helpers/pdf_helpers.h"

int main() {
  return ostrel::run_pdf_helper(3);
}
