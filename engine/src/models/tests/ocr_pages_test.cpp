// OCR of a document's pages with a stand-in recogniser: progress, blank
// pages, the source of every character, and the errors.
#include "models/ocr_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/job_control.h"
#include "models/tests/test_images.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::canvas;

OcrBox box(std::string text, uint32_t x0, uint32_t y0, uint32_t x1) {
  OcrBox b;
  b.text = std::move(text);
  b.x0 = x0;
  b.y0 = y0;
  b.x1 = x1;
  b.y1 = y0 + 20;
  b.score = 0.9f;
  return b;
}

// Pages told apart by their width: page i is 100 + i pixels wide.
std::vector<RgbImage> pages(std::size_t n) {
  std::vector<RgbImage> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(canvas(100 + i, 10));
  return out;
}

// Its notes are locked: pages may be read side by side.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> events;
  std::vector<std::vector<OcrBox>> boxes_per_page;

  OcrProgress progress() {
    return [this](std::size_t page, std::size_t count) {
      std::lock_guard<std::mutex> guard(lock);
      events.push_back("progress " + std::to_string(page) + "/" + std::to_string(count));
    };
  }
  PageRecogniser recogniser() {
    return [this](const OcrEngine&, const RgbImage& image) -> Result<std::vector<OcrBox>> {
      const std::size_t page = image.width - 100;
      std::lock_guard<std::mutex> guard(lock);
      events.push_back("read " + std::to_string(page));
      if (page >= boxes_per_page.size()) return error_from_message("模型出错");
      return boxes_per_page[page];
    };
  }
};

// A caller that asks the job to stop gets no further page read, and the
// pages' job reports come before each page like the progress (one page at
// a time: the order of the reads is part of what is checked).
TEST(OcrPages, AStopBetweenPagesEndsTheJob) {
  Recorder r;
  r.boxes_per_page = {{box("一", 0, 0, 20)}, {box("二", 0, 0, 20)}, {box("三", 0, 0, 20)}};
  const OcrEngine engine;
  bool stop = false;
  std::vector<std::string> steps;
  PageJobScope scope({.page =
                          [&](std::size_t n, std::size_t total) {
                            steps.push_back(std::to_string(n) + "/" + std::to_string(total));
                            stop = n == 2;  // the user cancels while page 2 is read
                          },
                      .stop_requested = [&] { return stop; }});
  auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser(), 1);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().plain(), "已取消");
  EXPECT_EQ(steps, (std::vector<std::string>{"1/3", "2/3"}));
  EXPECT_EQ(r.events,
            (std::vector<std::string>{"progress 1/3", "read 0", "progress 2/3", "read 1"}));
}

TEST(OcrPages, ProgressBeforeEachPageAndABlankPageKeepsItsRecord) {
  Recorder r;
  r.boxes_per_page = {
      {box("第一页", 0, 0, 60), box("甲", 100, 0, 120)},
      {},
      {box("第三页", 0, 0, 60)},
  };
  const OcrEngine engine;
  auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser(), 1);
  ASSERT_TRUE(text.ok()) << text.error().full();
  EXPECT_EQ(r.events, (std::vector<std::string>{"progress 1/3", "read 0", "progress 2/3", "read 1",
                                                "progress 3/3", "read 2"}));
  EXPECT_EQ(text->text, "第一页\t甲\n第三页\n");
  ASSERT_EQ(text->pages.size(), 3u);
  EXPECT_EQ(text->pages[0].image.width, 100u);
  EXPECT_EQ(text->pages[1].image.width, 101u);
  EXPECT_TRUE(text->pages[1].boxes.empty());
  EXPECT_EQ(text->pages[2].boxes.size(), 1u);

  // has_pos is 0 exactly for the inserted TAB and line breaks; the others
  // point at their page, box and character.
  const std::u32string chars = chars_from_utf8(text->text);
  ASSERT_EQ(chars.size(), text->chars.size());
  const std::vector<OcrCharRef> expected = {
      {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 0, 2}, {0, 0, 0, 0}, {1, 0, 1, 0},
      {0, 0, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 1}, {1, 2, 0, 2}, {0, 0, 0, 0},
  };
  EXPECT_EQ(text->chars, expected);
}

TEST(OcrPages, Failures) {
  const OcrEngine engine;
  {
    SCOPED_TRACE("no engine: NeedsOcr before any call");
    Recorder r;
    r.boxes_per_page = {{box("甲", 0, 0, 20)}};
    auto text = ocr_pages(pages(1), nullptr, r.progress(), r.recogniser());
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(text.error().needs_ocr());
    EXPECT_TRUE(r.events.empty());
  }
  {
    SCOPED_TRACE("nothing recognised on any page");
    Recorder r;
    r.boxes_per_page = {{}, {}};
    auto text = ocr_pages(pages(2), &engine, r.progress(), r.recogniser());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().full(), "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜");
  }
  {
    SCOPED_TRACE("a page's error ends the whole call");
    Recorder r;
    r.boxes_per_page = {{box("甲", 0, 0, 20)}};  // page 2 fails
    auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser(), 1);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().full(), "模型出错");
    EXPECT_EQ(r.events.back(), "read 1");
  }
}

