#include "models/ocr_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "core/float_to_int.h"
#include "pattern/layout_patterns.h"
#include "text/line_joins.h"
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

// Boxes gathered into one line while grouping.
struct LineGroup {
  std::vector<std::size_t> boxes;
  double centre_sum = 0;
  uint32_t tallest = 0;
};

uint32_t box_height(const OcrBox& b) {
  return b.y1 > b.y0 ? b.y1 - b.y0 : 0;
}
double box_centre(const OcrBox& b) {
  return (static_cast<double>(b.y0) + b.y1) * 0.5;
}

// Boxes in order of their centre, each joining the first of the last three
// lines whose mean centre is near enough, else starting a line of its own.
std::vector<LineGroup> group_into_lines(const std::vector<OcrBox>& boxes) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  auto int_centre = [&](std::size_t i) {
    return (static_cast<uint64_t>(boxes[i].y0) + boxes[i].y1) / 2;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return int_centre(a) < int_centre(b); });
  std::vector<LineGroup> lines;
  for (std::size_t index : order) {
    const OcrBox& b = boxes[index];
    const uint32_t hb = box_height(b);
    const double cb = box_centre(b);
    LineGroup* taker = nullptr;
    for (std::size_t back = 1; back <= 3 && back <= lines.size(); ++back) {
      LineGroup& line = lines[lines.size() - back];
      const double mean = line.centre_sum / static_cast<double>(line.boxes.size());
      if (std::abs(cb - mean) < 0.45 * std::max(line.tallest, hb)) {
        taker = &line;
        break;
      }
    }
    if (!taker) taker = &lines.emplace_back();
    taker->boxes.push_back(index);
    taker->centre_sum += cb;
    taker->tallest = std::max(taker->tallest, hb);
  }
  return lines;
}

// The boxes that continue each box (in order, top down), and whether a box
// is such a continuation.
struct CellWraps {
  std::vector<std::vector<std::size_t>> follow;
  std::vector<bool> absorbed;
};

// What a wrapped cell puts on its next lines: the rest of a number or an
// address, nothing else.
bool is_identifier_rest(const std::string& text) {
  const std::string_view t = trim_whitespace(text);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return c > ' ' && static_cast<unsigned char>(c) < 0x7F;
  });
}

// The box of `line` (not yet taken) that starts under the start of `above`,
// on the next line down and holds the rest of an identifier, or none.
std::optional<std::size_t> box_under(const std::vector<OcrBox>& boxes, const LineGroup& line,
                                     const OcrBox& above, const std::vector<bool>& absorbed) {
  const double h = std::max<uint32_t>(box_height(above), 1);
  for (std::size_t index : line.boxes) {
    if (absorbed[index] || !is_identifier_rest(boxes[index].text)) continue;
    const OcrBox& b = boxes[index];
    const double dx = static_cast<double>(b.x0) - above.x0;
    const double gap = static_cast<double>(b.y0) - above.y1;
    if (std::abs(dx) <= 0.6 * h && box_centre(b) > box_centre(above) + 0.5 * h && gap <= 0.8 * h)
      return index;
  }
  return std::nullopt;
}

// A table cell too narrow for a number or an address wraps it onto the
// lines below, under its first piece, and the rows are read one after the
// other, so the pieces would come apart. A box under the start of a box of
// the line above continues it where the pieces together make one whole
// identifier that passes its check.
CellWraps find_cell_wraps(const std::vector<OcrBox>& boxes, const std::vector<LineGroup>& lines) {
  // A wrapped identifier takes a few lines of a cell at most.
  constexpr std::size_t kMaxPieces = 4;
  CellWraps out;
  out.follow.resize(boxes.size());
  out.absorbed.assign(boxes.size(), false);
  for (std::size_t li = 0; li + 1 < lines.size(); ++li) {
    for (std::size_t top : lines[li].boxes) {
      if (out.absorbed[top]) continue;
      std::vector<std::size_t> chain{top};
      for (std::size_t lj = li + 1; lj < lines.size() && chain.size() < kMaxPieces; ++lj) {
        const auto under = box_under(boxes, lines[lj], boxes[chain.back()], out.absorbed);
        if (!under) break;
        chain.push_back(*under);
      }
      // The most pieces that make one identifier. When the pieces below
      // the top one make it as well, the top one is a heading over the
      // cell ("手机号码"), and the cell starts below.
      const auto joins = [&](std::size_t from, std::size_t to) {
        std::u32string head;
        for (std::size_t p = from; p + 1 < to; ++p)
          head += chars_from_utf8(trim_whitespace(boxes[chain[p]].text));
        const std::u32string rest = chars_from_utf8(trim_whitespace(boxes[chain[to - 1]].text));
        return cell_line_continues(head, rest);
      };
      for (std::size_t k = chain.size(); k >= 2; --k) {
        if (!joins(0, k)) continue;
        if (k >= 3 && joins(1, k)) break;
        for (std::size_t p = 1; p < k; ++p) {
          out.follow[top].push_back(chain[p]);
          out.absorbed[chain[p]] = true;
        }
        break;
      }
    }
  }
  return out;
}

