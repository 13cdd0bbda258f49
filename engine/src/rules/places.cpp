// Places and organisations written in short or local forms: residential
// estates, banks by their short names, tribunals of a court, village
// groups, values after an address label, and sub-districts with their
// communities.
#include "rules/places.h"

#include <span>
#include <string>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/word_lists.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

constexpr std::size_t kMinStreetChars = 4;

struct CharRange {
  std::size_t start;
  std::size_t end;
};

CharRange group_range(const TextView& view, const Match& m, std::size_t group) {
  return {view.char_at_byte(m.groups[group].start), view.char_at_byte(m.groups[group].end)};
}

bool starts_with_any_of(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view w : words) {
    if (text.starts_with(w)) return true;
  }
  return false;
}

// Where a place name begins inside a match that may have run over the words
// before it (住在王庄村…): just after the rightmost cut character at or
// before `last`, else at `start`.
std::size_t start_after_cut(const TextView& view, std::size_t start, std::size_t last,
                            std::u32string_view cut_chars) {
  for (std::size_t k = last + 1; k-- > start;) {
    if (in_char_set(cut_chars, view.chars[k])) return k + 1;
  }
  return start;
}

bool is_generic_estate(std::u32string_view name) {
  for (std::u32string_view w : GENERIC_ESTATE_WORDS) {
    if (name.ends_with(w) && name.size() <= w.size() + 1) return true;
  }
  return false;
}

constexpr std::string_view kBanks = "工行|建行|农行|中行|交行|招行|浦发|邮储|农商行|农信社|信用社";

constexpr std::string_view kAddressLabels =
    "户口所在地|户籍所在地|户籍地址|户籍地|现住址|现居住地|现居地|家庭住址|家庭地址|通讯地址|"
    "通信地址|联系地址|居住地址|经常居住地|住所地|住址|收货地址|寄件地址|送货地址|办公地点|"
    "办公地址|报到地点|集合地点|考场|考点|上课地点|培训地点|会议地点|工作地点";

}  // namespace

StartSetDef estate_ends_set() {
  return {U"区园村寓"};
}
StartSetDef village_chars_set() {
  return {U"村"};
}
StartSetDef street_or_road_chars_set() {
  return {U"街路"};
}
StartSetDef bank_starts_set() {
  return word_start_set<kBanks>();
}
StartSetDef address_label_starts_set() {
  return word_start_set<kAddressLabels>();
}

namespace {

auto estate_block() {
  static RegexCell cell;
  // A match ends in 区, 园, 村 or 寓 three to ten characters after its
  // start: it is tried only at the positions before one.
  const Regex& re =
      rules_regex(cell, anchored_pattern("(?:^|[的在住于位、，。：:\\s（(“\"《])([\\p{Han}]{2,6}?(?"
                                         ":小区|家园|新村|公寓|花园小区))"));
  return anchored_block(
      re,
      [](const StartIndex& starts, TextPart part) {
        return positions_before_in(starts.of(kEstateEnds), 3, 10, part);
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 1);
        std::u32string_view name = std::u32string_view(view.chars).substr(r.start, r.end - r.start);
        std::u32string_view prefix = name.substr(0, name.size() >= 2 ? name.size() - 2 : 0);
        for (char32_t c : prefix) {
          if (in_char_set(ESTATE_STOP_CHARS, c)) return;
        }
        if (is_generic_estate(name)) return;
        push_rule_span(out, r.start, r.end, Kind::Address);
      });
}

}  // namespace

void detect_estates(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = estate_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> estate_part_block() {
  return std::make_unique<decltype(estate_block())>(estate_block());
}

namespace {

auto bank_branch_block() {
  static RegexCell cell;
  const Regex& re = rules_regex(
      cell, anchored_pattern("(?:" + std::string(kBanks) +
                             ")(?:[\\p{Han}]{1,8}?(?:支行|分行|营业部|网点|分理处|储蓄所))?"));
  return anchored_block(
      re, listed_in_part(kBankStarts), [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 0);
        // 外交行为, 执行, 银行: the short name is part of another word.
        if (r.start > 0 && in_char_set(BANK_LEAD_IN_STOP_CHARS, view.chars[r.start - 1])) return;
        push_rule_span(out, r.start, r.end, Kind::Org);
      });
}

}  // namespace

