#include "formats/pdf_image_branch.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/allocator_policy.h"
#include "core/job_control.h"
#include "image/decode_image.h"
#include "models/ocr_pages.h"
#include "pdf/pdf_fallback.h"
#include "pdf/pdf_library.h"
#include "pdf/pdf_volume.h"
#include "pdf/reflow.h"
#include "pdf_builtin/scanned_pages.h"
#include "text/text_helpers.h"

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
  doc.body = OcrPages{std::move(recognised->pages), {}, kind == FileKind::Image};
  return doc;
}

using PageMaker = std::function<Result<RgbImage>(std::size_t)>;

// Pages made one at a time by `make_page` (page i on its i-th call),
// recognised `at_once` at a time and let go: the document keeps the file
// (`source`: the scanned PDF's source or the image file's bytes), from
// which a page is made again when it is shown or blacked out. A page where nothing is recognised
// adds no text; the document needs text on some page.
Result<Document> recognise_pages_in_turn(FileKind kind, std::string_view lowercase_ext,
                                         PageSource source, std::size_t count, std::size_t at_once,
                                         const PageMaker& make_page, const OcrLender& with_ocr,
                                         const LoadProgress& progress, const PdfImageHooks& hooks) {
  at_once = std::max<std::size_t>(at_once, 1);
  auto text = std::make_shared<OcrText>();
  // The page hooks of the job (the browser's progress) hear of the page of
  // the file, not of the pages each recognition sees.
  const std::shared_ptr<JobControl>& job = current_job();
  const PageJobHooks outer = job ? job->page_hooks() : PageJobHooks{};
  for (std::size_t base = 0; base < count; base += at_once) {
    const std::size_t n = std::min(at_once, count - base);
    std::vector<RgbImage> pages;
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    for (std::size_t j = 0; j < n; ++j) {
      auto page = make_page(base + j);
      if (!page) return std::move(page).error();
      sizes.emplace_back(page->width, page->height);
      pages.push_back(std::move(*page));
    }
    Result<RecognisedPages> read = error_needs_ocr();
    const bool last = base + n >= count;
    auto lent = with_ocr([&](OcrEngine* ocr) -> Result<void> {
      {
        const PageJobScope scope(PageJobHooks{
            .page =
                [&](std::size_t j, std::size_t) {
                  if (outer.page) outer.page(base + j, count);
                },
            .stop_requested = outer.stop_requested,
        });
        read = hooks.ocr_pages(std::move(pages), ocr,
                               [&](std::size_t j, std::size_t) { progress(base + j, count); });
      }
      // The recognition's memory goes back once the pages are read, not
      // when the engine has been idle a while: what follows (the black-out
      // renders every page again) would otherwise run on top of it. Once a
      // document of many pages, it costs its next page the faults of one
      // page.
      if (last && ocr && count > 1) {
        give_back_ocr_memory(*ocr);
        give_back_freed_memory();
      }
      return {};
    });
    if (!lent) return std::move(lent).error();
    if (!read && read.error().plain() != nothing_recognised_error().plain())
      return std::move(read).error();
    for (std::size_t j = 0; j < n; ++j) {
      OcrPage kept{RgbImage{sizes[j].first, sizes[j].second, {}}, {}};
      if (read && read->pages && j < read->pages->pages.size())
        kept.boxes = read->pages->pages[j].boxes;
      text->pages.push_back(std::move(kept));
    }
    if (read) {
      text->text += read->text;
      if (read->pages) {
        for (OcrCharRef ref : read->pages->chars) {
          if (ref.has_pos) ref.page += base;
          text->chars.push_back(ref);
        }
      }
    }
    // The pages' pixels and the recognition's buffers are freed between
    // blocks still in use: their pages go back before the next pages.
    if (base + n < count) give_back_freed_memory();
  }
  if (trim_whitespace(text->text).empty()) return nothing_recognised_error();
  Document doc = new_pdf_or_image_document(kind, lowercase_ext);
  doc.text = text->text;
  doc.body = OcrPages{std::move(text), std::move(source), kind == FileKind::Image};
  return doc;
}

// The text layer read through PDFium, where a file may keep the library
// busy up to the page bound: a document, or the scan whose pages are left
// to recognise.
Result<PdfFirstRead> read_pdf_through_pdfium(std::string_view lowercase_ext, std::string bytes,
                                             const PdfImageHooks& hooks) {
  // The file is read, and its pages rendered, from one source for the
  // whole job.
  PdfSource source(std::move(bytes));
  auto extracted = hooks.extract_pdf_text(source);
  if (!extracted) return std::move(extracted).error();
  if (hooks.has_text_layer(*extracted)) {
    PdfText reflowed = hooks.build_pdf_document(*extracted);
    extracted = PdfText{};  // the unreflowed text is not kept
    Document doc = new_pdf_or_image_document(FileKind::Pdf, lowercase_ext);
    doc.text = reflowed.text;
    doc.body = PdfLayer{std::move(source), std::move(reflowed)};
    return PdfFirstRead{std::move(doc)};
  }
  return PdfFirstRead{
      UnreadScan{std::string(lowercase_ext), std::move(source), extracted->pages.size(), {}}};
}

