// Plausibility filter: judges one Person, Address or Org candidate against
// its own text and a few characters around it. Labels read as names,
// greetings, bare region names, meeting rooms, time words and generic bodies
// are dropped before they can claim characters. Candidates of other kinds
// always pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

// True keeps the candidate. Needs start < end <= view.size().
bool is_plausible_span(const Span& span, const TextView& view);

// Verdicts of is_plausible_span remembered across resolutions of one text:
// the verdict depends only on the span and the text, and a text with later
// mentions is resolved twice over mostly the same candidates.
class PlausibilityMemo {
 public:
  // is_plausible_span(span, view), asked only once per span of the text
  // that `view` shows; a memo serves one text only.
  bool plausible(const Span& span, const TextView& view);
  // From here on the memo only answers from what it holds and learns no
  // more: for the last resolution of a text, whose new verdicts nobody
  // asks again, and whose growth would hold the table twice.
  void stop_learning() { learning_ = false; }
  // Hint for a caller about to ask about `span`: its slot is fetched.
  void prefetch(const Span& span) const {
    if (parts_.empty()) return;
    const std::vector<uint64_t>& slots = parts_[part_of(span.start)].slots;
    if (!slots.empty()) __builtin_prefetch(slots.data() + home_of(key_of(span), slots));
  }

 private:
  // A slot is one word, so that the memo of a large text stays small: the
  // span's start (bits 0-31), its length (bits 32-46; 0 marks an empty
  // slot), the verdict (bit 47) and kind << 8 | source (bits 48-63).
  static constexpr uint64_t kVerdict = uint64_t{1} << 47;
  static constexpr std::size_t kLongestLength = 0x7FFF;
  static uint64_t key_of(const Span& span) {
    const uint64_t tag =
        (static_cast<unsigned>(span.kind) << 8) | static_cast<unsigned>(span.source);
    return span.start | uint64_t{span.end - span.start} << 32 | tag << 48;
  }
  // On a large text the slots are kept in one table per part of the text
  // (see TextOrder): callers ask in text order, and the slots of one part
  // then stay in the nearer caches, where one table as large as all the
  // text's candidates would be read at random. Each table grows on its
  // own, so spans crowding into one part cost what they cost in one table.
  struct Part {
    std::vector<uint64_t> slots;
    std::size_t used = 0;
  };
  std::size_t part_of(std::size_t start) const {
    return std::min(start >> part_shift_, parts_.size() - 1);
  }
  // The first slot a key may take.
  static std::size_t home_of(uint64_t key, const std::vector<uint64_t>& slots) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots.size() - 1);
  }
  static uint64_t* find(std::vector<uint64_t>& slots, uint64_t key);
  // The parts for a text of `chars` characters, on first use.
  void split_for(std::size_t chars);
  void grow(Part& part);
  // is_plausible_span, with the checks of a person's or organisation's own
  // text done once per text.
  bool judge(const Span& span, const TextView& view);

  static constexpr uint8_t kRefused = 1;
  static constexpr uint8_t kTitledLeader = 2;
  // The texts kept stop growing here; later texts are judged in full.
  static constexpr std::size_t kMaxTexts = std::size_t{1} << 16;

  std::vector<Part> parts_;
  unsigned part_shift_ = 0;
  bool learning_ = true;
  // The text checks' outcome by text (slices of the view's text).
  std::unordered_map<std::string_view, uint8_t> person_texts_;
  std::unordered_map<std::string_view, uint8_t> org_texts_;
};

// True when an ASCII text is to be dropped as English non-name text.
bool contains_english_stop_word(std::string_view text, Source source);
// A generic body after leading function words: a court, 本局, a department.
bool is_generic_body_name(std::string_view text);
// The same, for a caller that has found `text` itself no unit reference.
bool is_generic_body_name(std::string_view text, bool unit_reference_refused);
// A department of an unnamed unit: 财务部, 本公司财务部, 销售二部.
bool is_generic_unit_reference(std::string_view text);
// Whether the character before `position` and `next` form an organisation
// word pair (公司, 管理, ...); false without a next character (0).
bool is_org_word_pair(char32_t next, std::u32string_view chars, std::size_t position);
// Whether a text consists only of region names (省, 市, 区, 县, ...) as a
// whole, e.g. 北京市朝阳区.
bool is_region_only(std::string_view text);
bool is_region_only(std::u32string_view chars);

// Character tests; 0 stands for "no character".
bool is_road_char(char32_t c);      // 街 路 巷 弄
bool is_unit_char(char32_t c);      // 部 处 科 室
bool is_function_word(char32_t c);  // 在从去到给跟和与找向被让是用
bool ends_with_region_char(std::u32string_view chars);
bool ends_with_stop_char(std::u32string_view chars);
bool starts_with_digit(std::u32string_view chars);
bool contains_ascii_digit(std::u32string_view chars);
bool has_non_numeral(std::u32string_view chars);

}  // namespace ostrel
