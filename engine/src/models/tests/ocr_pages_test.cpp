// OCR of a document's pages with a stand-in recogniser: progress, blank
// pages, the source of every character, and the errors.
#include "models/ocr_pages.h"

#include <gtest/gtest.h>

#include <string>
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

struct Recorder {
  std::vector<std::string> events;
  std::vector<std::vector<OcrBox>> boxes_per_page;

  OcrProgress progress() {
    return [this](std::size_t page, std::size_t count) {
      events.push_back("progress " + std::to_string(page) + "/" + std::to_string(count));
    };
  }
  PageRecogniser recogniser() {
    return [this](const OcrEngine&, const RgbImage& image) -> Result<std::vector<OcrBox>> {
      const std::size_t page = image.width - 100;
      events.push_back("read " + std::to_string(page));
      if (page >= boxes_per_page.size()) return error_from_message("模型出错");
      return boxes_per_page[page];
    };
  }
};

// A caller that asks the job to stop gets no further page read, and the
// pages' job reports come before each page like the progress.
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
  auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser());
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
  auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser());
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
    auto text = ocr_pages(pages(3), &engine, r.progress(), r.recogniser());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().full(), "模型出错");
    EXPECT_EQ(r.events.back(), "read 1");
  }
}

}  // namespace
}  // namespace ostrel