Result<PdfFirstRead> read_pdf_without_pdfium(std::string_view lowercase_ext, std::string bytes,
                                             const PdfImageHooks& hooks) {
  auto text = hooks.extract_pdf_text_fallback(bytes);
  if (text) {
    Document doc = new_pdf_or_image_document(FileKind::Pdf, lowercase_ext);
    doc.text = std::move(*text);
    return PdfFirstRead{std::move(doc)};
  }
  if (!text.error().is_scanned()) return std::move(text).error();
  return PdfFirstRead{UnreadScan{std::string(lowercase_ext), std::nullopt, 0, std::move(bytes)}};
}

// The scan's pages are rendered in helpers, where a page may take up to
// the page bound, with no engine lent: one is lent for each block's
// recognition alone.
Result<Document> recognise_scan_through_pdfium(UnreadScan scan, const OcrLender& with_ocr,
                                               const LoadProgress& progress,
                                               const PdfImageHooks& hooks) {
  bool has_ocr = false;
  auto asked = with_ocr([&](OcrEngine* ocr) -> Result<void> {
    has_ocr = ocr != nullptr;
    return {};
  });
  if (!asked) return std::move(asked).error();
  if (!has_ocr) return error_needs_ocr();
  const std::size_t page_count = scan.pages;
  if (page_count > kMaxScanPages) return too_many_scan_pages_error(page_count);
  // The scan's pages are rendered a few at a time and not kept: the file
  // renders them again for previews and the black-out.
  const PdfSource& source = *scan.source;
  auto walk = hooks.ocr_page_walk(source, page_count);
  const std::size_t at_once = hooks.pages_at_once();
  // A block of rendered pages may wait for its engine: the job's claim
  // holds the largest block, as a multi-page image's holds its largest page.
  uint64_t charged = 0;
  return recognise_pages_in_turn(
      FileKind::Pdf, scan.ext, source, page_count, at_once,
      [&](std::size_t) -> Result<RgbImage> {
        auto page = walk();
        if (!page) return page;
        const uint64_t block = uint64_t{page->pixels.size()} * std::max<std::size_t>(at_once, 1);
        if (block > charged) {
          if (auto fits = charge_job_memory(block - charged); !fits) return std::move(fits).error();
          charged = block;
        }
        return page;
      },
      with_ocr, progress, hooks);
}

// The built-in road decodes the page images in this process: all of it on
// one lent engine, as the pages are held together.
Result<Document> recognise_scan_without_pdfium(UnreadScan scan, const OcrLender& with_ocr,
                                               const LoadProgress& progress,
                                               const PdfImageHooks& hooks) {
  Result<Document> doc = error_needs_ocr();
  auto lent = with_ocr([&](OcrEngine* ocr) -> Result<void> {
    doc = [&]() -> Result<Document> {
      auto images = hooks.extract_scanned_pages(scan.bytes);
      if (!images) return std::move(images).error();
      std::string().swap(scan.bytes);
      // Without an engine the recognition refuses first, as on the PDFium road.
      if (ocr && images->size() > kMaxScanPages) return too_many_scan_pages_error(images->size());
      return recognised_document(FileKind::Pdf, scan.ext, std::move(*images), ocr, progress, hooks);
    }();
    return {};
  });
  if (!lent) return std::move(lent).error();
  return doc;
}

OcrLender only_engine(OcrEngine* ocr) {
  return [ocr](const OcrStep& step) { return step(ocr); };
}

// The recogniser may call the progress whether anyone listens or not.
LoadProgress progress_or_none(const LoadProgress& given) {
  return given ? given : [](std::size_t, std::size_t) {};
}

}  // namespace

