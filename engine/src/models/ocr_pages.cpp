#include "models/ocr_pages.h"

#include <utility>

#include "core/job_control.h"
#include "models/ocr_layout.h"
#include "text/text_helpers.h"

namespace ostrel {

Error nothing_recognised_error() {
  return error_from_message("没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜");
}

Result<OcrText> ocr_pages(std::vector<RgbImage> pages, const OcrEngine* engine,
                          const OcrProgress& progress, const PageRecogniser& recognise) {
  if (!engine) return error_needs_ocr();
  OcrText out;
  const std::size_t n = pages.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stop = job_page_step(i + 1, n)) return std::move(*stop);
    if (progress) progress(i + 1, n);
    auto boxes = recognise(*engine, pages[i]);
    if (!boxes.ok()) return std::move(boxes).error();
    OcrLayout layout = layout_ocr_lines(*boxes);
    out.text += layout.text;
    for (const auto& entry : layout.chars) {
      OcrCharRef ref;
      if (entry) ref = {1, i, entry->first, entry->second};
      out.chars.push_back(ref);
    }
    out.pages.push_back({std::move(pages[i]), std::move(*boxes)});
  }
  if (trim_whitespace(out.text).empty()) return nothing_recognised_error();
  return out;
}

}  // namespace ostrel
