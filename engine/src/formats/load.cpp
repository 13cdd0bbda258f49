/*
 * Turns a file, named by a path or given as bytes already in memory, into a Document in two steps.
 * start_reading_path and start_reading take the kind from the name and refuse a file over the size
 * limits. They return a FirstRead: a finished Document for text and for a PDF whose text layer was
 * read, an UnreadScan, or an UnreadFile that still holds its bytes. finish_reading completes that
 * variant, sending a scan to OCR and any other kind to its format reader. load_document and
 * load_document_bytes simply run the two steps one after the other.
 */
#include "formats/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/job_control.h"
#include "formats/legacy_branch.h"
#include "formats/ooxml_reader.h"
#include "formats/writer.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Leading bytes that send a file to the 97-2003 converter in load_office_document, whatever its
// extension.
constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0";

struct FileRead {
  std::string bytes;
  std::error_code error;
  bool too_large = false;  // more than the cap; nothing kept
};

// The whole file, refusing one larger than `cap` before taking its bytes.
FileRead read_whole_file(const std::string& path, std::size_t cap) {
  FileRead out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = std::error_code(errno, std::generic_category());
    return out;
  }
  struct stat st {};
  // When fstat fails or the file is not regular, as with a pipe, nothing is checked or reserved up
  // front; the check inside the loop still enforces the cap.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > cap) {
      ::close(fd);
      out.too_large = true;
      return out;
    }
    out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried, not reported as an error.
      if (errno == EINTR) continue;
      out.error = std::error_code(errno, std::generic_category());
      break;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.bytes.size() + static_cast<std::size_t>(n) > cap) {
      // With a cap of 100 and 96 bytes held, a read of 8 bytes gives 104, which is over the cap,
      // so reading stops here.
      out.too_large = true;
      break;
    }
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Swapping with an empty string frees the buffer's capacity as well as its contents, so a
  // refused or failed read keeps no memory.
  if (out.error || out.too_large) std::string().swap(out.bytes);
  return out;
}

constexpr std::string_view kNotUtf8 = "文件不是 UTF-8 文本";

Result<Document> text_document(std::string bytes) {
  // Text that is not valid UTF-8 is refused with illegal_byte_sequence rather than loaded.
  if (!is_valid_utf8(bytes)) {
    return io_error_with_static_context(std::make_error_code(std::errc::illegal_byte_sequence),
                                        kNotUtf8);
  }
  Document doc;
  doc.kind = FileKind::Text;
  doc.text = std::move(bytes);
  return doc;
}

// The reader of the kind's format, on the whole file.
Result<Document> read_file_bytes(FileKind kind, std::string_view name, std::string bytes,
                                 OcrEngine* ocr, const LoadProgress& progress,
                                 const LoadLimits& limits) {
  const std::string ext = lowercase_extension(name);
  switch (file_format(kind).reader) {
    case FormatReader::Text:
      return text_document(std::move(bytes));
    case FormatReader::Office:
      return load_office_document(kind, ext, std::move(bytes), limits);
    case FormatReader::PdfOrImage:
      // PdfOrImage falls through to the return after the switch, which also catches any reader
      // value the cases do not name.
      break;
  }
  return load_pdf_or_image(kind, ext, std::move(bytes), ocr, progress);
}

// What the first step reads of a file: a PDF's text layer; the rest is left.
Result<FirstRead> read_without_engine(FileKind kind, std::string_view name, std::string bytes,
                                      const LoadLimits& limits) {
  // Only a PDF does work in this step; every other kind carries its limits along, so the second
  // step reads under the same ones.
  if (kind != FileKind::Pdf)
    return FirstRead{UnreadFile{kind, std::string(name), std::move(bytes), limits}};
  auto read = read_pdf_text_layer(lowercase_extension(name), std::move(bytes));
  if (!read) return std::move(read).error();
  // A PDF with a text layer finishes here; one without it comes back as a scan for OCR in
  // finish_reading.
  if (auto* doc = std::get_if<Document>(&*read)) return FirstRead{std::move(*doc)};
  return FirstRead{std::get<UnreadScan>(std::move(*read))};
}

}  // namespace

