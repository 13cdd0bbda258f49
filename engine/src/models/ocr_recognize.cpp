#include "models/ocr_recognize.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/float_to_int.h"
#include "core/processors.h"
#include "image/grey_hold.h"
#include "image/resize.h"
#include "models/float_order.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

constexpr std::size_t kMaxCropWidth = 3200;
constexpr std::size_t kMinBatchWidth = 320;

float aspect(const PixelBox& b) {
  return static_cast<float>(b.x1 - b.x0) / static_cast<float>(std::max<uint32_t>(b.y1 - b.y0, 1));
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

constexpr std::size_t kMaximumBlock = 64;

// Whether a value of the block of kMaximumBlock beats `best`, NaNs never
// doing so: four lanes keep the largest value each has seen, starting
// below everything.
bool block_beats(const float* block, float best) {
  const float low = -std::numeric_limits<float>::infinity();
  Float4 m = {low, low, low, low};
  for (std::size_t i = 0; i < kMaximumBlock; i += 4) {
    Float4 v;
    std::memcpy(&v, block + i, sizeof v);
    const Int4 greater = v > m;
    m = std::bit_cast<Float4>((std::bit_cast<Int4>(v) & greater) |
                              (std::bit_cast<Int4>(m) & ~greater));
  }
  return m[0] > best || m[1] > best || m[2] > best || m[3] > best;
}

#if defined(__x86_64__)
// The same eight lanes wide: max(v, m) is v where v > m and m otherwise,
// a NaN v included, as the blend above.
__attribute__((target("avx2"))) bool block_beats_avx2(const float* block, float best) {
  __m256 m = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < kMaximumBlock; i += 8)
    m = _mm256_max_ps(_mm256_loadu_ps(block + i), m);
  return _mm256_movemask_ps(_mm256_cmp_ps(m, _mm256_set1_ps(best), _CMP_GT_OQ)) != 0;
}

#endif

}  // namespace

std::vector<std::vector<std::size_t>> recognition_batches(const std::vector<PixelBox>& boxes) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(aspect(boxes[a])) < total_order_key(aspect(boxes[b]));
  });
  std::vector<std::vector<std::size_t>> batches;
  for (std::size_t i = 0; i < order.size(); i += kRecBatch) {
    batches.emplace_back(
        order.begin() + static_cast<std::ptrdiff_t>(i),
        order.begin() + static_cast<std::ptrdiff_t>(std::min(i + kRecBatch, order.size())));
  }
  return batches;
}

std::size_t crop_width(const PixelBox& box) {
  const uint32_t w = saturate_to_u32(std::ceil(aspect(box) * static_cast<float>(kRecHeight)));
  return std::clamp<std::size_t>(w, 8, kMaxCropWidth);
}

std::size_t batch_width(std::size_t widest) {
  return std::max(widest, kMinBatchWidth);
}

// Blocks of 64 are reduced four or eight lanes wide, and only a block whose
// maximum beats the best so far is searched for where it lies.
std::size_t first_maximum(const float* row, std::size_t n) {
  std::size_t k = 0;
  float best = row[0];
  if (std::isnan(best)) return 0;
#if defined(__x86_64__)
  bool (*const beats_best)(const float*, float) = has_avx2() ? block_beats_avx2 : block_beats;
#else
  bool (*const beats_best)(const float*, float) = block_beats;
#endif
  std::size_t j = 1;
  for (; j + kMaximumBlock <= n; j += kMaximumBlock) {
    const bool beats = beats_best(row + j, best);
    if (!beats) continue;
    for (std::size_t i = j; i < j + kMaximumBlock; ++i) {
      if (row[i] > row[k]) k = i;
    }
    best = row[k];
  }
  for (; j < n; ++j) {
    if (row[j] > row[k]) k = j;
  }
  return k;
}

namespace {

bool is_latin_piece(std::string_view c) {
  return c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0])) != 0;
}

bool is_capital_piece(std::string_view c) {
  return c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z';
}

