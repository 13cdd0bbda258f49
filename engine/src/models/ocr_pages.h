// OCR of a whole document: every page image is read, laid out into running
// text, and the pages' texts are joined, with the page, box and character
// each character of the text came from.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "models/ocr_engine.h"
#include "models/ocr_recognize.h"
#include "models/ocr_text.h"

namespace ostrel {

// Called with (page about to be read, counted from 1; number of pages).
using OcrProgress = std::function<void(std::size_t, std::size_t)>;
// Reads one page: its confident boxes in detection order.
using PageRecogniser =
    std::function<Result<std::vector<OcrBox>>(const OcrEngine&, const RgbImage&)>;

// "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜".
Error nothing_recognised_error();

// Without an engine: NeedsOcr before any progress call. A page's error ends
// the whole call. Pages whose boxes give no text add nothing to the text but
// still get their `OcrPage`.
Result<OcrText> ocr_pages(std::vector<RgbImage> pages, const OcrEngine* engine,
                          const OcrProgress& progress,
                          const PageRecogniser& recognise = ocr_recognize);

}  // namespace ostrel
