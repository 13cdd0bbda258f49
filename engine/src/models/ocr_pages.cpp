#include "models/ocr_pages.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/job_control.h"
#include "models/ocr_layout.h"
#include "models/onnx_runtime.h"
#include "text/text_helpers.h"

namespace ostrel {

Error nothing_recognised_error() {
  return error_from_message("没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜");
}

namespace {

// One page handed to a thread of its own; its boxes once read.
struct PageInFlight {
  std::thread thread;
  std::optional<Result<std::vector<OcrBox>>> boxes;
};

void add_page(OcrText& out, std::size_t i, RgbImage page, std::vector<OcrBox> boxes) {
  OcrLayout layout = layout_ocr_lines(boxes);
  out.text += layout.text;
  for (const auto& entry : layout.chars) {
    OcrCharRef ref;
    if (entry) ref = {1, i, entry->first, entry->second};
    out.chars.push_back(ref);
  }
  out.pages.push_back({std::move(page), std::move(boxes)});
}

}  // namespace

Result<OcrText> ocr_pages(std::vector<RgbImage> pages, const OcrEngine* engine,
                          const OcrProgress& progress, const PageRecogniser& recognise,
                          std::size_t at_once) {
  if (!engine) return error_needs_ocr();
  OcrText out;
  const std::size_t n = pages.size();
  if (at_once == 0) at_once = ocr_pages_at_once();
  if (n <= 1 || at_once <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto stop = job_page_step(i + 1, n)) return std::move(*stop);
      if (progress) progress(i + 1, n);
      auto boxes = recognise(*engine, pages[i]);
      if (!boxes.ok()) return std::move(boxes).error();
      add_page(out, i, std::move(pages[i]), std::move(*boxes));
    }
  } else {
    const std::shared_ptr<JobControl> job = current_job();
    const auto page_threads = static_cast<std::size_t>(ocr_page_threads());
    // Page i's slot; a thread writes only its own, and the calling thread
    // reads it once the thread has ended.
    std::vector<PageInFlight> flight(n);
    std::mutex done_lock;
    std::condition_variable page_done;
    std::optional<Error> failure;
    std::size_t handed = 0;
    std::size_t taken = 0;  // pages joined and laid out, in order
    auto read_page = [&](std::size_t i) {
      std::optional<Result<std::vector<OcrBox>>> boxes;
      try {
        const JobScope scope(job);
        const OcrPageThreadsScope threads(page_threads);
        boxes.emplace(recognise(*engine, pages[i]));
      } catch (const std::exception& e) {
        boxes.emplace(error_from_message(std::string("文字识别失败：") + e.what()));
      } catch (...) {
        boxes.emplace(error_from_message("文字识别失败"));
      }
      std::lock_guard<std::mutex> guard(done_lock);
      flight[i].boxes = std::move(boxes);
      page_done.notify_all();
    };
    // Whatever leaves this function, a throw from the progress or the
    // layout included, waits for the pages still being read: they write
    // into `flight`, and a thread never joined would end the process.
    struct JoinAll {
      std::vector<PageInFlight>& flight;
      ~JoinAll() {
        for (PageInFlight& page : flight)
          if (page.thread.joinable()) page.thread.join();
      }
    } join_all{flight};
    // Hands out pages while fewer than `at_once` are in flight, then waits
    // for the oldest; the oldest is laid out as soon as it is read.
    while (taken < n) {
      while (!failure && handed < n && handed - taken < at_once) {
        if (auto stop = job_page_step(handed + 1, n)) {
          failure = std::move(*stop);
          break;
        }
        if (progress) progress(handed + 1, n);
        try {
          flight[handed].thread = std::thread(read_page, handed);
        } catch (const std::system_error&) {
          read_page(handed);  // no thread to spare: read it here
        }
        ++handed;
      }
      if (taken == handed) break;  // stopped before the next page
      {
        std::unique_lock<std::mutex> lock(done_lock);
        page_done.wait(lock, [&] { return flight[taken].boxes.has_value(); });
      }
      PageInFlight& page = flight[taken];
      if (page.thread.joinable()) page.thread.join();
      if (!failure && !page.boxes->ok()) failure = std::move(*page.boxes).error();
      if (!failure) add_page(out, taken, std::move(pages[taken]), std::move(**page.boxes));
      page.boxes.reset();
      ++taken;
    }
    if (failure) return std::move(*failure);
  }
  if (trim_whitespace(out.text).empty()) return nothing_recognised_error();
  return out;
}

}  // namespace ostrel
