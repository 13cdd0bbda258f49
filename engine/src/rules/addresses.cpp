// Postal addresses, written from the large unit to the small one: three
// patterns (known province or city first; district, county or town first;
// city, prefecture or league first), each ending at a house number or an
// address end word and taking along building and room numbers.
#include "rules/addresses.h"

#include <string>

#include "rules/blocks.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/word_lists.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Addresses shorter than this are too often a bare place with a number.
constexpr std::size_t kMinAddressChars = 6;

struct AddressPatterns {
  std::string province_first;
  std::string district_first;
  std::string city_first;
};

const AddressPatterns& address_patterns() {
  static const AddressPatterns patterns = [] {
    const std::string stop = utf8_from_chars(ADDRESS_STOP_CHARS);
    const std::string name_char = "[\\p{Han}A-Za-z0-9\\-#（）()--[" + stop + "]]";
    const std::string road_char = "[\\p{Han}0-9--[" + stop + "]]";
    const std::string tail(ROOM_NUMBER_TAIL);
    const std::string road_and_number =
        road_char + "{1,15}?(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" + tail;
    AddressPatterns p;
    p.province_first = anchored_pattern(
        "(?:" + std::string(ORG_PROVINCE_NAMES) + "|" + std::string(ORG_CITY_NAMES) +
        ")(?:省|市|自治区|特别行政区|壮族自治区|回族自治区|维吾尔自治区)?" + name_char +
        "{0,40}?(?:" + std::string(ADDRESS_SUFFIXES) + ")" + tail);
    // These two need a 区, 县, 镇 (or 市, 州, 盟) a few characters on: they
    // are tried only at the positions just before one. The look-aheads ask
    // for it early, so that most tried positions fail before the
    // stop-character test has run five times.
    p.district_first =
        anchored_pattern("(?=.{1,5}?[区县镇])" + name_char + "{1,5}(?:区|县|镇)" + road_and_number);
    p.city_first =
        anchored_pattern("(?=.{2,4}?[市州盟])" + name_char + "{2,4}(?:市|州|盟)(?:" + name_char +
                         "{1,5}(?:区|县|市|旗))?" + road_and_number);
    return p;
  }();
  return patterns;
}

void push_if_long(const TextView& view, const Match& m, Candidates& out) {
  std::size_t s = view.char_at_byte(m.start());
  std::size_t e = view.char_at_byte(m.end());
  if (e - s >= kMinAddressChars) push_rule_span(out, s, e, Kind::Address);
}

std::string place_name_list() {
  return std::string(ORG_PROVINCE_NAMES) + "|" + std::string(ORG_CITY_NAMES);
}

// Where a known province or city name can begin.
const WordStarts& place_name_starts() {
  static const WordStarts starts(place_name_list());
  return starts;
}

bool place_name_start_at(std::u32string_view chars, std::size_t i) {
  return place_name_starts().at(chars, i);
}
bool number_follows(std::u32string_view chars, std::size_t i) {
  static const CharSet numerals(U"0123456789一二三四五六七八九十");
  return i + 1 < chars.size() && numerals.contains(chars[i + 1]);
}

}  // namespace

// Where a province or city name can begin (place_name_starts().at).
StartSetDef place_name_starts_set() {
  return {word_first_chars(place_name_list()), place_name_start_at};
}
// Where a road word ends (路 街 道 巷 弄, the 同 of 胡同) with a number right
// after it.
StartSetDef road_number_marks_set() {
  return {U"路街道巷弄同", number_follows};
}
StartSetDef district_ends_set() {
  return {U"区县镇"};
}
StartSetDef city_ends_set() {
  return {U"市州盟"};
}

namespace {

// Every match of the district and city patterns holds a road number mark
// (kRoadNumberMarks), at most kDistrictRoadReach or kCityRoadReach
// characters after its start.
// name{1,5} 区 road{1,15} and a road word of up to two characters.
constexpr std::size_t kDistrictRoadReach = 5 + 1 + 15 + 2;
// name{2,4} 市 (name{1,5} 区)? road{1,15} and a road word.
constexpr std::size_t kCityRoadReach = 4 + 1 + 6 + 15 + 2;

template <typename F>
void for_each_match_near_roads(const TextView& view, const Regex& anchored,
                               std::span<const StartPosition> ends, std::size_t near,
                               std::size_t far, std::span<const StartPosition> marks,
                               std::size_t reach, F&& f) {
  const auto before_ends = positions_before(ends, near, far);
  for_each_match_starting(anchored, view, starts_before_marks(before_ends, marks, reach), f);
}

}  // namespace

void detect_addresses(const TextView& view, const StartIndex& starts, Candidates& out) {
  static RegexCell province_cell;
  static RegexCell district_cell;
  static RegexCell city_cell;
  const AddressPatterns& p = address_patterns();
  // The province pattern starts with a known name: it is tried only where
  // the first character of one stands.
  const Regex& province_first = rules_regex(province_cell, p.province_first);
  for_each_match_starting(province_first, view, starts.of(kPlaceNameStarts),
                          [&](const Match& m) { push_if_long(view, m, out); });
  // Both need a road and a house number a few characters on; without one
  // nearby a position is not tried at all.
  const std::span<const StartPosition> marks = starts.of(kRoadNumberMarks);
  if (marks.empty()) return;
  for_each_match_near_roads(view, rules_regex(district_cell, p.district_first),
                            starts.of(kDistrictEnds), 1, 5, marks, kDistrictRoadReach,
                            [&](const Match& m) { push_if_long(view, m, out); });
  for_each_match_near_roads(view, rules_regex(city_cell, p.city_first), starts.of(kCityEnds), 2, 4,
                            marks, kCityRoadReach,
                            [&](const Match& m) { push_if_long(view, m, out); });
}

}  // namespace ostrel