const PdfImageHooks& default_pdf_image_hooks() {
  static const PdfImageHooks hooks{
      .pdfium_ready = [] { return pdf_library_ready(); },
      .extract_pdf_text = [](const PdfSource& source) -> Result<PdfText> {
        // PDFium parses a page's content whole: the file is measured first.
        return extract_pdf_text(source, ContentLimits{});
      },
      .has_text_layer = [](const PdfText& pdf) { return has_text_layer(pdf); },
      .build_pdf_document = [](const PdfText& pdf) { return build_pdf_document(pdf); },
      .ocr_page_walk = [](const PdfSource& source,
                          std::size_t count) -> std::function<Result<RgbImage>()> {
        auto walk = std::make_shared<OcrPageWalk>(OcrPageWalk{source, 0, count});
        return [walk]() -> Result<RgbImage> {
          auto next = next_ocr_page_image(*walk);
          if (!next) return std::move(next).error();
          if (!next->has_value()) return error_from_message("扫描件的页数与读出的不符");
          return std::move(**next);
        };
      },
      .pages_at_once = [] { return ocr_pages_at_once(); },
      .extract_pdf_text_fallback = [](std::string_view bytes) -> Result<std::string> {
        return extract_pdf_text_fallback(bytes);  // its volume checked on its own parse
      },
      .extract_scanned_pages = [](std::string_view bytes) { return extract_scanned_pages(bytes); },
      .ocr_pages = recognise_pages,
      .count_image_pages = [](std::string_view bytes,
                              std::size_t max_pages) -> Result<std::size_t> {
        auto pages = image_page_headers(bytes, kMaxImageBytes, max_pages);
        if (!pages) return std::move(pages).error();
        uint64_t largest = 0;
        for (const ImageHeader& page : *pages)
          largest = std::max(largest, decoded_size_bound(page));
        if (auto charged = charge_job_memory(largest); !charged) return std::move(charged).error();
        return pages->size();
      },
      .decode_image_page = [](std::string_view bytes,
                              std::size_t index) { return decode_image_page(bytes, index); },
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

Result<PdfFirstRead> read_pdf_text_layer(std::string_view lowercase_ext, std::string bytes,
                                         const PdfImageHooks& hooks) {
  // Only whether PDFium is there counts; why it is not is said at start-up.
  if (!hooks.pdfium_ready()) return read_pdf_through_pdfium(lowercase_ext, std::move(bytes), hooks);
  return read_pdf_without_pdfium(lowercase_ext, std::move(bytes), hooks);
}

Result<Document> recognise_scan(UnreadScan scan, OcrEngine* ocr, const LoadProgress& progress,
                                const PdfImageHooks& hooks) {
  return recognise_scan_lending(std::move(scan), only_engine(ocr), progress, hooks);
}

Result<Document> recognise_scan_lending(UnreadScan scan, const OcrLender& with_ocr,
                                        const LoadProgress& given_progress,
                                        const PdfImageHooks& hooks) {
  const LoadProgress progress = progress_or_none(given_progress);
  if (scan.source) return recognise_scan_through_pdfium(std::move(scan), with_ocr, progress, hooks);
  return recognise_scan_without_pdfium(std::move(scan), with_ocr, progress, hooks);
}

Result<Document> load_pdf_or_image(FileKind kind, std::string_view lowercase_ext, std::string bytes,
                                   OcrEngine* ocr, const LoadProgress& given_progress,
                                   const PdfImageHooks& hooks) {
  const LoadProgress progress = progress_or_none(given_progress);
  if (kind == FileKind::Pdf) {
    auto read = read_pdf_text_layer(lowercase_ext, std::move(bytes), hooks);
    if (!read) return std::move(read).error();
    if (auto* doc = std::get_if<Document>(&*read)) return std::move(*doc);
    return recognise_scan(std::get<UnreadScan>(std::move(*read)), ocr, progress, hooks);
  }
  // A multi-page image is held to the job's page limit: its pages are
  // decoded and recognised one at a time and never held together, unlike a
  // scanned PDF's.
  auto count = hooks.count_image_pages(bytes, job_page_limit());
  if (!count) return count.error().is_limit() ? std::move(count).error() : image_open_error();
  if (*count > 1) {
    // A page at a time: a page of a fax is 26 MB decoded.
    auto source = std::make_shared<const std::string>(std::move(bytes));
    return recognise_pages_in_turn(
        FileKind::Image, lowercase_ext, source, *count, 1,
        [&](std::size_t i) -> Result<RgbImage> {
          auto page = hooks.decode_image_page(*source, i);
          if (!page) return page.error().is_limit() ? std::move(page).error() : image_open_error();
          return page;
        },
        only_engine(ocr), progress, hooks);
  }
  // The one picture stays in the document, as a scan's pages do.
  auto page = hooks.decode_image_page(bytes, 0);
  if (!page) return page.error().is_limit() ? std::move(page).error() : image_open_error();
  std::string().swap(bytes);
  std::vector<RgbImage> pages;
  pages.push_back(std::move(*page));
  return recognised_document(FileKind::Image, lowercase_ext, std::move(pages), ocr, progress,
                             hooks);
}

}  // namespace ostrel