// One assembled line of page text.
struct OcrLine {
  std::string text;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> chars;
  uint32_t x0 = 0;
  uint32_t x1 = 0;
  uint32_t height = 1;
  char32_t last = 0;  // last character of `text`, 0 when empty
  bool has_tab = false;
};

void append_inserted(OcrLine& line, char32_t c) {
  append_utf8(line.text, c);
  line.chars.emplace_back(std::nullopt);
  line.last = c;
  if (c == U'\t') line.has_tab = true;
}

// The boxes of one line left to right, with a TAB or a space where the gap
// or the script asks for one.
OcrLine assemble_line(const std::vector<OcrBox>& boxes, std::vector<std::size_t> members,
                      const CellWraps& wraps) {
  std::erase_if(members, [&](std::size_t index) { return wraps.absorbed[index]; });
  std::stable_sort(members.begin(), members.end(),
                   [&](std::size_t a, std::size_t b) { return boxes[a].x0 < boxes[b].x0; });
  OcrLine line;
  for (std::size_t index : members) line.height = std::max(line.height, box_height(boxes[index]));
  const float height = static_cast<float>(line.height);
  for (std::size_t k = 0; k < members.size(); ++k) {
    const OcrBox& b = boxes[members[k]];
    const std::u32string piece = chars_from_utf8(trim_whitespace(b.text));
    if (k > 0) {
      const float gap = static_cast<float>(b.x0) - static_cast<float>(boxes[members[k - 1]].x1);
      if (gap > 0.45f * height) {
        append_inserted(line, U'\t');
      } else if (gap > 0.2f * height || is_ascii_alnum(line.last) ||
                 (!piece.empty() && is_ascii_alnum(piece.front()))) {
        append_inserted(line, U' ');
      }
    }
    for (std::size_t c = 0; c < piece.size(); ++c) {
      append_utf8(line.text, piece[c]);
      line.chars.emplace_back(std::make_pair(members[k], c));
    }
    if (!piece.empty()) line.last = piece.back();
    // The rest of a wrapped cell follows its first piece directly.
    for (std::size_t more : wraps.follow[members[k]]) {
      const std::u32string rest = chars_from_utf8(trim_whitespace(boxes[more].text));
      for (std::size_t c = 0; c < rest.size(); ++c) {
        append_utf8(line.text, rest[c]);
        line.chars.emplace_back(std::make_pair(more, c));
      }
      if (!rest.empty()) line.last = rest.back();
    }
  }
  line.x0 = boxes[members.front()].x0;
  line.x1 = boxes[members.back()].x1;
  return line;
}

bool ends_sentence(char32_t c) {
  return c == 0 || std::u32string_view(U"。！？；：…!?;:").find(c) != std::u32string_view::npos;
}

// "姓名：…": a short Chinese label and its colon within the first ten
// characters.
bool starts_with_label(std::u32string_view line) {
  for (std::size_t i = 0; i < line.size() && i < 10; ++i) {
    if (line[i] == U':' || line[i] == U'：') return i > 0;
    if (!is_cjk(line[i])) return false;
  }
  return false;
}

// Letters or digits on both sides of a line end are two words or two
// numbers as often as one: the break stays, and the detection pass joins
// the lines where that makes one identifier (an e-mail address, a URL, a
// checked number). A number never runs into a label on the next line.
bool break_guards_word(const OcrLine& a, const OcrLine& b) {
  const std::u32string first =
      chars_from_utf8(b.text.substr(0, std::min<std::size_t>(b.text.size(), 40)));
  if (first.empty()) return false;
  if (is_ascii_alnum(a.last) && is_ascii_alnum(first[0])) return true;
  return is_ascii_digit(a.last) && starts_with_label(first);
}

// Whether line `a` runs on into line `b` within one paragraph.
bool runs_on(const OcrLine& a, const OcrLine& b, uint32_t left10, uint32_t right90) {
  if (ends_sentence(a.last) || a.has_tab || b.has_tab) return false;
  if (break_guards_word(a, b)) return false;
  const uint64_t reach = static_cast<uint64_t>(a.x1) + 3 * static_cast<uint64_t>(a.height);
  const uint64_t indent_limit = static_cast<uint64_t>(left10) + a.height;
  return reach >= right90 && b.x0 <= indent_limit;
}

}  // namespace

