// Values masked by hand before they reached us, lists of long numbers, and
// the extension that may follow a landline number.
#include "rules/later_blocks.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/reference_numbers.h"
#include "rules/rule_context.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

Kind masked_value_kind(std::string_view context, std::u32string_view value) {
  if (contains_any(context, {"信用代码", "纳税人识别号", "组织机构代码", "注册号"})) {
    return Kind::CreditCode;
  }
  if (contains_any(context, {"身份证", "证件号", "身份号码"})) return Kind::IdNumber;
  if (contains_any(context, {"卡号", "账号", "银行卡", "账户"})) return Kind::BankCard;
  if (contains_any(context, {"手机", "电话", "联系方式"})) return Kind::Phone;
  if (value.size() == 11) return value[0] == U'1' ? Kind::Phone : Kind::OtherId;
  if (value.size() == 18) {
    bool upper = std::any_of(value.begin(), value.end(), is_ascii_upper);
    return upper ? Kind::CreditCode : Kind::IdNumber;
  }
  return Kind::OtherId;
}

// Whether the text holds a mask at all ("**", "＊", "×" or three x's); every
// masked value needs one, and most texts have none.
bool has_mask_chars(std::string_view text) {
  if (text.find('*') != std::string_view::npos || text.find("＊") != std::string_view::npos ||
      text.find("×") != std::string_view::npos) {
    return true;
  }
  auto is_x = [&](std::size_t i) { return i < text.size() && (text[i] == 'x' || text[i] == 'X'); };
  for (char x : {'x', 'X'}) {
    for (std::size_t i = text.find(x); i != std::string_view::npos; i = text.find(x, i + 1)) {
      std::size_t first = i;
      while (first > 0 && is_x(first - 1)) --first;
      if (is_x(first + 1) && is_x(first + 2)) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

void find_masked_values(const TextView& view, Candidates& out) {
  static RegexCell value_cell;
  static RegexCell mask_cell;
  const Regex& value_re = rules_regex(value_cell, "[0-9A-Za-z*＊×]{7,24}");
  const Regex& mask_re = rules_regex(mask_cell, "[*＊×]{2,}|[xX]{3,}");
  std::u32string_view chars = view.chars;
  value_re.for_each(view.text, [&](const Match& m) {
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    std::u32string_view value = chars.substr(s, e - s);
    if (std::count_if(value.begin(), value.end(), is_ascii_digit) < 3) return;
    if (!mask_re.is_match(m.str(view.text))) return;
    if ((s > 0 && is_ascii_alnum(chars[s - 1])) || (e < chars.size() && is_ascii_alnum(chars[e]))) {
      return;
    }
    std::string_view context = view.slice(s >= 16 ? s - 16 : 0, s);
    out.push_back({s, e, masked_value_kind(context, value), Source::Rule});
  });
}

// Over a large text the search for a mask, which reads the whole text
// when it holds none, looks at each part while the part is cached; a mask
// is a character or a run of x's, which begins in one part and ends within
// two bytes. The values themselves are looked for at the end, if need be.
class MaskedValueBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& /*starts*/, TextPart part,
           Candidates& /*out*/) override {
    if (has_mask_) return;
    const std::size_t from = view.byte_at_char(part.from);
    const std::size_t to = std::min(view.text.size(), view.byte_at_char(part.to) + 2);
    has_mask_ = has_mask_chars(view.text.substr(from, to - from));
  }
  void finish(const TextView& view, const StartIndex& /*starts*/, Candidates& out) override {
    if (has_mask_) find_masked_values(view, out);
  }

 private:
  bool has_mask_ = false;
};

}  // namespace

void detect_masked_values(const TextView& view, const StartIndex& /*starts*/, Candidates& out) {
  if (has_mask_chars(view.text)) find_masked_values(view, out);
}

std::unique_ptr<PartBlock> masked_value_part_block() {
  return std::make_unique<MaskedValueBlock>();
}

namespace {

auto number_list_block() {
  static RegexCell list_cell;
  static RegexCell item_cell;
  // A list never starts inside a run of digits: where a start inside the
  // run matches, the start of the run matches as well, and the look-behind
  // keeps a long run from being scanned again from each of its digits.
  static constexpr std::string_view kItem = R"(\d{8,}(?:\s?-\s?\d{8,})?)";
  static const std::string kList = std::string(R"((?<!\d))") + std::string(kItem) +
                                   R"((?:\s?[,，、;；]\s?)" + std::string(kItem) + "){2,}";
  // Tried only where eight digits follow, as every list begins.
  const Regex& list_re = rules_regex(list_cell, anchored_pattern(kList));
  return anchored_block(
      list_re,
      [](const StartIndex& starts, TextPart part) {
        return digit_run_starts(starts, 8, part.from, part.to);
      },
      [](const TextView& view, const Match& list, Candidates& out) {
        const Regex& item_re = rules_regex(item_cell, R"(\d{8,})");
        std::string_view text = list.str(view.text);
        std::size_t base = list.start();
        item_re.for_each(text, [&](const Match& item) {
          out.push_back({view.char_at_byte(base + item.start()),
                         view.char_at_byte(base + item.end()), Kind::OtherId, Source::Rule});
        });
      });
}

}  // namespace

void detect_number_lists(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = number_list_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> number_list_part_block() {
  return std::make_unique<decltype(number_list_block())>(number_list_block());
}

void extend_landlines(const TextView& view, Candidates& spans, std::size_t first) {
  static RegexCell cell;
  const Regex& re = rules_regex(
      cell,
      R"(^(?:[ \t]?(?:转|-|－|—|分机|内线|ext\.?|Ext\.?|EXT\.?|x|X)[ \t]?(?:分机)?[ \t]?[0-9]{1,5}|[ \t]?[（(](?:分机|转|内线)?[ \t]?[0-9]{1,5}[）)]))");
  const std::size_t n = view.size();
  Match m;
  for (std::size_t i = first; i < spans.size(); ++i) {
    Span& span = spans[i];
    if (span.kind != Kind::Landline || span.end > n) continue;
    std::string_view after = view.slice(span.end, std::min(span.end + 16, n));
    if (!re.match_at(after, 0, m)) continue;
    std::size_t ne = span.end + count_chars(m.str(after));
    if (ne < n && is_ascii_digit(view.chars[ne])) continue;
    span.end = ne;
  }
}

void extend_landlines(const TextView& view, const StartIndex& /*starts*/, Candidates& out) {
  extend_landlines(view, out, 0);
}

}  // namespace ostrel
