// A scanned form lies a little askew, as real scans do, and is read, searched
// and blacked out as a user's file is: the real OCR, the real detection and
// the black-out. Every stroke of the found values must end up under black,
// and the labels beside them must stay readable. The form comes in three
// pictures drawn at the same places (scripts/make_ocr_fixtures): the whole
// form, its values alone and the rest alone, so the test knows whose every
// pixel is.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "document/document_pages.h"
#include "formats/load.h"
#include "image/decode_image.h"
#include "models/ner_model.h"
#include "models/ocr_engine.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

const std::vector<std::string> kValues = {
    "阿依古丽·买买提",    "13812345678", "北京华拓数据服务有限公司",
    "110101199003074512", "王小明",      "13987654321"};

cv::Mat read_grey(const std::string& name) {
  return cv::imread(std::string(OSTREL_TEST_DATA) + "/" + name, cv::IMREAD_GRAYSCALE);
}

// Turned by `degrees` about the centre (counter-clockwise for positive
// angles), white where nothing of the picture comes.
cv::Mat turned(const cv::Mat& picture, double degrees) {
  if (degrees == 0) return picture.clone();
  const cv::Point2f centre(static_cast<float>(picture.cols) / 2,
                           static_cast<float>(picture.rows) / 2);
  cv::Mat out;
  cv::warpAffine(picture, out, cv::getRotationMatrix2D(centre, degrees, 1.0), picture.size(),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

// The pixels that carry any ink of a picture, grown by `grow` pixels.
cv::Mat ink_of(const cv::Mat& grey, int grow) {
  cv::Mat mask = grey < 200;
  if (grow > 0) {
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, {2 * grow + 1, 2 * grow + 1}));
  }
  return mask;
}

Engine& detection_engine() {
  static Engine engine = [] {
    auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
    EXPECT_TRUE(model.ok()) << model.error().full();
    return new_engine(model.ok() ? std::move(*model) : nullptr);
  }();
  return engine;
}

OcrEngine& ocr_engine() {
  static Result<OcrEngine> engine = load_ocr_engine(std::string(OSTREL_MODELS_DIR) + "/ppocr");
  if (!engine.ok()) {
    ADD_FAILURE() << "the OCR models are missing (run scripts/setup): " << engine.error().full();
    std::abort();
  }
  return *engine;
}

struct Turn {
  double degrees;
};

class TurnedScanBlackout : public ::testing::TestWithParam<Turn> {};

TEST_P(TurnedScanBlackout, EveryStrokeOfTheValuesIsBlackAndTheLabelsStayReadable) {
  const double degrees = GetParam().degrees;
  const cv::Mat page = read_grey("form_page.png");
  const cv::Mat values = read_grey("form_values.png");
  const cv::Mat labels = read_grey("form_labels.png");
  ASSERT_FALSE(page.empty());
  ASSERT_EQ(values.size(), page.size());
  ASSERT_EQ(labels.size(), page.size());

  const cv::Mat scan = turned(page, degrees);
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", scan, png));
  auto doc =
      load_document_bytes("form.png", std::string(png.begin(), png.end()), &ocr_engine(), {});
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  auto spans = detect_with_layout(detection_engine(), doc->text);
  ASSERT_TRUE(spans.ok()) << spans.error().full();

  // Every value is found whole, as the black-out's input should be.
  const std::u32string text = chars_from_utf8(doc->text);
  for (const std::string& value : kValues) {
    const std::u32string v = chars_from_utf8(value);
    const std::size_t at = text.find(v);
    ASSERT_NE(at, std::u32string::npos) << value << " not read from\n" << doc->text;
    bool covered = false;
    for (const Span& s : *spans) covered = covered || (s.start <= at && s.end >= at + v.size());
    EXPECT_TRUE(covered) << value << " not found in\n" << doc->text;
  }

  auto file = export_blackout_spans(*doc, *spans);
  ASSERT_TRUE(file.ok()) << file.error().full();
  ASSERT_EQ(file->ext, "png");
  auto copy = decode_image(file->bytes);
  ASSERT_TRUE(copy.ok()) << copy.error().full();
  ASSERT_EQ(copy->width, static_cast<std::size_t>(page.cols));
  ASSERT_EQ(copy->height, static_cast<std::size_t>(page.rows));
  auto painted = [&](int x, int y) {
    const uint8_t* p = copy->at(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };

  // Every value pixel, and the paper 2 pixels around it, is black; around
  // the labels and the sentence the paper stays as it was.
  const cv::Mat hidden = ink_of(turned(values, degrees), 2);
  const cv::Mat shown = ink_of(turned(labels, degrees), 2);
  std::size_t value_pixels = 0;
  std::size_t value_left = 0;
  std::size_t paper = 0;
  std::size_t paper_covered = 0;
  cv::Point first_left(-1, -1);
  for (int y = 0; y < page.rows; ++y) {
    for (int x = 0; x < page.cols; ++x) {
      if (hidden.at<uint8_t>(y, x)) {
        ++value_pixels;
        if (!painted(x, y) && value_left++ == 0) first_left = {x, y};
      } else if (shown.at<uint8_t>(y, x) && scan.at<uint8_t>(y, x) >= 128) {
        ++paper;
        if (painted(x, y)) ++paper_covered;
      }
    }
  }
  ASSERT_GT(value_pixels, 20000u);
  EXPECT_EQ(value_left, 0u) << "of " << value_pixels << " value pixels, first at " << first_left;
  // The labels' colons sit within the margin of the values beside them;
  // the words stay in the open.
  ASSERT_GT(paper, 20000u);
  EXPECT_LT(static_cast<double>(paper_covered), 0.02 * static_cast<double>(paper))
      << paper_covered << " of " << paper << " pixels around the labels under black";
}

INSTANTIATE_TEST_SUITE_P(Angles, TurnedScanBlackout,
                         ::testing::Values(Turn{0}, Turn{0.7}, Turn{1.5}, Turn{-1}),
                         [](const ::testing::TestParamInfo<Turn>& info) {
                           const int tenths = static_cast<int>(info.param.degrees * 10);
                           return (tenths < 0 ? "minus_" : "plus_") +
                                  std::to_string(tenths < 0 ? -tenths : tenths) + "_tenths";
                         });

}  // namespace
}  // namespace ostrel
