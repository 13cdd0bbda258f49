// Boundary repairs of organisation and address spans: a street address read
// as an organisation, names running past their last body word, community
// committees after a sub-district office, place words after an address,
// tribunals after their court, names after a label such as 单位：, and city
// or province prefixes in front of a name.
#include <algorithm>
#include <array>
#include <utility>

#include "pattern/regex.h"
#include "resolve/span_coverage.h"
#include "resolve/steps.h"
#include "resolve/text_order.h"
#include "resolve/word_match.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr auto kBodyWords = std::to_array<std::string_view>(
    {"办事处", "委员会", "人民政府", "政府", "法院", "检察院", "公司", "街道", "局", "厅"});
constexpr auto kPlaceWordsAfterAddress =
    std::to_array<std::string_view>({"临街门面", "路段", "地段", "片区", "门面", "一带", "沿线"});
constexpr auto kPartyLabels =
    std::to_array<std::string_view>({"名称", "单位", "供应商", "中标人", "投标人", "采购人",
                                     "承包人", "委托人", "申请人", "机构", "公司"});
constexpr auto kLocalGovernmentEndings =
    std::to_array<std::string_view>({"街道办事处", "街道", "镇人民政府", "乡人民政府"});

const Regex& road_number_regex() {
  static RegexCell cell;
  return cell.get("(?:路|街|大街|大道|巷|弄)\\s*[0-9]+\\s*号");
}

const Regex& community_committee_regex() {
  static RegexCell cell;
  return cell.get("^\\p{Han}{2,8}?(?:社区|村)(?:居民委员会|居委会|村民委员会|村委会)?");
}

// The characters the right blocking test and the two left blocking tests
// look at: kinds outside the nested set always block; the label repair
// lets a person block too; the tribunal and city repairs let every kind.
constexpr uint8_t kRightBlockers = SpanCoverage::kNotNested;
constexpr uint8_t kLabelBlockers = SpanCoverage::kNotNested | SpanCoverage::kPerson;
constexpr uint8_t kAllBlockers = SpanCoverage::kAnyKind;

bool is_plain_cjk(char32_t c) {
  return is_cjk(c) && !is_boundary_function_char(c);
}

// The first word of kBodyWords in list order that occurs in t and the byte
// offset of its last occurrence; kBodyWords.size() when none occurs. One
// walk back over t: the first place a word is met is its last, and once a
// word is met only words before it in the list can still win.
std::pair<std::size_t, std::size_t> last_body_word(std::string_view t) {
  // Each word's first character as its bytes in one number.
  static const auto kHeads = [] {
    std::array<uint32_t, kBodyWords.size()> heads{};
    for (std::size_t w = 0; w < kBodyWords.size(); ++w) {
      for (std::size_t k = 0; k < 3 && k < kBodyWords[w].size(); ++k) {
        heads[w] |= uint32_t{static_cast<unsigned char>(kBodyWords[w][k])} << (8 * k);
      }
    }
    return heads;
  }();
  std::size_t best = kBodyWords.size();
  std::size_t best_at = std::string_view::npos;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
  // Every word is at least one ideograph of three bytes.
  for (std::size_t pos = t.size() < 3 ? 0 : t.size() - 2; pos-- > 0 && best > 0;) {
    // Ideographs start with a byte from 0xE0 on; no word starts elsewhere.
    if (bytes[pos] < 0xE0) continue;
    const uint32_t head =
        uint32_t{bytes[pos]} | uint32_t{bytes[pos + 1]} << 8 | uint32_t{bytes[pos + 2]} << 16;
    for (std::size_t w = 0; w < best; ++w) {
      if (head == kHeads[w] && t.substr(pos).starts_with(kBodyWords[w])) {
        best = w;
        best_at = pos;
        break;
      }
    }
  }
  return {best, best_at};
}

class BoundRepairs {
 public:
  BoundRepairs(Span& span, const TextView& view, const SpanCoverage& others)
      : s_(span), view_(view), chars_(view.chars), others_(others) {}

  void run() {
    if (s_.kind == Kind::Org && s_.source != Source::User && has_road_number()) {
      s_.kind = Kind::Address;
    } else if (s_.kind == Kind::Org) {
      if (s_.source != Source::User) cut_after_body_word();
      take_community_committee();
    }
    if (s_.kind == Kind::Address) take_place_word();
    if (s_.kind == Kind::Org) {
      take_tribunal_place();
      take_label_prefix();
    }
    take_city_prefix();
  }

 private:
  std::string_view text() const { return view_.slice(s_.start, s_.end); }
  std::size_t size() const { return chars_.size(); }

  void widen_right(std::size_t n) {
    if (!others_.any(s_.end, s_.end + n, kRightBlockers)) s_.end += n;
  }
  void widen_left(std::size_t new_start, uint8_t blockers) {
    if (!others_.any(new_start, s_.start, blockers)) s_.start = new_start;
  }

  bool has_road_number() const {
    // Every match ends with 号; most names hold none.
    if (text().find("号") == std::string_view::npos) return false;
    Match m;
    return road_number_regex().search(text(), 0, m);
  }

  void cut_after_body_word() {
    std::string_view t = text();
    // The first body word in list order that occurs, at its last place.
    const auto [w, hit] = last_body_word(t);
    if (w < kBodyWords.size()) {
      const std::string_view word = kBodyWords[w];
      const std::size_t p = count_chars(t.substr(0, hit + word.size()));
      const std::size_t tail = (s_.end - s_.start) - p;
      if ((tail == 1 || tail == 2) && !ends_with_listed(t, kBodyWords) && s_.end < size() &&
          is_cjk(chars_[s_.end])) {
        s_.end = s_.start + p;
      }
    }
  }

