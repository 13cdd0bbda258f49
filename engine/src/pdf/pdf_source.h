// One PDF file for the whole of a job: its bytes, and the PDFium document
// opened over them the first time a page is read or rendered and kept open
// from then on. The text, every page rendered for the black-out, the OCR
// of a scan's pages, previews and regions all go through that one document:
// a large file opened again for each of them cost several times the
// rendering. Copies share the file and the document; the document closes
// with the last copy. Helper processes that render its pages get the file
// as a shared memory file, made once (shared_file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pdf/pdfium.h"

namespace ostrel {

class PdfSource {
 public:
  PdfSource();
  explicit PdfSource(std::string bytes);
  // Over bytes the caller keeps for the source's life.
  static PdfSource borrowing(std::string_view bytes);

  std::string_view bytes() const;
  // Tells this source's file from every other of the process; never 0.
  uint64_t id() const;
  // A memory file holding the bytes, made on the first call and closed
  // with the source; the descriptor stays the source's.
  Result<int> shared_file() const;

  // The open document, opened on the first call. Needs the bind lock,
  // PDFium bound; valid while the lock is held and the source lives.
  Result<const pdfium::Document*> document(const PdfiumLock& lock) const;

 private:
  struct Held;
  std::shared_ptr<Held> shared_;
};

}  // namespace ostrel
