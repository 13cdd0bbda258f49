// Reading a page: `ocr_recognize` deskews it, finds the text boxes and reads
// every box with the recognition model, padded to the width of its batch of
// similar shape, decoded greedily (CTC), with the page position of each
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "image/rgb_image.h"
#include "models/ocr_detect.h"
#include "models/ocr_engine.h"

namespace ostrel {

struct OcrBox {
  std::string text;
  // Page x of the centre of each character of `text`; empty when unknown.
  std::vector<float> xs;
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
  float score = 0;  // mean probability of the emitted classes
  // Degrees the page was turned by (rotate_image) before the box was found:
  // its x and y are on that turned copy, not on the page as given. 0 for a
  // page read as it came.
  float skew = 0;
};

// The confident boxes of a page, in detection order. The sessions keep the
// memory the page needed for the next page. The pages of all engines share
// the process's OCR threads (ocr_session_threads): a page's deskew and its
// recognition each take half of them (ocr_page_threads), or as many as an
// OcrPageThreadsScope on the calling thread says, and wait, behind the
// steps that asked before, until they are free. The detections of all pages take turns, each on its
// session's threads beside the other pages' steps. A page reads its boxes
// side by side on its threads; they read alike for any number.
Result<std::vector<OcrBox>> ocr_recognize(const OcrEngine& engine, const RgbImage& image);
// The same for a page the caller lends: while the detection runs, a grey
// page (three equal channels) is held in a third of its memory (GreyHold).
// It is whole again when the call returns; nothing else reads it meanwhile.
Result<std::vector<OcrBox>> ocr_recognize_lent(const OcrEngine& engine, RgbImage& image);

// Pages read by ocr_recognize on this thread while the scope lives take
// `threads` of the OCR threads (0: ocr_page_threads()).
class OcrPageThreadsScope {
 public:
  explicit OcrPageThreadsScope(std::size_t threads);
  ~OcrPageThreadsScope();
  OcrPageThreadsScope(const OcrPageThreadsScope&) = delete;
  OcrPageThreadsScope& operator=(const OcrPageThreadsScope&) = delete;

 private:
  std::size_t previous_;
};

// How many pages of a document are read side by side, each with
// ocr_page_threads() threads: as many as the OCR threads hold, at least one.
std::size_t ocr_pages_at_once();

// Gives the free memory of the arena both sessions draw from back to the
// system. That arena is shared with the other engines' OCR sessions: what a
// page of theirs is using at the time stays. The next page maps and faults
// its memory in again (about twice a page's CPU when done after every
// page), so it is called once the engine has gone idle. The caller holds
// the engine alone: no page of it is being read; it waits while a step of
// another engine's page runs.
void give_back_ocr_memory(const OcrEngine& engine);

// ---- The steps, for tests and the benchmark --------------------------------

// Boxes are grouped eight at a time, and every crop of a group is padded to
// the group's widest. Read without that padding, a crop is seen otherwise
// and the model can read its last characters differently: on a scanned
// letter a mail address came out cut, and the rest of it was left unmasked.
inline constexpr std::size_t kRecBatch = 8;
inline constexpr std::size_t kRecHeight = 48;

// Box indices sorted by aspect ratio and cut into batches of kRecBatch.
std::vector<std::vector<std::size_t>> recognition_batches(const std::vector<PixelBox>& boxes);
// The width a box is read at (height 48).
std::size_t crop_width(const PixelBox& box);
// The tensor width of a batch whose widest crop is `widest`.
std::size_t batch_width(std::size_t widest);

// The index of the first largest of row[0..n), n ≥ 1, as the plain walk
// "k = j where row[j] > row[k]" finds it: a NaN at 0 keeps 0, other NaNs
// never win, the first of equal values wins.
std::size_t first_maximum(const float* row, std::size_t n);

// One decoded run of equal classes.
struct CtcPiece {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t chars = 0;
};
struct CtcResult {
  std::string text;
  std::vector<CtcPiece> pieces;
  float score = 0;
};
// Greedy decoding of T steps of C scores (logits) each.
CtcResult ctc_decode(const float* scores, std::size_t steps, std::size_t classes,
                     const std::vector<std::string>& chars);

// Page x of each character's centre for a box read at `read_width` columns
// of a tensor `tensor_width` wide with `steps` steps; empty when the pieces
// do not give one centre per character of `text`.
std::vector<float> character_centres(const CtcResult& decoded, std::size_t steps,
                                     std::size_t tensor_width, std::size_t read_width,
                                     const PixelBox& box);

// Whether a read box is kept: trimmed text not empty, score above 0.5.
bool keep_box(const OcrBox& box);

// The recognition stage over boxes of the (deskewed) page: up to `threads`
// boxes are read side by side (0: ocr_session_threads()), each in a run of
// its own at its batch's width; the boxes read alike for any number.
Result<std::vector<OcrBox>> recognize_boxes(const OcrEngine& engine, const RgbImage& page,
                                            const std::vector<PixelBox>& boxes,
                                            std::size_t threads = 0);

}  // namespace ostrel
