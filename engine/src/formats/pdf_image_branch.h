// PDF files and images: read through the PDF text layer, the built-in
// extractor or OCR of their pages. This branch only decides; the PDF, image
// and OCR operations it chooses between are reached through one struct of
// functions, so that the choices and the order of the errors can be tried
// with stand-ins.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "document/document.h"
#include "image/rgb_image.h"
#include "pdf/pdf_text.h"

namespace ostrel {

class OcrEngine;

// Called with (page, page count), pages counted from 1, before each page is
// recognised.
using LoadProgress = std::function<void(std::size_t, std::size_t)>;

// What recognising page images gives: the text and the page data behind it.
struct RecognisedPages {
  std::string text;
  std::shared_ptr<const OcrText> pages;
};

// Scans with more pages are refused before any page is rendered: every
// page is rendered and recognised (about 11.6 MB for A4 at 200 dpi).
inline constexpr std::size_t kMaxScanPages = 200;

struct PdfImageHooks {
  // None when PDFium is bound; the reason it is not otherwise.
  std::function<std::optional<std::string>()> pdfium_ready;
  // The file measured, then its text read from the source.
  std::function<Result<PdfText>(const PdfSource&)> extract_pdf_text;
  std::function<bool(const PdfText&)> has_text_layer;
  std::function<PdfText(const PdfText&)> build_pdf_document;
  // The source and the page count: a walk that gives one page image a
  // call, in page order from the first.
  std::function<std::function<Result<RgbImage>()>(const PdfSource&, std::size_t)> ocr_page_walk;
  // How many rendered pages are recognised together (side by side).
  std::function<std::size_t()> pages_at_once;
  // The built-in extractor: the text, or an error marked Scanned when the
  // file has no usable text layer.
  std::function<Result<std::string>(std::string_view)> extract_pdf_text_fallback;
  // The page images of a scanned PDF, read without PDFium.
  std::function<Result<std::vector<RgbImage>>(std::string_view)> extract_scanned_pages;
  // NeedsOcr at once when no engine is given; otherwise calls the progress
  // with (n, count) before page n.
  std::function<Result<RecognisedPages>(std::vector<RgbImage>, OcrEngine*, const LoadProgress&)>
      ocr_pages;
  // The number of pages of the image file (the pages of a multi-page
  // TIFF), refused over the given number; every page is measured and the
  // largest charged to the job, as only one is decoded at a time.
  std::function<Result<std::size_t>(std::string_view, std::size_t)> count_image_pages;
  // Page `index` (from 0) of the image file.
  std::function<Result<RgbImage>(std::string_view, std::size_t)> decode_image_page;
};

// The operations the product uses.
const PdfImageHooks& default_pdf_image_hooks();

// "图片无法打开，可能已损坏或格式不支持"; the decoder's own reason is dropped,
// unless the picture was refused for its size or page count.
Error image_open_error();
// "这个扫描件有 {n} 页，一次最多识别 200 页，请拆分后再试".
Error too_many_scan_pages_error(std::size_t pages);

// A PDF read as far as it goes without an OCR engine: the text layer, which
// PDFium reads in a helper that a hostile page may keep busy up to the page
// bound, so that a caller holds no detection engine meanwhile. A scan is
// left with what its recognition needs: the source and its page count on
// the PDFium road, the file's bytes on the built-in one.
struct UnreadScan {
  std::string ext;  // lower case
  std::optional<PdfSource> source;
  std::size_t pages = 0;
  std::string bytes;
};
using PdfFirstRead = std::variant<Document, UnreadScan>;

Result<PdfFirstRead> read_pdf_text_layer(std::string_view lowercase_ext, std::string bytes,
                                         const PdfImageHooks& hooks = default_pdf_image_hooks());
// The rest of a scan's reading: its pages recognised by `ocr`, refused as
// load_pdf_or_image refuses them.
Result<Document> recognise_scan(UnreadScan scan, OcrEngine* ocr, const LoadProgress& progress,
                                const PdfImageHooks& hooks = default_pdf_image_hooks());

// Runs a step with an OCR engine (none while OCR is not loaded), for a
// caller that lends the engines of a pool: one is lent for the step alone.
using OcrStep = std::function<Result<void>(OcrEngine*)>;
using OcrLender = std::function<Result<void>(const OcrStep&)>;
// The same, the engine lent a block of pages at a time: the pages of a
// scan are rendered by PDFium in helpers, where a hostile page may take up
// to the page bound, and none is held meanwhile.
Result<Document> recognise_scan_lending(UnreadScan scan, const OcrLender& with_ocr,
                                        const LoadProgress& progress,
                                        const PdfImageHooks& hooks = default_pdf_image_hooks());

// Both steps for a PDF; a picture is decoded and recognised.
Result<Document> load_pdf_or_image(FileKind kind, std::string_view lowercase_ext, std::string bytes,
                                   OcrEngine* ocr, const LoadProgress& progress,
                                   const PdfImageHooks& hooks = default_pdf_image_hooks());

}  // namespace ostrel
