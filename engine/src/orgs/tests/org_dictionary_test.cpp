#include "orgs/org_dictionary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/unicode.h"

namespace ostrel {
namespace {

struct Hit {
  std::size_t start;
  std::size_t end;
  std::size_t pattern;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// Random texts of listed names whole, in other letter case, cut short or
// run together, among other characters of one to four bytes: the filtered
// scan finds exactly the matcher's matches.
TEST(OrgDictionary, FilteredScanFindsTheMatchersMatches) {
  const OrgDictionary& dict = shared_org_dictionary();
  const std::vector<std::string> others = {"的", "在", "公司", "中", "国", "a",  "B",    "7",
                                           "-",  " ",  "é",    "😀",  "，", "\n", "华强", "银行"};
  std::mt19937 rng(20261215);
  std::size_t hits = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const std::size_t pieces = 1 + rng() % 12;
    for (std::size_t k = 0; k < pieces; ++k) {
      const std::string& name = dict.names[rng() % dict.names.size()];
      const std::u32string chars = chars_from_utf8(name);
      switch (rng() % 5) {
        case 0:
          text += name;
          break;
        case 1: {
          std::string flipped = name;
          for (char& c : flipped) {
            if (is_ascii_alpha(static_cast<unsigned char>(c)) && rng() % 2) c ^= 0x20;
          }
          text += flipped;
          break;
        }
        case 2:  // the name cut short
          text += utf8_from_chars(chars.substr(0, rng() % (chars.size() + 1)));
          break;
        case 3: {  // one character of the name replaced
          std::u32string changed = chars;
          changed[rng() % changed.size()] = U'的';
          text += utf8_from_chars(changed);
          break;
        }
        default:
          text += others[rng() % others.size()];
      }
    }
    std::vector<Hit> expected;
    dict.automaton.for_each(text, [&](const LiteralMatch& m) {
      expected.push_back(Hit{m.start, m.end, m.pattern});
    });
    std::vector<Hit> got;
    for_each_listed_name(dict, text, [&](const LiteralMatch& m) {
      got.push_back(Hit{m.start, m.end, m.pattern});
    });
    ASSERT_EQ(got, expected) << text;
    hits += got.size();
  }
  EXPECT_GT(hits, 5000u);
}

}  // namespace
}  // namespace ostrel