// The recognition model seldom emits the space between two Latin words
// (DavidLee, MateuszWrobel), but the steps show it: between the letters of
// a word it emits one every two to four steps, across a space a few more.
// Where the gap between two letters passes the line's usual gap between
// letters by two steps before a capital (by three before a small letter,
// whose widths vary more), a space goes in, in the middle of the gap. A
// line with fewer than three gaps between letters tells no usual gap.
void add_word_spaces(CtcResult& out, const std::vector<std::string_view>& emitted) {
  std::vector<std::size_t> gaps;
  for (std::size_t i = 1; i < out.pieces.size(); ++i) {
    if (is_latin_piece(emitted[i - 1]) && is_latin_piece(emitted[i]))
      gaps.push_back(out.pieces[i].start - out.pieces[i - 1].end);
  }
  if (gaps.size() < 3) return;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                   gaps.end());
  const std::size_t usual = gaps[gaps.size() / 2];
  std::string text;
  std::vector<CtcPiece> pieces;
  for (std::size_t i = 0; i < out.pieces.size(); ++i) {
    if (i > 0 && is_latin_piece(emitted[i - 1]) && is_latin_piece(emitted[i])) {
      const std::size_t gap = out.pieces[i].start - out.pieces[i - 1].end;
      const std::size_t wide = usual + (is_capital_piece(emitted[i]) ? 2 : 3);
      if (gap >= wide) {
        const std::size_t middle = (out.pieces[i - 1].end + out.pieces[i].start) / 2;
        text += ' ';
        pieces.push_back({middle, middle, 1});
      }
    }
    text += emitted[i];
    pieces.push_back(out.pieces[i]);
  }
  out.text = std::move(text);
  out.pieces = std::move(pieces);
}

}  // namespace

CtcResult ctc_decode(const float* scores, std::size_t steps, std::size_t classes,
                     const std::vector<std::string>& chars) {
  CtcResult out;
  std::vector<std::string_view> emitted;  // each piece's text
  if (classes == 0) return out;
  std::size_t previous = 0;
  float total = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* row = scores + t * classes;
    const std::size_t k = first_maximum(row, classes);
    if (k == 0) {
      previous = 0;
    } else if (k == previous) {
      if (!out.pieces.empty()) out.pieces.back().end = t;
    } else {
      if (k < chars.size()) {
        // The softmax of the step, needed only where a character is
        // emitted (most steps are blanks or repeats).
        float sum = 0;
        for (std::size_t j = 0; j < classes; ++j) sum += std::exp(row[j] - row[k]);
        out.text += chars[k];
        total += 1.0f / sum;
        emitted.push_back(chars[k]);
        out.pieces.push_back({t, t, count_chars(chars[k])});
      }
      previous = k;
    }
  }
  out.score = emitted.empty() ? 0.0f : total / static_cast<float>(emitted.size());
  add_word_spaces(out, emitted);
  return out;
}

std::vector<float> character_centres(const CtcResult& decoded, std::size_t steps,
                                     std::size_t tensor_width, std::size_t read_width,
                                     const PixelBox& box) {
  std::vector<float> xs;
  if (steps == 0 || read_width == 0) return xs;
  const float lo = static_cast<float>(box.x0);
  const float hi = static_cast<float>(box.x1);
  const float box_width = static_cast<float>(box.x1 - box.x0);
  for (const CtcPiece& piece : decoded.pieces) {
    const float step = static_cast<float>(piece.start + piece.end) * 0.5f + 0.5f;
    float c = step * static_cast<float>(tensor_width) / static_cast<float>(steps) * box_width /
                  static_cast<float>(read_width) +
              lo;
    c = std::clamp(c, lo, hi);
    for (std::size_t i = 0; i < piece.chars; ++i) xs.push_back(c);
  }
  if (xs.size() != count_chars(decoded.text)) xs.clear();
  return xs;
}

bool keep_box(const OcrBox& box) {
  return !trim_whitespace(box.text).empty() && box.score > 0.5f;
}