OcrLayout layout_ocr_lines(const std::vector<OcrBox>& boxes) {
  std::vector<OcrLine> lines;
  const std::vector<LineGroup> groups = group_into_lines(boxes);
  const CellWraps wraps = find_cell_wraps(boxes, groups);
  for (const LineGroup& group : groups) {
    if (group.boxes.size() == 1 && page_number_line_regex().is_match(boxes[group.boxes[0]].text)) {
      continue;
    }
    // A line whose every box continues a cell above is gone.
    if (std::all_of(group.boxes.begin(), group.boxes.end(),
                    [&](std::size_t index) { return wraps.absorbed[index]; }))
      continue;
    lines.push_back(assemble_line(boxes, group.boxes, wraps));
  }
  OcrLayout out;
  if (lines.empty()) return out;
  std::vector<uint32_t> lefts;
  std::vector<uint32_t> rights;
  for (const OcrLine& line : lines) {
    lefts.push_back(line.x0);
    rights.push_back(line.x1);
  }
  std::sort(lefts.begin(), lefts.end());
  std::sort(rights.begin(), rights.end());
  const std::size_t n = lines.size();
  const uint32_t left10 = lefts[n / 10];
  const uint32_t right90 = rights[n * 9 / 10];
  for (std::size_t i = 0; i < n; ++i) {
    out.text += lines[i].text;
    out.chars.insert(out.chars.end(), lines[i].chars.begin(), lines[i].chars.end());
    if (i + 1 < n && runs_on(lines[i], lines[i + 1], left10, right90)) continue;
    out.text += '\n';
    out.chars.emplace_back(std::nullopt);
  }
  return out;
}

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

SkewFrame::SkewFrame(std::size_t width, std::size_t height, float skew)
    : cx_(static_cast<float>(width) * 0.5f),
      cy_(static_cast<float>(height) * 0.5f),
      turned_(skew != 0 && std::isfinite(skew)) {
  if (!turned_) return;
  // The constant and the float routines of rotate_image, so that a box maps
  // onto the pixels it was read from.
  const float rad = skew * 0.017453292f;
  sin_ = std::sin(rad);
  cos_ = std::cos(rad);
}

std::pair<float, float> SkewFrame::to_page(float x, float y) const {
  if (!turned_) return {x, y};
  const float dx = x - cx_;
  const float dy = y - cy_;
  return {dx * cos_ - dy * sin_ + cx_, dy * cos_ + dx * sin_ + cy_};
}

std::pair<float, float> SkewFrame::to_copy(float x, float y) const {
  if (!turned_) return {x, y};
  const float dx = x - cx_;
  const float dy = y - cy_;
  return {dx * cos_ + dy * sin_ + cx_, dy * cos_ - dx * sin_ + cy_};
}

std::vector<PixelBox> boxes_on_page(const PixelBox& box, float skew, std::size_t width,
                                    std::size_t height) {
  const SkewFrame frame(width, height, skew);
  if (!frame.turned()) return {box};
  std::vector<PixelBox> out;
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return out;
  const double rise = std::fabs(std::sin(static_cast<double>(skew) * 0.017453292));
  const double height_px = static_cast<double>(box.y1) - box.y0;
  const double span = static_cast<double>(box.x1) - box.x0;
  // The longest piece whose slant stays within a quarter of the height.
  const double longest = rise > 0 ? std::max(height_px / (4 * rise), 1.0) : span;
  const auto pieces = static_cast<std::size_t>(std::clamp(std::ceil(span / longest), 1.0, 4096.0));
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  for (std::size_t i = 0; i < pieces; ++i) {
    const float a = static_cast<float>(box.x0 + span * static_cast<double>(i) / pieces);
    const float b = static_cast<float>(box.x0 + span * static_cast<double>(i + 1) / pieces);
    float lx = w;
    float ly = h;
    float hx = 0;
    float hy = 0;
    for (const auto& [cx, cy] :
         {std::pair{a, static_cast<float>(box.y0)}, std::pair{b, static_cast<float>(box.y0)},
          std::pair{a, static_cast<float>(box.y1)}, std::pair{b, static_cast<float>(box.y1)}}) {
      const auto [px, py] = frame.to_page(cx, cy);
      lx = std::min(lx, px);
      ly = std::min(ly, py);
      hx = std::max(hx, px);
      hy = std::max(hy, py);
    }
    PixelBox piece;
    piece.x0 = saturate_to_u32(std::floor(std::max(lx, 0.0f)));
    piece.y0 = saturate_to_u32(std::floor(std::max(ly, 0.0f)));
    piece.x1 = saturate_to_u32(std::ceil(std::min(hx, w)));
    piece.y1 = saturate_to_u32(std::ceil(std::min(hy, h)));
    if (piece.x0 < piece.x1 && piece.y0 < piece.y1) out.push_back(piece);
  }
  return out;
}

}  // namespace ostrel
