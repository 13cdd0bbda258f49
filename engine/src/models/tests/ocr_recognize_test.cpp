// Whole pages through ocr_recognize: the tiny committed models for the
// pipeline's own decisions, the real models (scripts/setup) for reading
// Chinese text. Without the real models these tests fail.
#include "models/ocr_recognize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/job_control.h"
#include "models/ocr_engine.h"
#include "models/ocr_pages.h"
#include "test_images.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::canvas;
using testing::fill;

const std::string kData = OSTREL_TEST_DATA;

OcrEngine tiny_engine(const std::string& det = "tiny_det.onnx",
                      const std::string& rec = "tiny_rec.onnx") {
  OcrEngine engine;
  engine.det = build_onnx_session(kData + "/" + det).value();
  engine.rec = build_onnx_session(kData + "/" + rec).value();
  engine.chars = {"", "a", "b", " "};
  return engine;
}

TEST(OcrRecognizeTiny, BlackBlocksReadAsBoxesInDetectionOrder) {
  const OcrEngine engine = tiny_engine();
  RgbImage page = canvas(640, 400);
  // Nine blocks in three rows; the tiny model reads each as "a".
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 3; ++col) {
      fill(page, 40 + col * 200, 40 + row * 120, 40 + col * 200 + 60 + col * 40,
           40 + row * 120 + 30);
    }
  }
  auto boxes = ocr_recognize(engine, page);
  ASSERT_TRUE(boxes.ok()) << boxes.error().full();
  ASSERT_EQ(boxes->size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    const OcrBox& b = (*boxes)[i];
    EXPECT_EQ(b.text, "a");
    EXPECT_GT(b.score, 0.9f);
    ASSERT_EQ(b.xs.size(), 1u);
    EXPECT_GE(b.xs[0], static_cast<float>(b.x0));
    EXPECT_LE(b.xs[0], static_cast<float>(b.x1));
    // The box holds its block with a margin.
    const std::size_t row = i / 3, col = i % 3;
    EXPECT_LE(b.x0, 40 + col * 200);
    EXPECT_GE(b.x1, 40 + col * 200 + 60 + col * 40);
    EXPECT_LE(b.y0, 40 + row * 120);
    EXPECT_GE(b.y1, 40 + row * 120 + 30);
  }

  auto empty = ocr_recognize(engine, canvas(100, 50));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(OcrRecognizeTiny, ModelsOfTheWrongShapeAreErrors) {
  RgbImage page = canvas(200, 100);
  fill(page, 20, 30, 150, 60);
  // A detector whose map is a quarter of the input.
  auto det = ocr_recognize(tiny_engine("tiny_det_halved.onnx"), page);
  ASSERT_FALSE(det.ok());
  EXPECT_EQ(det.error().full(), "文字检测模型的输出不对：[1, 1, 48, 96]");
  // The detector as recogniser: a 4-D output.
  auto rec = ocr_recognize(tiny_engine("tiny_det.onnx", "tiny_det.onnx"), page);
  ASSERT_FALSE(rec.ok());
  EXPECT_EQ(rec.error().full(), "文字识别模型的输出不对：[1, 1, 48, 320]");
}

// Once the sessions' memory went back, the next page must find them as they
// were.
TEST(OcrRecognizeTiny, PagesReadAlikeAfterTheMemoryWentBack) {
  const OcrEngine engine = tiny_engine();
  RgbImage page = canvas(640, 200);
  fill(page, 40, 40, 200, 70);
  fill(page, 300, 120, 380, 150);
  auto first = ocr_recognize(engine, page);
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_EQ(first->size(), 2u);

  for (int again = 0; again < 2; ++again) {
    give_back_ocr_memory(engine);
    auto next = ocr_recognize(engine, page);
    ASSERT_TRUE(next.ok()) << next.error().full();
    ASSERT_EQ(next->size(), first->size());
    for (std::size_t i = 0; i < first->size(); ++i) {
      EXPECT_EQ((*next)[i].text, (*first)[i].text);
      EXPECT_EQ((*next)[i].score, (*first)[i].score);
      EXPECT_EQ((*next)[i].x0, (*first)[i].x0);
      EXPECT_EQ((*next)[i].y1, (*first)[i].y1);
      EXPECT_EQ((*next)[i].xs, (*first)[i].xs);
    }
  }
}

// ---- Real models ------------------------------------------------------------

const OcrEngine& real_engine() {
  static const Result<OcrEngine> engine =
      load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
  if (!engine.ok()) {
    ADD_FAILURE() << "the OCR models are missing (run scripts/setup): " << engine.error().full();
    std::abort();
  }
  return *engine;
}