namespace {

// The input of one box: its crop resized to the recognition height and
// `read_width` columns, padded with zeros to `tensor_width` columns.
std::vector<float> line_tensor(const RgbImage& page, const PixelBox& b, std::size_t read_width,
                               std::size_t tensor_width) {
  // (v / 255 − 0.5) · 2 per byte value, looked up instead of worked out per
  // pixel.
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = (static_cast<float>(v) / 255.0f - 0.5f) * 2.0f;
    return t;
  }();
  const std::size_t plane = kRecHeight * tensor_width;
  std::vector<float> tensor(3 * plane, 0.0f);
  const std::size_t x = std::min<std::size_t>(b.x0, page.width);
  const std::size_t y = std::min<std::size_t>(b.y0, page.height);
  const std::size_t w = std::min<std::size_t>(b.x1 - b.x0, page.width - x);
  const std::size_t h = std::min<std::size_t>(b.y1 - b.y0, page.height - y);
  const RgbImage crop = resize_region(page, x, y, w, h, read_width, kRecHeight);
  for (std::size_t row = 0; row < kRecHeight; ++row) {
    const uint8_t* p = crop.at(0, row);
    float* bp = tensor.data() + row * tensor_width;
    float* gp = bp + plane;
    float* rp = gp + plane;
    for (std::size_t col = 0; col < crop.width; ++col, p += 3) {
      bp[col] = table[p[2]];
      gp[col] = table[p[1]];
      rp[col] = table[p[0]];
    }
  }
  return tensor;
}

// One box to read: its index, the width its crop is read at and the width
// of its batch's tensor.
struct LineToRead {
  std::size_t box = 0;
  std::size_t read_width = 0;
  std::size_t tensor_width = 0;
};

}  // namespace

Result<std::vector<OcrBox>> recognize_boxes(const OcrEngine& engine, const RgbImage& page,
                                            const std::vector<PixelBox>& boxes,
                                            std::size_t threads) {
  if (threads == 0) threads = static_cast<std::size_t>(ocr_session_threads());
  // Each box is read in a run of its own, padded to the width of its
  // batch: a box reads the same alone as beside the others of its batch at
  // that width, for about a quarter less CPU than the batch run (whose
  // activations outgrow the caches), and a run holds one box's memory.
  std::vector<LineToRead> lines;
  lines.reserve(boxes.size());
  for (const std::vector<std::size_t>& batch : recognition_batches(boxes)) {
    std::size_t widest = 0;
    for (std::size_t i : batch) widest = std::max(widest, crop_width(boxes[i]));
    for (std::size_t i : batch) lines.push_back({i, crop_width(boxes[i]), batch_width(widest)});
  }
  std::vector<std::optional<OcrBox>> read(boxes.size());
  // Each thread takes the next box, makes its crop and reads it with a run
  // of one thread: whole runs side by side need no hand-overs between
  // threads inside a run, which cost about a third more CPU at eight.
  std::atomic<std::size_t> next_line{0};
  std::mutex failure_lock;
  std::optional<Error> failure;
  auto failed = [&] {
    std::lock_guard<std::mutex> guard(failure_lock);
    return failure.has_value();
  };
  auto fail = [&](Error why) {
    std::lock_guard<std::mutex> guard(failure_lock);
    if (!failure) failure = std::move(why);
  };
  auto work = [&] {
    for (;;) {
      const std::size_t n = next_line.fetch_add(1);
      if (n >= lines.size() || failed()) return;
      const LineToRead& line = lines[n];
      const PixelBox& b = boxes[line.box];
      const std::vector<float> tensor = line_tensor(page, b, line.read_width, line.tensor_width);
      TensorInput x;
      x.name = "x";
      x.data = tensor.data();
      x.bytes = tensor.size() * sizeof(float);
      x.shape = {1, 3, static_cast<int64_t>(kRecHeight), static_cast<int64_t>(line.tensor_width)};
      auto out = run_session(engine.rec, {x});
      if (!out.ok()) return fail(std::move(out).error());
      const std::vector<int64_t>& shape = out->shape;
      if (!out->is_float() || shape.size() != 3 || shape[0] != 1 || shape[1] < 0 || shape[2] < 0 ||
          out->count != static_cast<std::size_t>(shape[1]) * static_cast<std::size_t>(shape[2])) {
        return fail(error_from_message("文字识别模型的输出不对：" + out->shape_text()));
      }
      const auto steps = static_cast<std::size_t>(shape[1]);
      const auto classes = static_cast<std::size_t>(shape[2]);
      CtcResult decoded = ctc_decode(out->floats(), steps, classes, engine.chars);
      OcrBox box;
      box.xs = character_centres(decoded, steps, line.tensor_width, line.read_width, b);
      box.text = std::move(decoded.text);
      box.score = decoded.score;
      box.x0 = b.x0;
      box.y0 = b.y0;
      box.x1 = b.x1;
      box.y1 = b.y1;
      read[line.box] = std::move(box);
    }
  };
  // The edge of every thread that reads boxes, the caller's included: a
  // throw becomes the call's error.
  auto guarded_work = [&] {
    try {
      work();
    } catch (const std::exception& e) {
      fail(error_from_message(std::string("文字识别失败：") + e.what()));
    } catch (...) {
      fail(error_from_message("文字识别失败"));
    }
  };
  const std::size_t helpers = std::min(threads, lines.size()) - (lines.empty() ? 0 : 1);
  std::vector<std::thread> others;
  others.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      others.emplace_back(guarded_work);
    } catch (const std::system_error&) {
      break;  // no thread to spare: the ones started read the rest
    }
  }
  guarded_work();
  for (std::thread& t : others) t.join();
  if (failure) return std::move(*failure);
  std::vector<OcrBox> result;
  for (auto& box : read) {
    if (box && keep_box(*box)) result.push_back(std::move(*box));
  }
  return result;
}

