/*
 * Implements PdfSource as a handle over one shared Held record holding the bytes (owned or
 * borrowed), a process-unique id, a lazily opened PDFium document and a lazily made memory file.
 * Copies share that record, so the document from document() and the descriptor from shared_file()
 * serve every copy until the last one is destroyed. document() relies on the caller's PDFium lock,
 * while shared_file() guards itself with its own mutex.
 */
#include "pdf/pdf_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "pdf/pdf_errors.h"

namespace ostrel {

namespace {
// Starts at 1, so no source gets id 0; relaxed order suffices because only uniqueness matters.
std::atomic<uint64_t> next_id{1};
}  // namespace

struct PdfSource::Held {
  std::string owned;
  std::string_view bytes;
  uint64_t id = next_id.fetch_add(1, std::memory_order_relaxed);
  // Opened and read under the bind lock only.
  std::optional<pdfium::Document> open;
  std::mutex file_mutex;
  int file = -1;

  ~Held() {
    if (file >= 0) ::close(file);
    if (!open) return;
    PdfiumLock lock = lock_pdfium();  // the document closes under the lock
    open.reset();
  }
};

PdfSource::PdfSource() : shared_(std::make_shared<Held>()) {}

PdfSource::PdfSource(std::string bytes) : shared_(std::make_shared<Held>()) {
  shared_->owned = std::move(bytes);
  // The view points into the heap record, so it stays valid when the source is copied.
  shared_->bytes = shared_->owned;
}

PdfSource PdfSource::borrowing(std::string_view bytes) {
  PdfSource source;
  source.shared_->bytes = bytes;
  return source;
}

std::string_view PdfSource::bytes() const {
  return shared_->bytes;
}

uint64_t PdfSource::id() const {
  return shared_->id;
}

Result<int> PdfSource::shared_file() const {
  Held& held = *shared_;
  const std::lock_guard lock(held.file_mutex);
  if (held.file >= 0) return held.file;
  auto failed = [] { return error_from_message("没能把 PDF 交给渲染进程：共享内存不足"); };
  const int fd = ::memfd_create("ostrel-pdf", MFD_CLOEXEC);
  if (fd < 0) return failed();
  std::string_view left = held.bytes;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    // An interrupted write is retried; any other failure, or zero bytes written, closes the
    // descriptor so no partial file is kept.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return failed();
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  held.file = fd;
  return fd;
}

Result<const pdfium::Document*> PdfSource::document(const PdfiumLock& lock) const {
  if (auto bound = bind_pdfium(lock); !bound.ok()) return pdfium_load_error(bound.error());
  if (!shared_->open) {
    auto failure = pdfium::Document::OpenFailure::Other;
    auto doc = pdfium::Document::open(shared_->bytes, failure);
    // A failed open leaves `open` empty, so the next call tries again.
    if (!doc) return pdf_open_error(failure == pdfium::Document::OpenFailure::Password);
    shared_->open.emplace(std::move(*doc));
  }
  return &*shared_->open;
}

}  // namespace ostrel
