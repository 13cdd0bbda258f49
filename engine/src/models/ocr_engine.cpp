#include "models/ocr_engine.h"

#include <algorithm>
#include <utility>

#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr int kDetectionThreads = 2;

}  // namespace

std::string join_model_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<std::string> class_table(const std::string& characters) {
  std::vector<std::string> chars{""};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = characters.find('\n', start);
    if (end == std::string::npos) {
      chars.push_back(characters.substr(start));
      break;
    }
    chars.push_back(characters.substr(start, end - start));
    start = end + 1;
  }
  chars.push_back(" ");
  return chars;
}

// At most two threads a detection run: on an A4 page two took about as
// long as four (0.35 against 0.33 s) for a quarter less CPU, and one took
// twice as long. Pages take turns at detection, so its time is a page's
// latency but not the throughput of pages side by side. The map is the
// same bit for bit at any number of threads.
int ocr_detection_threads() {
  return std::min(ocr_page_threads(), kDetectionThreads);
}

Result<OcrEngine> load_ocr_engine(const std::string& dir) {
  OcrEngine engine;
  auto det = build_onnx_session(join_model_path(dir, kDetModelFile), ocr_detection_threads());
  if (!det.ok()) return std::move(det).error();
  engine.det = std::move(*det);
  // One thread a run: a page reads its boxes side by side (see
  // recognize_boxes), which costs less CPU than splitting each run.
  auto rec = build_onnx_session(join_model_path(dir, kRecModelFile), 1);
  if (!rec.ok()) return std::move(rec).error();
  engine.rec = std::move(*rec);
  auto characters = custom_metadata(engine.rec, "character");
  if (!characters.ok()) return std::move(characters).error();
  if (!*characters || !is_valid_utf8(**characters)) {
    return error_from_message("识别模型里没有字表");
  }
  engine.chars = class_table(**characters);
  return engine;
}

}  // namespace ostrel
