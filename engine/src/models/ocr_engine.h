// The two OCR models as one engine: the text-detection session, the
// line-recognition session and the recognition model's class table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "models/onnx_runtime.h"

namespace ostrel {

class OcrEngine {
 public:
  OnnxSession det;
  OnnxSession rec;
  // Entry 0 is the CTC blank (""), then the pieces of the model's
  // "character" metadata cut at every "\n", then " ". Class i of the
  // recognition output is entry i.
  std::vector<std::string> chars;
  // Pages read so far. A holder that sees it change knows the sessions'
  // arenas hold a page's memory again (see give_back_ocr_memory).
  mutable uint64_t pages_read = 0;
};

inline constexpr const char* kDetModelFile = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr const char* kRecModelFile = "rec_logits.onnx";

// `dir` joined with `name` as bytes.
std::string join_model_path(const std::string& dir, const std::string& name);

// The class table for a "character" metadata value.
std::vector<std::string> class_table(const std::string& characters);

// The threads of one text-detection run.
int ocr_detection_threads();

// Both OCR models from `dir` (the `ppocr` folder of the models folder).
Result<OcrEngine> load_ocr_engine(const std::string& dir);

}  // namespace ostrel
