#include "jobs/blackout_refusal.h"

#include "pdf/blackout.h"
#include "pdf/pdf_library.h"

namespace ostrel {

Error blackout_refusal(const Document& doc) {
  if (doc.kind != FileKind::Pdf) return blackout_unsupported_error();
  if (auto bound = pdf_library_available(); !bound.ok()) return std::move(bound).error();
  // PDFium came after the file was read.
  return error_from_message("这个 PDF 是按文字读入的，没有可以涂黑的页面：请重新打开后再导出");
}

}  // namespace ostrel