namespace {

// The OCR threads of the process, handed out to the steps of pages in the
// order they ask: a step waits until the steps before it have what they
// asked for and enough are free, so the deskews and recognitions of all
// engines and documents together never run on more threads than there are.
// A page takes half of them (ocr_page_threads), alone or beside another
// page of its document (two at once, as each page in flight holds memory
// of its own). The detection, one page at a time, runs beside them on its
// session's threads (see ocr_recognize).
class OcrThreads {
 public:
  std::size_t take(std::size_t want) {
    std::unique_lock<std::mutex> lock(lock_);
    want = std::clamp<std::size_t>(want, 1, total_);
    const uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && free_ >= want; });
    free_ -= want;
    ++serving_;
    changed_.notify_all();
    return want;
  }
  void give(std::size_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    free_ += n;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  const std::size_t total_ = static_cast<std::size_t>(ocr_session_threads());
  std::size_t free_ = total_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};

OcrThreads& ocr_threads() {
  static OcrThreads threads;
  return threads;
}

// Threads taken for as long as the holder lives.
class HeldThreads {
 public:
  explicit HeldThreads(std::size_t want) : count_(ocr_threads().take(want)) {}
  ~HeldThreads() { ocr_threads().give(count_); }
  HeldThreads(const HeldThreads&) = delete;
  HeldThreads& operator=(const HeldThreads&) = delete;
  std::size_t count() const { return count_; }

 private:
  std::size_t count_;
};

thread_local std::size_t t_page_threads = 0;

// Probes of the smallest shapes the pages give: a 32 × 32 detection input
// and one line at the narrowest batch width. Only memory is at stake: a
// session that fails the probe keeps its arena, and the page's result
// stands.
void give_back_detection_memory(const OcrEngine& engine) {
  if (!engine.det) return;
  const std::vector<float> data(3 * 32 * 32, 0.0f);
  TensorInput x;
  x.name = "x";
  x.data = data.data();
  x.bytes = data.size() * sizeof(float);
  x.shape = {1, 3, 32, 32};
  (void)give_back_session_memory(engine.det, {x});
}

void give_back_recognition_memory(const OcrEngine& engine) {
  if (!engine.rec) return;
  const std::vector<float> data(3 * kRecHeight * kMinBatchWidth, 0.0f);
  TensorInput x;
  x.name = "x";
  x.data = data.data();
  x.bytes = data.size() * sizeof(float);
  x.shape = {1, 3, static_cast<int64_t>(kRecHeight), static_cast<int64_t>(kMinBatchWidth)};
  (void)give_back_session_memory(engine.rec, {x});
}

}  // namespace

