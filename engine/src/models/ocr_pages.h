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
// Reads one page: its confident boxes in detection order. The page is lent:
// it may be changed meanwhile, and is as it was when the call returns.
using PageRecogniser = std::function<Result<std::vector<OcrBox>>(const OcrEngine&, RgbImage&)>;

// "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜".
Error nothing_recognised_error();

// Without an engine: NeedsOcr before any progress call. A page's error ends
// the whole call. Pages whose boxes give no text add nothing to the text but
// still get their `OcrPage`.
// Up to `at_once` pages are read side by side (0: ocr_pages_at_once()),
// each on a thread of its own that calls `recognise` inside an
// OcrPageThreadsScope of ocr_page_threads() and the caller's job; a
// document of one page is read on the calling thread with as many OCR
// threads (ocr_recognize). The job's page step and `progress` run on the calling thread,
// in page order, before each page is handed out; the result is in page
// order. On a stop or an error no further page is handed out, and the
// call returns once the pages in flight are done.
Result<OcrText> ocr_pages(std::vector<RgbImage> pages, const OcrEngine* engine,
                          const OcrProgress& progress,
                          const PageRecogniser& recognise = ocr_recognize_lent,
                          std::size_t at_once = 0);

}  // namespace ostrel
