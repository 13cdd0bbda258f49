#include "models/ocr_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "pdf/float_to_int.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

double ocr_char_weight(char32_t c) {
  return (c < 0x80 || (c >= 0xFF61 && c <= 0xFFDC)) ? 0.55 : 1.0;
}

namespace {

double weight_sum(const std::u32string& t, std::size_t n) {
  double sum = 0;
  for (std::size_t k = 0; k < n && k < t.size(); ++k) sum += ocr_char_weight(t[k]);
  return sum;
}

// The edge between characters k and k+1, placed between their centres in
// proportion to their weights.
double edge_between(const std::vector<float>& xs, const std::u32string& c, std::size_t k) {
  const double wa = ocr_char_weight(c[k]);
  const double wb = ocr_char_weight(c[k + 1]);
  return xs[k] + (static_cast<double>(xs[k + 1]) - xs[k]) * wa / (wa + wb);
}

}  // namespace

PixelBox span_x_range(const OcrBox& box, std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  const std::u32string untrimmed = chars_from_utf8(box.text);
  std::size_t lead = 0;
  while (lead < untrimmed.size() && is_white_space(untrimmed[lead])) ++lead;

  double left = 0;
  double right = 0;
  // hi + lead < xs.size(), written so that it cannot wrap.
  if (!box.xs.empty() && hi < box.xs.size() && lead < box.xs.size() - hi &&
      box.xs.size() <= untrimmed.size()) {
    const std::size_t i = lo + lead;
    const std::size_t j = hi + lead;
    left = i == 0 ? box.x0 : edge_between(box.xs, untrimmed, i - 1);
    right = j + 1 >= box.xs.size() ? box.x1 : edge_between(box.xs, untrimmed, j);
  } else {
    const std::u32string t = chars_from_utf8(trim_whitespace(box.text));
    double total = weight_sum(t, t.size());
    if (!(total > 0.01)) total = 0.01;
    const double before = weight_sum(t, lo);
    const double through = weight_sum(t, hi == SIZE_MAX ? hi : hi + 1);
    const double width = static_cast<double>(box.x1) - box.x0;
    const double pad = box.y1 < box.y0 ? 0.0 : 0.55 * (static_cast<double>(box.y1) - box.y0);
    left = box.x0 + width * before / total - pad;
    right = box.x0 + width * through / total + pad;
  }
  PixelBox out;
  out.x0 = saturate_to_u32(std::floor(std::max(left, static_cast<double>(box.x0))));
  out.x1 = saturate_to_u32(std::ceil(std::min(right, static_cast<double>(box.x1))));
  out.y0 = box.y0;
  out.y1 = box.y1;
  return out;
}

}  // namespace ostrel