Result<Document> load_office_document(FileKind kind, std::string_view lowercase_ext,
                                      std::string bytes, const LoadLimits& limits) {
  Result<Document> doc = [&]() -> Result<Document> {
    // The signature is checked first, so a converted 97-2003 file may carry any extension.
    if (bytes.size() >= 4 && std::string_view(bytes).starts_with(kCompoundSignature)) {
      return load_legacy_office(kind, lowercase_ext, std::move(bytes), limits);
    }
    // A legacy extension without the signature is refused here rather than handed to the OOXML
    // reader.
    if (lowercase_ext == file_format(kind).legacy_extension) {
      return error_from_message("文件已损坏，或者不是 Office 97-2003 文件");
    }
    return read_ooxml(kind, std::move(bytes), limits);
  }();
  // Here, not in the reader: reading a masked copy back needs none of them.
  if (!doc) return doc;
  auto texts = package_link_texts(*doc, limits);
  // If the link texts cannot be read, the whole load fails, even though the document itself was
  // read.
  if (!texts) return std::move(texts).error();
  doc->fill_package().link_texts = std::move(*texts);
  return doc;
}

Result<FirstRead> start_reading_path(std::string_view path_view, const LoadLimits& limits) {
  auto kind = file_kind(path_view);
  if (!kind) return std::move(kind).error();
  const std::string path(path_view);
  if (file_format(*kind).reader == FormatReader::Text) {
    FileRead file = read_whole_file(path, limits.max_text_bytes);
    if (file.too_large) return text_too_large_error(limits);
    if (file.error) return io_error_with_static_context(file.error, kNotUtf8);
    auto doc = text_document(std::move(file.bytes));
    if (!doc) return std::move(doc).error();
    return FirstRead{std::move(*doc)};
  }
  // A package larger than all it may inflate to holds more than we accept.
  FileRead file =
      read_whole_file(path, is_office_kind(*kind) ? limits.max_inflated_bytes : SIZE_MAX);
  if (file.too_large) return inflated_too_large_error(limits);
  if (file.error) return io_error_with_context(file.error, "打不开 " + sanitize_utf8(path));
  return read_without_engine(*kind, path_view, std::move(file.bytes), limits);
}

Result<FirstRead> start_reading(std::string_view name, std::string bytes,
                                const LoadLimits& limits) {
  auto kind = file_kind(name);
  if (!kind) return std::move(kind).error();
  // A file whose request was let in alone, for claiming more than the whole
  // cap, is refused before it is read.
  if (auto fits = charge_job_memory(0); !fits) return std::move(fits).error();
  if (file_format(*kind).reader == FormatReader::Text) {
    if (bytes.size() > limits.max_text_bytes) return text_too_large_error(limits);
  } else if (is_office_kind(*kind) && bytes.size() > limits.max_inflated_bytes) {
    return inflated_too_large_error(limits);
  }
  return read_without_engine(*kind, name, std::move(bytes), limits);
}

Result<Document> finish_reading(FirstRead read, OcrEngine* ocr, const LoadProgress& progress) {
  // A Document is returned as it is and a scan goes to OCR; std::get below is then left with an
  // UnreadFile, the only alternative remaining.
  if (auto* doc = std::get_if<Document>(&read)) return std::move(*doc);
  if (auto* scan = std::get_if<UnreadScan>(&read))
    return recognise_scan(std::move(*scan), ocr, progress);
  UnreadFile& file = std::get<UnreadFile>(read);
  return read_file_bytes(file.kind, file.name, std::move(file.bytes), ocr, progress, file.limits);
}

Result<Document> load_document(std::string_view path, OcrEngine* ocr, const LoadProgress& progress,
                               const LoadLimits& limits) {
  auto read = start_reading_path(path, limits);
  if (!read) return std::move(read).error();
  return finish_reading(std::move(*read), ocr, progress);
}

Result<Document> load_document_bytes(std::string_view name, std::string bytes, OcrEngine* ocr,
                                     const LoadProgress& progress, const LoadLimits& limits) {
  auto read = start_reading(name, std::move(bytes), limits);
  if (!read) return std::move(read).error();
  return finish_reading(std::move(*read), ocr, progress);
}

}  // namespace ostrel