  void take_community_committee() {
    if (!ends_with_listed(text(), kLocalGovernmentEndings)) return;
    std::string_view window = view_.slice(s_.end, std::min(size(), s_.end + 16));
    Match m;
    if (!community_committee_regex().search(window, 0, m) || m.empty()) return;
    widen_right(count_chars(m.str(window)));
  }

  void take_place_word() {
    std::string_view next = view_.slice(s_.end, std::min(size(), s_.end + 4));
    for (std::string_view word : kPlaceWordsAfterAddress) {
      if (next.starts_with(word)) {
        widen_right(count_chars(word));
        return;
      }
    }
  }

  void take_tribunal_place() {
    if (!text().ends_with("法庭") || s_.start == 0) return;
    std::size_t r = s_.start;
    while (s_.start - r < 3 && r > 0) {
      char32_t c = chars_[r - 1];
      if (c == U'院' || !is_plain_cjk(c)) break;
      --r;
    }
    if (r < s_.start && r > 0 && chars_[r - 1] == U'院') widen_left(r, kAllBlockers);
  }

  void take_label_prefix() {
    if (s_.start == 0 || !is_cjk(chars_[s_.start - 1])) return;
    std::size_t r = s_.start;
    while (s_.start - r < 15 && r > 0 && is_cjk(chars_[r - 1])) --r;
    if (r < 3) return;
    if (chars_[r - 1] != U':' && chars_[r - 1] != U'：') return;
    // The label ends right before the colon and is at most five characters.
    std::string_view label = view_.slice(r >= 6 ? r - 6 : 0, r - 1);
    if (ends_with_listed(label, kPartyLabels)) widen_left(r, kLabelBlockers);
  }

  // The city name of k characters before `at`: ends with 市 (or 州 for three
  // characters), plain ideographs only, at a word boundary.
  bool is_city_prefix(std::size_t at, std::size_t k) const {
    const std::size_t from = at - k;
    const char32_t last = chars_[at - 1];
    if (last != U'市' && !(k == 3 && last == U'州')) return false;
    for (std::size_t i = from; i < at; ++i) {
      if (!is_plain_cjk(chars_[i])) return false;
    }
    if (from == 0) return true;
    const char32_t before = chars_[from - 1];
    return !is_cjk(before) || is_boundary_function_char(before) || before == U'区' ||
           before == U'省';
  }

  void take_city_prefix() {
    if (s_.kind != Kind::Org && s_.kind != Kind::Address) return;
    if (s_.start <= 2 || !is_cjk(chars_[s_.start - 1])) return;
    const std::size_t head_end = std::min(s_.end, s_.start + 3);
    for (std::size_t i = s_.start; i < head_end; ++i) {
      if (chars_[i] == U'市' || chars_[i] == U'省') return;
    }
    std::size_t ns = s_.start;
    for (std::size_t k = 3; k <= 4 && k <= s_.start; ++k) {
      if (is_city_prefix(s_.start, k)) {
        ns = s_.start - k;
        break;
      }
    }
    if (ns == s_.start) return;
    if (ns >= 3 && chars_[ns - 1] == U'省' && is_plain_cjk(chars_[ns - 2]) &&
        is_plain_cjk(chars_[ns - 3]) &&
        (ns == 3 || !is_cjk(chars_[ns - 4]) || is_boundary_function_char(chars_[ns - 4]))) {
      ns -= 3;
    }
    widen_left(ns, kAllBlockers);
  }

  Span& s_;
  const TextView& view_;
  const std::u32string& chars_;
  const SpanCoverage& others_;
};

}  // namespace

void repair_org_and_address_bounds(std::vector<Span>& kept, const TextView& view) {
  SpanCoverage coverage(view.size(), kept);
  auto repaired = [](const Span& s) { return s.kind == Kind::Org || s.kind == Kind::Address; };
  auto repair = [&](Span& span) {
    // The span itself never blocks its own widening.
    coverage.remove(span);
    BoundRepairs(span, view, coverage).run();
    coverage.add(span);
  };
  if (view.size() <= TextOrder::kSmallText) {
    for (Span& span : kept) {
      if (repaired(span)) repair(span);
    }
    return;
  }
  // The list is in text order, but the spans repaired lie too far apart
  // for the hardware to fetch ahead: on a large text, which the nearer
  // caches do not hold, the characters come as a stream, and the
  // characters around a span a few places on and the place of its text are
  // fetched early, and its text a little later.
  constexpr std::size_t kNear = 8;
  constexpr std::size_t kFar = 16;
  PartStream stream(view.chars);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    stream.step(kept[i].start);
    if (i + kFar < kept.size() && repaired(kept[i + kFar]) && kept[i + kFar].end <= view.size()) {
      const Span& ahead = kept[i + kFar];
      __builtin_prefetch(view.chars.data() + (ahead.start >= 15 ? ahead.start - 15 : 0));
      __builtin_prefetch(view.chars.data() + ahead.start);
      __builtin_prefetch(view.chars.data() + ahead.end);
      view.offsets.prefetch_char(ahead.start);
    }
    if (i + kNear < kept.size() && repaired(kept[i + kNear]) &&
        kept[i + kNear].end <= view.size()) {
      view.prefetch_bytes_at(kept[i + kNear].start);
    }
    if (repaired(kept[i])) repair(kept[i]);
  }
}

}  // namespace ostrel