const std::string kLine = "甲方：北京星河科技有限公司";

TEST(OcrRecognizeReal, ReadsALineOfChinese) {
  const RgbImage line = testing::read_png(kData + "/line.png");
  ASSERT_GT(line.width, 0u);
  auto boxes = ocr_recognize(real_engine(), line);
  ASSERT_TRUE(boxes.ok()) << boxes.error().full();
  ASSERT_EQ(boxes->size(), 1u);
  const OcrBox& b = boxes->front();
  EXPECT_EQ(b.text, kLine);
  EXPECT_GT(b.score, 0.9f);
  ASSERT_EQ(b.xs.size(), 13u);
  for (std::size_t i = 1; i < b.xs.size(); ++i) EXPECT_GT(b.xs[i], b.xs[i - 1]);
}

// Two lines with Latin names after a Chinese label (rendered from text by
// LibreOffice): the model drops the blank between the names' words, the
// gap between the letters keeps it.
TEST(OcrRecognizeReal, KeepsTheBlankBetweenTheWordsOfLatinNames) {
  const RgbImage page = testing::read_png(kData + "/latin_names.png");
  ASSERT_GT(page.width, 0u);
  auto boxes = ocr_recognize(real_engine(), page);
  ASSERT_TRUE(boxes.ok()) << boxes.error().full();
  ASSERT_EQ(boxes->size(), 2u);
  EXPECT_NE((*boxes)[0].text.find("David Lee"), std::string::npos) << (*boxes)[0].text;
  EXPECT_NE((*boxes)[1].text.find("Mateusz Wr"), std::string::npos) << (*boxes)[1].text;
  for (const OcrBox& b : *boxes) {
    EXPECT_EQ(b.xs.size(), count_chars(b.text)) << b.text;
  }
}

TEST(OcrRecognizeReal, DeskewsATiltedLine) {
  const RgbImage line = testing::read_png(kData + "/line.png");
  ASSERT_GT(line.width, 0u);
  const RgbImage page = rotate_image(testing::pasted(line, 800, 320, 115, 114), -3.0f);
  // The strokes of the glyphs pull the estimate a little (2.86 here); bars
  // without glyphs come within 0.02 (ocr_steps_test).
  EXPECT_NEAR(estimate_skew(page), 3.0f, 0.15f);
  auto boxes = ocr_recognize(real_engine(), page);
  ASSERT_TRUE(boxes.ok()) << boxes.error().full();
  ASSERT_EQ(boxes->size(), 1u);
  EXPECT_EQ(boxes->front().text, kLine);
}

TEST(OcrRecognizeReal, APageReadsAsTwoParagraphsWithoutItsPageNumber) {
  std::vector<RgbImage> pages;
  pages.push_back(testing::read_png(kData + "/two_paragraphs.png"));
  ASSERT_GT(pages.front().width, 0u);
  auto text = ocr_pages(std::move(pages), &real_engine(), nullptr);
  ASSERT_TRUE(text.ok()) << text.error().full();
  std::vector<std::string> paragraphs;
  for (std::size_t start = 0, end; start < text->text.size(); start = end + 1) {
    end = text->text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every paragraph ends in a line break";
    paragraphs.push_back(text->text.substr(start, end - start));
  }
  ASSERT_EQ(paragraphs.size(), 2u) << text->text;
  EXPECT_TRUE(paragraphs[0].starts_with("甲方北京星河科技")) << text->text;
  EXPECT_TRUE(paragraphs[0].ends_with("签订本合同。")) << text->text;
  EXPECT_TRUE(paragraphs[1].starts_with("双方应当遵守")) << text->text;
  EXPECT_TRUE(paragraphs[1].ends_with("解除。")) << text->text;
  EXPECT_EQ(text->text.find("页"), std::string::npos) << text->text;
  EXPECT_EQ(text->pages.front().boxes.size(), 5u);  // the page number is read, then dropped
}

TEST(OcrRecognizeReal, ABlankPageIsNothingRecognised) {
  std::vector<RgbImage> pages;
  pages.push_back(testing::canvas(600, 400));
  auto text = ocr_pages(std::move(pages), &real_engine(), nullptr);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().full(), "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜");
}

