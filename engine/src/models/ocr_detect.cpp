#include "models/ocr_detect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/allocator_policy.h"
#include "core/float_to_int.h"
#include "image/parallel_rows.h"
#include "image/resize.h"
#include "models/onnx_runtime.h"

namespace ostrel {
namespace {

constexpr float kDegree = 0.017453292f;
constexpr float kMaskThreshold = 0.3f;

// Integer luma of the split step.
inline int split_luma(const uint8_t* p) {
  return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

}  // namespace

namespace {

// The dark pixels of a page (the channels summing below 384), row by row:
// the columns of each row in order. For pages of at most 65,536 columns
// (the deskew reduces a page to 1000).
struct DarkRows {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<uint32_t> row_start;  // height + 1 offsets into columns
  std::vector<uint16_t> columns;
};

// The spread of the bin counts: their sums and squares in double come out as
// they would from double bins, and the counting stays in integers.
double bin_spread(const std::vector<uint32_t>& bins) {
  const std::size_t n = bins.size();
  double sum = 0;
  for (uint32_t b : bins) sum += static_cast<double>(b);
  const double mean = sum / static_cast<double>(n);
  double score = 0;
  for (uint32_t b : bins)
    score += (static_cast<double>(b) - mean) * (static_cast<double>(b) - mean);
  return score;
}

// The bin of a dark pixel of the page, `down` being (y − cy) · c and
// `across` (x − cx) · s: the point-wise score's v, with none of its tests.
// For a pixel of the page they always pass: |down| ≤ h/2 and |across| ≤ w/2
// (|c|, |s| ≤ 1, and rounding never passes a bound it can represent), so v
// lies in [(w + h)/2, 3(w + h)/2], above 0 and below n = 2(w + h).
inline std::size_t page_bin(float down, float across, float half) {
  return static_cast<std::size_t>(down - across + half);
}

// Counts the dark pixels columns[i..j) of one row, the first in bin ki and
// the last in bin kj. Along a row the bin only ever moves one way: every
// step of page_bin rounds monotonically, and the row's horizontal offsets
// (x − cx) · s rise with x when s > 0, fall when s < 0 and are all zero when
// s is. So where both ends of a span share a bin, all between do, and only
// the spans whose ends differ are split; each pixel is binned at most once,
// as the one-at-a-time count bins it.
void count_span(const uint16_t* columns, std::size_t i, std::size_t j, std::size_t ki,
                std::size_t kj, float down, const float* across, float half, uint32_t* bins) {
  while (ki != kj) {
    if (j - i <= 4) {
      bins[ki] += 1;
      bins[kj] += 1;
      for (std::size_t k = i + 1; k + 1 < j; ++k)
        bins[page_bin(down, across[columns[k]], half)] += 1;
      return;
    }
    const std::size_t m = i + (j - i) / 2;  // i + 2 <= m <= j - 3
    count_span(columns, i, m, ki, page_bin(down, across[columns[m - 1]], half), down, across, half,
               bins);
    i = m;
    ki = page_bin(down, across[columns[m]], half);
  }
  bins[ki] += static_cast<uint32_t>(j - i);
}

// How densely the dark pixels fill rows when the page is turned by `angle`
// about its centre, counted a run of pixels in the same row bin at a time:
// bit for bit the score of binning each pixel alone. The bins and the
// column offsets are the caller's, kept from one angle to the next.
double skew_score(const DarkRows& rows, float angle, std::vector<uint32_t>& bins,
                  std::vector<float>& across) {
  const std::size_t w = rows.width;
  const std::size_t h = rows.height;
  const std::size_t n = 2 * (w + h);
  if (n == 0) return 0;
  bins.assign(n, 0);
  const float rad = angle * kDegree;
  const float s = std::sin(rad);
  const float c = std::cos(rad);
  const float half = static_cast<float>(n) * 0.5f;
  const float cx = static_cast<float>(w) * 0.5f;
  const float cy = static_cast<float>(h) * 0.5f;
  // p.y · c and p.x · s of the point-wise score, computed once a row and
  // once a column: the same products, so the same sums.
  across.resize(w);
  for (std::size_t x = 0; x < w; ++x) across[x] = (static_cast<float>(x) - cx) * s;
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t first = rows.row_start[y];
    const std::size_t count = rows.row_start[y + 1] - first;
    if (count == 0) continue;
    const float down = (static_cast<float>(y) - cy) * c;
    const uint16_t* columns = &rows.columns[first];
    // About how many bins the row's ink crosses: where the pixels are not
    // many times more, one at a time is cheaper than splitting spans.
    const float crossed = std::abs(s) * static_cast<float>(columns[count - 1] - columns[0]);
    if (crossed * 4 >= static_cast<float>(count)) {
      for (std::size_t k = 0; k < count; ++k) bins[page_bin(down, across[columns[k]], half)] += 1;
      continue;
    }
    const std::size_t k0 = page_bin(down, across[columns[0]], half);
    const std::size_t k1 = page_bin(down, across[columns[count - 1]], half);
    count_span(columns, 0, count, k0, k1, down, across.data(), half, bins.data());
  }
  return bin_spread(bins);
}

DarkRows dark_rows(const RgbImage& image) {
  DarkRows rows;
  rows.width = image.width;
  rows.height = image.height;
  rows.row_start.reserve(image.height + 1);
  rows.row_start.push_back(0);
  for (std::size_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.pixels.data() + y * image.width * 3;
    for (std::size_t x = 0; x < image.width; ++x, p += 3) {
      if (p[0] + p[1] + p[2] < 384) rows.columns.push_back(static_cast<uint16_t>(x));
    }
    rows.row_start.push_back(static_cast<uint32_t>(rows.columns.size()));
  }
  return rows;
}

}  // namespace

float estimate_skew(const RgbImage& image, std::size_t parts) {
  if (image.width == 0 || image.height == 0) return 0;
  const float s = std::min(1000.0f / static_cast<float>(std::max(image.width, image.height)), 1.0f);
  const auto w = static_cast<std::size_t>(static_cast<float>(image.width) * s);
  const auto h = static_cast<std::size_t>(static_cast<float>(image.height) * s);
  if (w == 0 || h == 0) return 0;
  // A page within the bound is its own reduced copy: the triangle filter at
  // scale one weighs each pixel 1 and its neighbours 0, so it gives every
  // byte back unchanged.
  const DarkRows rows = w == image.width && h == image.height
                            ? dark_rows(image)
                            : dark_rows(resize_triangle(image, w, h, parts));
  if (rows.columns.size() < 200) return 0;
  // The scores of a row of angles at once; the choice below walks them in
  // order, so the first of equal scores still wins.
  std::vector<double> scores;
  auto score_angles = [&](const std::vector<float>& angles) {
    scores.assign(angles.size(), 0.0);
    for_each_band(angles.size(), parts, 1, [&](std::size_t begin, std::size_t end) {
      std::vector<uint32_t> bins;
      std::vector<float> across;
      for (std::size_t i = begin; i < end; ++i)
        scores[i] = skew_score(rows, angles[i], bins, across);
    });
  };
  float best = 0;
  double best_score = 0;
  auto choose = [&](const std::vector<float>& angles) {
    for (std::size_t i = 0; i < angles.size(); ++i) {
      if (scores[i] > best_score) {
        best = angles[i];
        best_score = scores[i];
      }
    }
  };
  // The angles of the two searches, each scored once: 0 leads the coarse
  // row and the coarse choice is the fine row's middle, and scoring one of
  // them again would give its score again, which never passes itself.
  std::vector<float> angles{0.0f};
  for (int j = -25; j <= 25; ++j) {
    if (j != 0) angles.push_back(static_cast<float>(j) * 0.2f);
  }
  score_angles(angles);
  best_score = scores[0];
  choose(angles);
  const float coarse = best;
  angles.clear();
  for (int k = -10; k <= 10; ++k) {
    if (k != 0) angles.push_back(coarse + static_cast<float>(k) * 0.02f);
  }
  score_angles(angles);
  choose(angles);
  return best;
}

RgbImage rotate_image(const RgbImage& image, float angle, std::size_t parts) {
  RgbImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.assign(image.pixels.size(), 255);
  const float rad = angle * kDegree;
  const float s = std::sin(rad);
  const float c = std::cos(rad);
  const float cx = static_cast<float>(image.width) * 0.5f;
  const float cy = static_cast<float>(image.height) * 0.5f;
  const float max_x = static_cast<float>(image.width) - 1;
  const float max_y = static_cast<float>(image.height) - 1;
  for_each_band(image.height, parts, 16, [&](std::size_t row_begin, std::size_t row_end) {
    for (std::size_t y = row_begin; y < row_end; ++y) {
      const float dy = static_cast<float>(y) - cy;
      uint8_t* dst = &out.pixels[y * image.width * 3];
      for (std::size_t x = 0; x < image.width; ++x, dst += 3) {
        const float dx = static_cast<float>(x) - cx;
        const float sx = dx * c - dy * s + cx;
        const float sy = dy * c + dx * s + cy;
        if (!(sx >= 0) || !(sy >= 0) || sx >= max_x || sy >= max_y) continue;
        const auto x0 = static_cast<std::size_t>(sx);
        const auto y0 = static_cast<std::size_t>(sy);
        const float fx = sx - static_cast<float>(x0);
        const float fy = sy - static_cast<float>(y0);
        const uint8_t* p00 = image.at(x0, y0);
        const uint8_t* p01 = image.at(x0, y0 + 1);
        const uint8_t* p10 = image.at(x0 + 1, y0);
        const uint8_t* p11 = image.at(x0 + 1, y0 + 1);
        for (int ch = 0; ch < 3; ++ch) {
          const float v = (1 - fx) * (1 - fy) * p00[ch] + (1 - fx) * fy * p01[ch] +
                          fx * (1 - fy) * p10[ch] + fx * fy * p11[ch];
          dst[ch] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
        }
      }
    }
  });
  return out;
}

DetectionSize detection_size(std::size_t width, std::size_t height) {
  const float s = std::min(
      1600.0f / static_cast<float>(std::max<std::size_t>(std::max(width, height), 1)), 1.0f);
  auto side = [&](std::size_t v) {
    const float units = std::round(static_cast<float>(v) * s / 32.0f);
    return static_cast<std::size_t>(std::max(1.0f, units)) * 32;
  };
  return {side(width), side(height)};
}

std::vector<PixelBox> boxes_from_probability_map(const float* map, std::size_t mw, std::size_t mh,
                                                 std::size_t page_width, std::size_t page_height) {
  std::vector<PixelBox> boxes;
  const std::size_t n = mw * mh;
  std::vector<uint8_t> mask(n);
  for (std::size_t i = 0; i < n; ++i) mask[i] = map[i] > kMaskThreshold;
  std::vector<uint8_t> visited(n);
  std::vector<uint32_t> stack;
  const float sx = static_cast<float>(page_width) / static_cast<float>(mw);
  const float sy = static_cast<float>(page_height) / static_cast<float>(mh);
  for (std::size_t start = 0; start < n; ++start) {
    if (!mask[start] || visited[start]) continue;
    std::size_t min_x = start % mw, max_x = min_x, min_y = start / mw, max_y = min_y;
    double sum = 0;
    std::size_t count = 0;
    visited[start] = 1;
    stack.assign(1, static_cast<uint32_t>(start));
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const std::size_t x = i % mw, y = i / mw;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
      sum += map[i];
      ++count;
      auto visit = [&](std::size_t j) {
        if (mask[j] && !visited[j]) {
          visited[j] = 1;
          stack.push_back(static_cast<uint32_t>(j));
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < mw) visit(i + 1);
      if (y > 0) visit(i - mw);
      if (y + 1 < mh) visit(i + mw);
    }
    const std::size_t cw = max_x - min_x + 1;
    const std::size_t h = max_y - min_y + 1;
    if (std::min(cw, h) < 3 || sum / static_cast<double>(count) < 0.5) continue;

    // Segments split at runs of empty columns.
    std::size_t gap = static_cast<std::size_t>(0.8f * static_cast<float>(h));
    if (gap < 5) gap = 4;
    auto empty_column = [&](std::size_t x) {
      for (std::size_t y = min_y; y <= max_y; ++y) {
        if (mask[y * mw + x]) return false;
      }
      return true;
    };
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::size_t seg_start = min_x;
    std::size_t run = 0;
    for (std::size_t x = min_x; x <= max_x; ++x) {
      if (empty_column(x)) {
        ++run;
        continue;
      }
      if (run >= gap) {
        if (x - run > seg_start) segments.emplace_back(seg_start, x - run - 1);
        seg_start = x;
      }
      run = 0;
    }
    segments.emplace_back(seg_start, max_x);

    const float hf = static_cast<float>(h);
    for (const auto& [x0s, x1s] : segments) {
      const float w = static_cast<float>(x1s - x0s + 1);
      const float d = hf * w * 1.5f / ((w + hf) * 2.0f);
      PixelBox box;
      box.x0 = saturate_to_u32(std::max(0.0f, (static_cast<float>(x0s) - d) * sx));
      box.x1 = static_cast<uint32_t>(
          std::min<uint64_t>(saturate_to_u32((static_cast<float>(x1s) + 1 + d) * sx), page_width));
      box.y0 = saturate_to_u32(std::max(0.0f, (static_cast<float>(min_y) - d) * sy));
      box.y1 = static_cast<uint32_t>(std::min<uint64_t>(
          saturate_to_u32((static_cast<float>(max_y) + 1 + d) * sy), page_height));
      if (static_cast<uint64_t>(box.x0) + 2 < box.x1 &&
          static_cast<uint64_t>(box.y0) + 2 < box.y1) {
        boxes.push_back(box);
      }
    }
  }
  return boxes;
}

std::vector<float> detection_tensor(const RgbImage& input, std::size_t parts) {
  // One table per plane: the same float expression per byte value, looked
  // up instead of divided per pixel.
  static const auto tables = [] {
    std::array<std::array<float, 256>, 3> t{};
    for (int v = 0; v < 256; ++v) {
      t[0][v] = (static_cast<float>(v) / 255.0f - 0.485f) / 0.229f;
      t[1][v] = (static_cast<float>(v) / 255.0f - 0.456f) / 0.224f;
      t[2][v] = (static_cast<float>(v) / 255.0f - 0.406f) / 0.225f;
    }
    return t;
  }();
  const std::size_t plane = input.width * input.height;
  std::vector<float> tensor;
  resize_large_list(tensor, plane * 3);
  for_each_band(plane, parts, 1 << 16, [&](std::size_t begin, std::size_t end) {
    const uint8_t* p = &input.pixels[begin * 3];
    float* b = &tensor[begin];
    float* g = &tensor[plane + begin];
    float* r = &tensor[2 * plane + begin];
    for (std::size_t i = 0; i < end - begin; ++i, p += 3) {
      b[i] = tables[0][p[2]];
      g[i] = tables[1][p[1]];
      r[i] = tables[2][p[0]];
    }
  });
  return tensor;
}

DetectionInput detection_input(const RgbImage& page, std::size_t parts) {
  DetectionInput in;
  in.size = detection_size(page.width, page.height);
  in.page_width = page.width;
  in.page_height = page.height;
  if (parts == 0) parts = static_cast<std::size_t>(ocr_session_threads());
  // The resized page is let go before the run: only the tensor is needed
  // while the runtime holds its largest buffers.
  in.tensor = detection_tensor(resize_triangle(page, in.size.width, in.size.height, parts), parts);
  return in;
}

Result<std::vector<PixelBox>> run_detection(const OcrEngine& engine, DetectionInput& in) {
  const std::size_t plane = in.size.width * in.size.height;
  TensorInput x;
  x.name = "x";
  x.data = in.tensor.data();
  x.bytes = in.tensor.size() * sizeof(float);
  x.shape = {1, 3, static_cast<int64_t>(in.size.height), static_cast<int64_t>(in.size.width)};
  auto out = run_session(engine.det, {x});
  if (!out.ok()) return std::move(out).error();
  std::vector<float>().swap(in.tensor);
  if (!out->is_float() || out->count < plane) {
    return error_from_message("文字检测模型的输出不对：" + out->shape_text());
  }
  return boxes_from_probability_map(out->floats(), in.size.width, in.size.height, in.page_width,
                                    in.page_height);
}

Result<std::vector<PixelBox>> detect_text_boxes(const OcrEngine& engine, const RgbImage& page,
                                                std::size_t parts) {
  DetectionInput in = detection_input(page, parts);
  return run_detection(engine, in);
}

std::vector<PixelBox> split_wide_boxes(const RgbImage& page, const std::vector<PixelBox>& boxes) {
  std::vector<PixelBox> out;
  out.reserve(boxes.size());
  std::vector<int> samples;
  for (const PixelBox& box : boxes) {
    const uint32_t h = box.y1 - box.y0;
    const uint32_t w = box.x1 - box.x0;
    if (static_cast<uint64_t>(w) < 3ull * h) {
      out.push_back(box);
      continue;
    }
    const uint32_t band_top = box.y0 + h * 15 / 100;
    const uint32_t band_bottom = box.y1 - h * 15 / 100;
    samples.clear();
    for (uint32_t y = band_top; y < band_bottom; y += 2) {
      for (uint32_t x = box.x0; x < box.x1; x += 2) samples.push_back(split_luma(page.at(x, y)));
    }
    if (samples.empty()) {
      out.push_back(box);
      continue;
    }
    std::sort(samples.begin(), samples.end());
    const int p90 = samples[samples.size() * 9 / 10];
    const int threshold = p90 < 60 ? 0 : p90 - 60;
    auto ink = [&](uint32_t x) {
      for (uint32_t y = band_top; y < band_bottom; ++y) {
        if (split_luma(page.at(x, y)) < threshold) return true;
      }
      return false;
    };
    const auto gap = static_cast<uint32_t>(0.9f * static_cast<float>(h));
    const int64_t pad = h / 6;
    bool have = false;
    int64_t first = 0, last = 0;
    uint32_t blank = 0;
    auto piece = [&](int64_t left_limit) {
      PixelBox p = box;
      p.x0 = static_cast<uint32_t>(std::max(left_limit, first - pad));
      p.x1 = static_cast<uint32_t>(std::min<int64_t>(last + pad + 1, box.x1));
      out.push_back(p);
    };
    for (uint32_t x = box.x0; x < box.x1; ++x) {
      if (!ink(x)) {
        if (have) ++blank;
        continue;
      }
      if (!have) {
        have = true;
        first = last = x;
      } else if (blank >= gap) {
        piece(0);  // closed pieces are limited only at the page's edge
        first = last = x;
      } else {
        last = x;
      }
      blank = 0;
    }
    if (!have) {
      out.push_back(box);
      continue;
    }
    piece(box.x0);
  }
  return out;
}

}  // namespace ostrel
