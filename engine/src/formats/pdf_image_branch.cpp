#include "formats/pdf_image_branch.h"

#include <algorithm>
#include <utility>

#include "core/job_control.h"
#include "image/decode_image.h"
#include "models/ocr_pages.h"
#include "pdf/pdf_fallback.h"
#include "pdf/pdf_render.h"
#include "pdf/pdf_volume.h"
#include "pdf/reflow.h"
#include "pdf_builtin/scanned_pages.h"

namespace ostrel {

namespace {

// The page images read by the OCR engine; the document keeps the page data.
Result<RecognisedPages> recognise_pages(std::vector<RgbImage> images, OcrEngine* ocr,
                                        const LoadProgress& progress) {
  auto read = ocr_pages(std::move(images), ocr, progress);
  if (!read.ok()) return std::move(read).error();
  RecognisedPages out;
  out.text = read->text;
  out.pages = std::make_shared<const OcrText>(std::move(*read));
  return out;
}

Document new_pdf_or_image_document(FileKind kind, std::string_view lowercase_ext) {
  Document doc;
  doc.kind = kind;
  doc.ext = std::string(lowercase_ext);
  return doc;
}

// Recognises the page images and fills the document's OCR side.
Result<Document> recognised_document(FileKind kind, std::string_view lowercase_ext,
                                     std::vector<RgbImage> images, OcrEngine* ocr,
                                     const LoadProgress& progress, const PdfImageHooks& hooks) {
  auto recognised = hooks.ocr_pages(std::move(images), ocr, progress);
  if (!recognised) return std::move(recognised).error();
  Document doc = new_pdf_or_image_document(kind, lowercase_ext);
  doc.text = std::move(recognised->text);
  doc.ocr_text = std::move(recognised->pages);
  doc.scanned = true;
  return doc;
}

Result<Document> load_pdf_through_pdfium(std::string_view lowercase_ext, std::string bytes,
                                         OcrEngine* ocr, const LoadProgress& progress,
                                         const PdfImageHooks& hooks) {
  auto extracted = hooks.extract_pdf_text(bytes);
  if (!extracted) return std::move(extracted).error();
  if (hooks.has_text_layer(*extracted)) {
    PdfText reflowed = hooks.build_pdf_document(*extracted);
    extracted = PdfText{};  // the unreflowed text is not kept
    Document doc = new_pdf_or_image_document(FileKind::Pdf, lowercase_ext);
    doc.text = reflowed.text;
    auto layer = std::make_shared<PdfLayer>();
    layer->source = std::move(bytes);
    layer->reflowed = std::move(reflowed);
    doc.pdf = std::move(layer);
    return doc;
  }
  if (!ocr) return error_needs_ocr();
  const std::size_t page_count = extracted->pages.size();
  if (page_count > kMaxScanPages) return too_many_scan_pages_error(page_count);
  extracted = PdfText{};
  auto images = hooks.render_pages_for_ocr(bytes, page_count);
  if (!images) return std::move(images).error();
  std::string().swap(bytes);
  return recognised_document(FileKind::Pdf, lowercase_ext, std::move(*images), ocr, progress,
                             hooks);
}

Result<Document> load_pdf_without_pdfium(std::string_view lowercase_ext, std::string bytes,
                                         OcrEngine* ocr, const LoadProgress& progress,
                                         const PdfImageHooks& hooks) {
  auto text = hooks.extract_pdf_text_fallback(bytes);
  if (text) {
    Document doc = new_pdf_or_image_document(FileKind::Pdf, lowercase_ext);
    doc.text = std::move(*text);
    return doc;
  }
  if (!text.error().is_scanned()) return std::move(text).error();
  auto images = hooks.extract_scanned_pages(bytes);
  if (!images) return std::move(images).error();
  std::string().swap(bytes);
  // Without an engine the recognition refuses first, as on the PDFium road.
  if (ocr && images->size() > kMaxScanPages) return too_many_scan_pages_error(images->size());
  return recognised_document(FileKind::Pdf, lowercase_ext, std::move(*images), ocr, progress,
                             hooks);
}

}  // namespace

const PdfImageHooks& default_pdf_image_hooks() {
  static const PdfImageHooks hooks{
      .pdfium_ready = [] { return pdfium_ready(); },
      .extract_pdf_text = [](std::string_view bytes) -> Result<PdfText> {
        // PDFium parses a page's content whole: the file is measured first.
        if (auto bounded = check_pdf_volume(bytes); !bounded) return std::move(bounded).error();
        return extract_pdf_text(bytes);
      },
      .has_text_layer = [](const PdfText& pdf) { return has_text_layer(pdf); },
      .build_pdf_document = [](const PdfText& pdf) { return build_pdf_document(pdf); },
      .render_pages_for_ocr = [](std::string_view bytes,
                                 std::size_t count) { return render_pages_for_ocr(bytes, count); },
      .extract_pdf_text_fallback = [](std::string_view bytes) -> Result<std::string> {
        return extract_pdf_text_fallback(bytes);  // its volume checked on its own parse
      },
      .extract_scanned_pages = [](std::string_view bytes) { return extract_scanned_pages(bytes); },
      .ocr_pages = recognise_pages,
      .decode_image =
          [](std::string_view bytes, std::size_t max_pages) {
            return decode_image_pages(bytes, kMaxImageBytes, max_pages);
          },
  };
  return hooks;
}

Error image_open_error() {
  return error_from_message("图片无法打开，可能已损坏或格式不支持");
}

Error too_many_scan_pages_error(std::size_t pages) {
  return error_from_message("这个扫描件有 " + std::to_string(pages) + " 页，一次最多识别 " +
                            std::to_string(kMaxScanPages) + " 页，请拆分后再试");
}

Result<Document> load_pdf_or_image(FileKind kind, std::string_view lowercase_ext, std::string bytes,
                                   OcrEngine* ocr, const LoadProgress& given_progress,
                                   const PdfImageHooks& hooks) {
  // The recogniser may call the progress whether anyone listens or not.
  const LoadProgress progress = given_progress ? given_progress : [](std::size_t, std::size_t) {};
  if (kind == FileKind::Pdf) {
    // Only whether PDFium is there counts; why it is not is said at start-up.
    if (!hooks.pdfium_ready()) {
      return load_pdf_through_pdfium(lowercase_ext, std::move(bytes), ocr, progress, hooks);
    }
    return load_pdf_without_pdfium(lowercase_ext, std::move(bytes), ocr, progress, hooks);
  }
  // Every page image stays in the document, as a scan's do: a multi-page
  // image is held to the scans' page count too.
  const std::size_t max_pages = std::min(job_page_limit(), kMaxScanPages);
  auto pages = hooks.decode_image(bytes, max_pages);
  if (!pages) return pages.error().is_limit() ? std::move(pages).error() : image_open_error();
  std::string().swap(bytes);
  return recognised_document(FileKind::Image, lowercase_ext, std::move(*pages), ocr, progress,
                             hooks);
}

}  // namespace ostrel