// The OCR sessions of all engines draw from one arena, and a page's
// tensors take memory another page of another shape freed. Two engines
// asked for pages of two shapes at once, in opposite orders (their pages
// take turns), must read each page as one engine reads it alone.
TEST(OcrRecognizeReal, EnginesSharingTheirMemoryReadAtOnceAsAlone) {
  auto other = load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
  ASSERT_TRUE(other.ok()) << other.error().full();
  const RgbImage line = testing::read_png(kData + "/line.png");
  const RgbImage paragraphs = testing::read_png(kData + "/two_paragraphs.png");
  ASSERT_GT(line.width, 0u);
  ASSERT_GT(paragraphs.width, 0u);
  const std::vector<RgbImage> pages = {paragraphs, testing::pasted(line, 620, 900, 20, 400)};
  std::vector<std::vector<OcrBox>> alone;
  for (const RgbImage& page : pages) {
    auto boxes = ocr_recognize(real_engine(), page);
    ASSERT_TRUE(boxes.ok()) << boxes.error().full();
    ASSERT_FALSE(boxes->empty());
    alone.push_back(std::move(*boxes));
  }
  auto same = [](const std::vector<OcrBox>& a, const std::vector<OcrBox>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].text != b[i].text || a[i].score != b[i].score || a[i].xs != b[i].xs ||
          a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1) {
        return false;
      }
    }
    return true;
  };
  // Page indices read differently from alone, per engine.
  std::vector<std::size_t> wrong[2];
  auto read = [&](const OcrEngine& engine, int who) {
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const std::size_t i = who == 0 ? k : pages.size() - 1 - k;
      auto boxes = ocr_recognize(engine, pages[i]);
      if (!boxes.ok() || !same(*boxes, alone[i])) wrong[who].push_back(i);
    }
  };
  std::thread first(read, std::cref(real_engine()), 0);
  std::thread second(read, std::cref(*other), 1);
  first.join();
  second.join();
  EXPECT_TRUE(wrong[0].empty()) << wrong[0].size() << " pages read differently";
  EXPECT_TRUE(wrong[1].empty()) << wrong[1].size() << " pages read differently";
}

// A document's pages read side by side, each on its share of the OCR
// threads, give what reading them one at a time gives, in page order; a
// stop while pages are in flight ends the read once they are done.
TEST(OcrRecognizeReal, PagesSideBySideReadAsOneAtATime) {
  const RgbImage line = testing::read_png(kData + "/line.png");
  const RgbImage paragraphs = testing::read_png(kData + "/two_paragraphs.png");
  ASSERT_GT(line.width, 0u);
  ASSERT_GT(paragraphs.width, 0u);
  const std::vector<RgbImage> document = {paragraphs, testing::pasted(line, 620, 300, 20, 100),
                                          line, paragraphs};
  auto alone = ocr_pages(document, &real_engine(), nullptr, ocr_recognize, 1);
  ASSERT_TRUE(alone.ok()) << alone.error().full();
  auto side_by_side = ocr_pages(document, &real_engine(), nullptr, ocr_recognize, 3);
  ASSERT_TRUE(side_by_side.ok()) << side_by_side.error().full();
  EXPECT_EQ(side_by_side->text, alone->text);
  EXPECT_EQ(side_by_side->chars, alone->chars);
  ASSERT_EQ(side_by_side->pages.size(), document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    EXPECT_EQ(side_by_side->pages[i].image.width, document[i].width);
    ASSERT_EQ(side_by_side->pages[i].boxes.size(), alone->pages[i].boxes.size()) << "page " << i;
    for (std::size_t b = 0; b < alone->pages[i].boxes.size(); ++b) {
      EXPECT_EQ(side_by_side->pages[i].boxes[b].text, alone->pages[i].boxes[b].text);
      EXPECT_EQ(side_by_side->pages[i].boxes[b].xs, alone->pages[i].boxes[b].xs);
    }
  }
  // Pages 2 and 3 hold the line, page 4 the paragraphs again.
  const std::size_t first_line = alone->text.find(kLine);
  ASSERT_NE(first_line, std::string::npos) << alone->text;
  EXPECT_NE(alone->text.find(kLine, first_line + kLine.size()), std::string::npos) << alone->text;
  EXPECT_TRUE(alone->text.ends_with("解除。\n")) << alone->text;

  bool stop = false;
  std::size_t pages_begun = 0;
  PageJobScope scope({.page =
                          [&](std::size_t n, std::size_t) {
                            pages_begun = n;
                            stop = n == 2;
                          },
                      .stop_requested = [&] { return stop; }});
  auto stopped = ocr_pages(document, &real_engine(), nullptr, ocr_recognize, 2);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().plain(), "已取消");
  EXPECT_EQ(pages_begun, 2u);
}

}  // namespace
}  // namespace ostrel