void give_back_ocr_memory(const OcrEngine& engine) {
  // With every OCR thread held, no page of any engine holds regions of the
  // arena.
  HeldThreads all(static_cast<std::size_t>(ocr_session_threads()));
  give_back_detection_memory(engine);
  give_back_recognition_memory(engine);
}

OcrPageThreadsScope::OcrPageThreadsScope(std::size_t threads)
    : previous_(std::exchange(t_page_threads, threads)) {}

OcrPageThreadsScope::~OcrPageThreadsScope() {
  t_page_threads = previous_;
}

std::size_t ocr_pages_at_once() {
  // At most two: each page in flight holds memory of its own.
  return std::clamp<std::size_t>(static_cast<std::size_t>(ocr_session_threads()) /
                                     static_cast<std::size_t>(ocr_page_threads()),
                                 1, 2);
}

namespace {

// `lent`, when given, is `image`, which the page's reading may hold in less
// memory while its detection runs.
Result<std::vector<OcrBox>> read_page(const OcrEngine& engine, const RgbImage& image,
                                      RgbImage* lent) {
  // Half of the OCR threads, also for a page read alone: its lines read
  // on every processor cost about a tenth more CPU a page than on half of
  // them (the runs side by side share caches and, on machines whose
  // processors are hardware threads, cores), for about a tenth less time.
  // Two pages at once still keep every processor busy.
  const std::size_t want =
      t_page_threads ? t_page_threads : static_cast<std::size_t>(ocr_page_threads());
  {
    static std::mutex count_lock;  // pages of one document are read side by side
    std::lock_guard<std::mutex> guard(count_lock);
    ++engine.pages_read;
  }
  std::optional<RgbImage> rotated;
  float angle = 0;
  {
    const HeldThreads held(want);
    angle = estimate_skew(image, held.count());
    if (std::abs(angle) >= 0.15f) rotated = rotate_image(image, angle, held.count());
  }
  const RgbImage& page = rotated ? *rotated : image;
  // No give-back between the two sessions: they draw from one arena (see
  // build_onnx_session), so the recognition's runs reuse what the
  // detection's freed, and a give-back would only make the next page fault
  // it in again (about a third more CPU per page on a mix of sizes).
  Result<std::vector<PixelBox>> boxes = std::vector<PixelBox>{};
  {
    // One detection at a time in the process: its run holds about 210 MB
    // of the arena for an A4 page. Pages side by side take turns here. A
    // detection holds none of the OCR threads: it runs on its session's
    // (at most two) beside the deskew or recognition of other pages, so
    // that their steps keep the cores busy while it runs. A page that held
    // its threads through its detection left all but two of them idle.
    static std::mutex detection_lane;
    std::lock_guard<std::mutex> lane(detection_lane);
    DetectionInput input = detection_input(page, static_cast<std::size_t>(ocr_detection_threads()));
    // The run is the page's peak; a grey page the reading owns or was lent
    // waits for the recognition in a third of its memory.
    std::optional<GreyHold> hold_image;
    std::optional<GreyHold> hold_rotated;
    if (lent) hold_image.emplace(*lent);
    if (rotated) hold_rotated.emplace(*rotated);
    boxes = run_detection(engine, input);
  }
  if (!boxes.ok()) return std::move(boxes).error();
  const std::vector<PixelBox> split = split_wide_boxes(page, *boxes);
  const HeldThreads held(want);
  auto read = recognize_boxes(engine, page, split, held.count());
  if (read.ok() && rotated) {
    for (OcrBox& box : *read) box.skew = angle;
  }
  return read;
}

}  // namespace

Result<std::vector<OcrBox>> ocr_recognize(const OcrEngine& engine, const RgbImage& image) {
  return read_page(engine, image, nullptr);
}

Result<std::vector<OcrBox>> ocr_recognize_lent(const OcrEngine& engine, RgbImage& image) {
  return read_page(engine, image, &image);
}

}  // namespace ostrel