// Pages side by side: a stand-in recogniser that takes longer for earlier
// pages, so they finish in the reverse order, and notes who calls it.
struct SideBySide {
  std::size_t pages = 0;
  std::size_t fail_at = SIZE_MAX;  // this page's read fails
  std::mutex lock;
  std::set<std::size_t> read;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<bool> outside_job{false};
  std::shared_ptr<JobControl> job;

  PageRecogniser recogniser() {
    return [this](const OcrEngine&, const RgbImage& image) -> Result<std::vector<OcrBox>> {
      const std::size_t page = image.width - 100;
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (current_job() != job) outside_job = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (pages - page)));
      {
        std::lock_guard<std::mutex> guard(lock);
        read.insert(page);
      }
      --running;
      if (page == fail_at) return error_from_message("模型出错");
      return std::vector<OcrBox>{box("页" + std::to_string(page), 0, 0, 40)};
    };
  }
};

TEST(OcrPages, PagesSideBySideComeOutInPageOrder) {
  for (std::size_t at_once : {2u, 3u, 8u}) {
    SCOPED_TRACE("at once " + std::to_string(at_once));
    SideBySide r;
    r.pages = 5;
    std::vector<std::string> steps;
    std::vector<std::string> progress;
    const auto caller = std::this_thread::get_id();
    bool progress_elsewhere = false;
    PageJobScope scope({.page =
                            [&](std::size_t n, std::size_t total) {
                              steps.push_back(std::to_string(n) + "/" + std::to_string(total));
                            },
                        .stop_requested = {}});
    r.job = current_job();
    const OcrEngine engine;
    auto text = ocr_pages(
        pages(5), &engine,
        [&](std::size_t n, std::size_t total) {
          progress_elsewhere |= std::this_thread::get_id() != caller;
          progress.push_back(std::to_string(n) + "/" + std::to_string(total));
        },
        r.recogniser(), at_once);
    ASSERT_TRUE(text.ok()) << text.error().full();
    EXPECT_EQ(text->text, "页0\n页1\n页2\n页3\n页4\n");
    ASSERT_EQ(text->pages.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(text->pages[i].image.width, 100 + i);
      ASSERT_EQ(text->pages[i].boxes.size(), 1u);
      EXPECT_EQ(text->pages[i].boxes[0].text, "页" + std::to_string(i));
    }
    EXPECT_EQ(text->chars[3], (OcrCharRef{1, 1, 0, 0}));  // "页1" starts at character 3
    const std::vector<std::string> in_order = {"1/5", "2/5", "3/5", "4/5", "5/5"};
    EXPECT_EQ(steps, in_order);
    EXPECT_EQ(progress, in_order);
    EXPECT_FALSE(progress_elsewhere) << "progress is reported on the calling thread";
    EXPECT_FALSE(r.outside_job) << "every page is read inside the caller's job";
    EXPECT_GT(r.most.load(), 1) << "pages were read one at a time";
    EXPECT_LE(r.most.load(), static_cast<int>(std::min<std::size_t>(at_once, 5)));
  }
}

// A stop or a failing page hands out no further page, and the call returns
// only once the pages in flight are done (none is read after it).
TEST(OcrPages, PagesSideBySideStopAndFail) {
  const OcrEngine engine;
  {
    SCOPED_TRACE("stopped while page 3 is read");
    SideBySide r;
    r.pages = 6;
    bool stop = false;
    PageJobScope scope({.page = [&](std::size_t n, std::size_t) { stop = n == 3; },
                        .stop_requested = [&] { return stop; }});
    r.job = current_job();
    auto text = ocr_pages(pages(6), &engine, nullptr, r.recogniser(), 2);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().plain(), "已取消");
    EXPECT_EQ(r.running.load(), 0);
    EXPECT_EQ(r.read, (std::set<std::size_t>{0, 1, 2}));
  }
  {
    SCOPED_TRACE("page 2 fails");
    SideBySide r;
    r.pages = 6;
    r.fail_at = 1;
    auto text = ocr_pages(pages(6), &engine, nullptr, r.recogniser(), 2);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().full(), "模型出错");
    EXPECT_EQ(r.running.load(), 0);
    // Page 3 may have been handed out when page 1 came back; no later one.
    EXPECT_LE(*r.read.rbegin(), 2u);
  }
  {
    SCOPED_TRACE("a throw from the caller's progress while pages are read");
    SideBySide r;
    r.pages = 6;
    auto throwing = [](std::size_t n, std::size_t) {
      if (n == 2) throw std::runtime_error("progress failed");
    };
    EXPECT_THROW((void)ocr_pages(pages(6), &engine, throwing, r.recogniser(), 2),
                 std::runtime_error);
    // Page 1 was in flight when the throw left: it was waited for.
    EXPECT_EQ(r.running.load(), 0);
    EXPECT_EQ(r.read, (std::set<std::size_t>{0}));
  }
}

}  // namespace
}  // namespace ostrel
