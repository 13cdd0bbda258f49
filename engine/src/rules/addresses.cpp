// Postal addresses, written from the large unit to the small one: three
// patterns (known province or city first; district, county or town first;
// city, prefecture or league first), each ending at a house number or an
// address end word and taking along building and room numbers.
#include <string>

#include "rules/blocks.h"
#include "rules/rule_context.h"
#include "rules/rule_pass.h"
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
    p.province_first = "(?:" + std::string(ORG_PROVINCE_NAMES) + "|" +
                       std::string(ORG_CITY_NAMES) +
                       ")(?:省|市|自治区|特别行政区|壮族自治区|回族自治区|维吾尔自治区)?" +
                       name_char + "{0,40}?(?:" + std::string(ADDRESS_SUFFIXES) + ")" + tail;
    p.district_first = name_char + "{1,5}(?:区|县|镇)" + road_and_number;
    p.city_first = name_char + "{2,4}(?:市|州|盟)(?:" + name_char + "{1,5}(?:区|县|市|旗))?" +
                   road_and_number;
    return p;
  }();
  return patterns;
}

void push_long_matches(const TextView& view, const Regex& re, Candidates& out) {
  re.for_each(view.text, [&](const Match& m) {
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    if (e - s >= kMinAddressChars) push_rule_span(out, s, e, Kind::Address);
  });
}

}  // namespace

void detect_addresses(const TextView& view, Candidates& out) {
  static RegexCell province_cell;
  static RegexCell district_cell;
  static RegexCell city_cell;
  const AddressPatterns& p = address_patterns();
  push_long_matches(view, rules_regex(province_cell, p.province_first), out);
  push_long_matches(view, rules_regex(district_cell, p.district_first), out);
  push_long_matches(view, rules_regex(city_cell, p.city_first), out);
}

}  // namespace ostrel