void detect_bank_branches(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = bank_branch_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> bank_branch_part_block() {
  return std::make_unique<decltype(bank_branch_block())>(bank_branch_block());
}

namespace {

class TribunalBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    static RegexCell cell;
    const Regex& re = rules_regex(cell, "(?:本院|人民法院)(\\p{Han}{2,4}?(?:人民)?法庭)");
    // A match holds its court word and 法庭 in its first 48 bytes.
    walk_.run(
        re, view, part, 48,
        [&](std::string_view bytes) {
          return text_has_any(starts, bytes, {"法庭"}) &&
                 text_has_any(starts, bytes, {"本院", "人民法院"});
        },
        [&](const Match& m) {
          if (starts_with_any_of(m.str(view.text, 1), TRIBUNAL_STOP_PREFIXES)) return;
          CharRange r = group_range(view, m, 1);
          push_rule_span(out, r.start, r.end, Kind::Org);
        });
  }

 private:
  LabelLedWalk walk_;
};

}  // namespace

void detect_tribunals(const TextView& view, const StartIndex& starts, Candidates& out) {
  TribunalBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> tribunal_part_block() {
  return std::make_unique<TribunalBlock>();
}

namespace {

auto village_group_block() {
  static RegexCell cell;
  // A match is tried only within four characters before a 村; the
  // look-ahead asks for it early, so that most tried positions fail at once.
  const Regex& re = rules_regex(
      cell, anchored_pattern("(?=.{1,4}?村)[\\p{Han}]{1,4}村[一二三四五六七八九十\\d]{1,3}(?:组|社|"
                             "队)(?:\\d{1,4}号)?"));
  return anchored_block(
      re,
      [](const StartIndex& starts, TextPart part) {
        return positions_before_in(starts.of(kVillageChars), 1, 4, part);
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 0);
        std::size_t start = start_after_cut(view, r.start, r.end - 1, VILLAGE_CUT_CHARS);
        if (view.chars[start] == U'村') return;  // no village name left
        push_rule_span(out, start, r.end, Kind::Address);
      });
}

}  // namespace

void detect_village_groups(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = village_group_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> village_group_part_block() {
  return std::make_unique<decltype(village_group_block())>(village_group_block());
}

namespace {

auto labelled_address_block() {
  static RegexCell cell;
  const Regex& re =
      rules_regex(cell, anchored_pattern("(?:" + std::string(kAddressLabels) +
                                         ")[ \\t]*[:：\\t][ \\t]*([^\\t\\n，。；;）)、]{3,45})"));
  return anchored_block(re, listed_in_part(kAddressLabelStarts),
                        [](const TextView& view, const Match& m, Candidates& out) {
                          std::string_view value = trim_end_whitespace(m.str(view.text, 1));
                          std::u32string chars = chars_from_utf8(value);
                          std::size_t cjk = 0;
                          bool digit = false;
                          for (char32_t c : chars) {
                            cjk += is_cjk(c);
                            digit = digit || is_ascii_digit(c);
                          }
                          if (cjk < 2) return;
                          if (starts_with_any_of(value, ADDRESS_PLACEHOLDER_VALUES))
                            return;  // 暂无, 线上 …
                          bool address_word = false;
                          for (std::string_view w : LABELLED_ADDRESS_WORDS) {
                            address_word = address_word || value.find(w) != std::string_view::npos;
                          }
                          if (!address_word && !digit) return;
                          std::size_t start = view.char_at_byte(m.groups[1].start);
                          push_rule_span(out, start, start + chars.size(), Kind::Address);
                        });
}

}  // namespace

void detect_labelled_addresses(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = labelled_address_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> labelled_address_part_block() {
  return std::make_unique<decltype(labelled_address_block())>(labelled_address_block());
}

namespace {

auto street_community_block() {
  static RegexCell cell;
  // A match is tried only two to four characters before the 街 of 街道 or
  // a 路; the look-ahead asks for it early.
  const Regex& re = rules_regex(
      cell,
      anchored_pattern("(?=.{2,4}?[街路])(?:\\p{Han}{2,4}街道\\p{Han}{2,4}?社区|\\p{Han}{2,4}?"
                       "路(?:[东西南北中]段)?片区)"));
  return anchored_block(
      re,
      [](const StartIndex& starts, TextPart part) {
        return positions_before_in(starts.of(kStreetOrRoadChars), 2, 4, part);
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = group_range(view, m, 0);
        // A cut is only looked for before the last four characters, which hold
        // at least the end of the name and 社区 or 片区.
        std::size_t start = r.start;
        if (r.end >= r.start + 5)
          start = start_after_cut(view, r.start, r.end - 5, STREET_CUT_CHARS);
        if (r.end - start >= kMinStreetChars) push_rule_span(out, start, r.end, Kind::Address);
      });
}

}  // namespace

void detect_street_communities(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = street_community_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> street_community_part_block() {
  return std::make_unique<decltype(street_community_block())>(street_community_block());
}

}  // namespace ostrel
