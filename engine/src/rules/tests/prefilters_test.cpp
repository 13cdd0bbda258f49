// The rule blocks speed up some patterns without changing what they match:
// surname patterns are tried only where a surname starts, and bounded
// patterns get a look-ahead for a word they need a few characters on. Each
// fast form is checked here against the plain pattern on random text.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "rules/quantities_scan.h"
#include "rules/reference_numbers.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "rules/word_lists.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Draws 1 to max_len code points uniformly from alphabet, so the text is never empty. The alphabet
// must be non-empty for the modulo.
std::string random_text(std::mt19937& rng, std::u32string_view alphabet, std::size_t max_len) {
  std::u32string chars;
  std::size_t len = 1 + rng() % max_len;
  for (std::size_t i = 0; i < len; ++i) chars += alphabet[rng() % alphabet.size()];
  return utf8_from_chars(chars);
}

// Text made of address-like pieces, so that the long address patterns
// match often enough to be compared, near their length limits too.
std::string random_pieces(std::mt19937& rng) {
  // Each segment takes one entry from every slot in order: a lead, a name, a city, a district, a
  // street name, a road suffix, a number and a unit. Empty entries let parts drop out.
  static const std::vector<std::vector<const char*>> kSlots = {
      {"", "在", "的", "\n", "朝阳", "海淀", "呼和"},
      {"", "新城", "中关", "一二", "·"},
      {"", "市", "州", "村"},
      {"区", "县", "镇", "市", "州", "盟", "旗", "街道"},
      {"", "建国", "中山东", "的", "人民南"},
      {"路", "街", "大道", "", "社区", "片区"},
      {"88号", "一号", "3号", "", "3组"},
      {"", "2单元", "501室"},
  };
  std::string text;
  // Up to three segments in a row, so a pattern can meet adjacent addresses and matches near its
  // length limits.
  std::size_t segments = 1 + rng() % 3;
  for (std::size_t i = 0; i < segments; ++i) {
    for (const auto& slot : kSlots) text += slot[rng() % slot.size()];
  }
  return text;
}

// The reference is every match of the regex over the whole text, as byte start and end pairs in
// the order found.
Spans plain_matches(const Regex& re, std::string_view text) {
  Spans out;
  re.for_each(text, [&](const Match& m) { out.emplace_back(m.start(), m.end()); });
  return out;
}

// Patterns that begin with a surname, or with a province name, must give the same matches whether
// tried only at their start characters or searched plainly.
TEST(Prefilters, SurnamePatternsTriedAtSurnameStarts) {
  const std::string surname(surname_pattern());
  // Patterns 0 to 2 begin with a surname, and pattern 3 begins with a province name.
  const std::string patterns[] = {
      surname + "(?:先生|女士|小姐)",
      surname + "[某*＊×][\\p{Han}]",
      "(" + surname + "[\\p{Han}--[的在]]{1,2})\\s?(?:的电话|电话|在[^\\s，。]{0,8}?[路街道号])",
      "(?:" + std::string(ORG_PROVINCE_NAMES) + ")市?[\\p{Han}--[的]]{0,6}?(?:号|室)",
  };
  // These are the start characters for pattern 3; a province name beginning elsewhere would lose
  // its matches and fail the assertion.
  const StartChars province_starts(U"北天上重河山辽吉黑江浙安福湖广海四贵云陕甘青台内西宁新香澳");
  // The alphabet mixes compound surnames, surname characters that are also words (于, 和), courtesy
  // words, masks, contact words, province characters and a space.
  const std::u32string alphabet = U"欧阳司马长孙王张李于和先生女士某*明的电话在路号北京上海市江苏 ";
  std::mt19937 rng(11);
  for (std::size_t p = 0; p < std::size(patterns); ++p) {
    Regex plain = must_compile(patterns[p]);
    Regex anchored = must_compile(anchored_pattern(patterns[p]));
    // Pattern 3 is the one at index 3; every other pattern uses the surname starts.
    const StartChars& starts = p == 3 ? province_starts : surname_start_chars();
    for (int round = 0; round < 300; ++round) {
      std::string text = random_text(rng, alphabet, 24);
      TextView view = build_text_view(text);
      Spans fast;
      // The anchored pattern is tried only at positions whose character is in starts.
      for_each_match_at_starts(view, anchored, starts,
                               [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
      // Only the first 40 bytes of the pattern go into the message; the cut may split a UTF-8
      // character, but only in that message.
      ASSERT_EQ(fast, plain_matches(plain, text)) << patterns[p].substr(0, 40) << " on " << text;
    }
  }
}

// Each case pairs a look-ahead prefix with its pattern, and prefixing the look-ahead must not
// change a single match.
TEST(Prefilters, LookAheadsKeepTheMatches) {
  const std::string stop = utf8_from_chars(ADDRESS_STOP_CHARS);
  // The -- set difference removes the stop characters from the characters a name or road may hold.
  const std::string name_char = "[\\p{Han}A-Za-z0-9\\-#（）()--[" + stop + "]]";
  const std::string road = "[\\p{Han}0-9--[" + stop + "]]{1,15}?(?:路|街|大道|道)[0-9一二]+号";
  // Each look-ahead asks for the character that the pattern itself needs at the same distance. For
  // example, (?=.{1,5}?[区县镇]) mirrors name_char{1,5} followed by 区, 县 or 镇, so it skips only
  // starts that would fail anyway.
  const std::pair<std::string, std::string> cases[] = {
      {"(?=.{1,5}?[区县镇])", name_char + "{1,5}(?:区|县|镇)" + road},
      {"(?=.{2,4}?[市州盟])",
       name_char + "{2,4}(?:市|州|盟)(?:" + name_char + "{1,5}(?:区|县|市|旗))?" + road},
      {"(?=.{1,4}?村)",
       "[\\p{Han}]{1,4}村[一二三四五六七八九十\\d]{1,3}(?:组|社|队)(?:\\d{1,4}号)?"},
      {"(?=.{2,4}?[街路])",
       "(?:\\p{Han}{2,4}街道\\p{Han}{2,4}?社区|\\p{Han}{2,4}?路(?:[东西南北中]段)?片区)"},
  };
  const std::u32string alphabet =
      U"区县镇市州盟旗村组队街道路段片社的在和中山东一二12号·•\n 阿依古丽买提王庄新城";
  std::mt19937 rng(5);
  for (const auto& [look_ahead, pattern] : cases) {
    Regex plain = must_compile(pattern);
    Regex fast = must_compile(look_ahead + pattern);
    for (int round = 0; round < 800; ++round) {
      // Odd rounds use random characters, and even rounds use address pieces.
      std::string text = round % 2 ? random_text(rng, alphabet, 30) : random_pieces(rng);
      ASSERT_EQ(plain_matches(fast, text), plain_matches(plain, text))
          << look_ahead << " on " << text;
    }
  }
}

// Name patterns tried only where they start (a label, a surname) and, for
// the surname ones, where the word they need after the name stands within
// reach of the surname.
TEST(Prefilters, NamePatternsTriedWhereTheirWordsStand) {
  const std::string surname(surname_pattern());
  // A name character is any Han character outside both name stop sets.
  const std::string name_char = "[\\p{Han}--[" + utf8_from_chars(NAME_STOP_CHARS_1) +
                                utf8_from_chars(NAME_STOP_CHARS_2) + "]]";
  const std::string roles = std::string(ROLE_WORDS) + "|" + std::string(ADDRESSING_WORDS);
  const std::string common_titles = "总|董|经理|师傅|律师|老师|工|先生|小姐|阿姨";
  const std::string titles = "部长|行长|护士长|总监|董事长|经理|主任|师傅|大姐|哥|姐";
  // starts holds the characters where a match may begin. anchors holds a character the match needs
  // at near..far characters after that start.
  struct Case {
    std::string pattern;
    CharSet starts;
    CharSet anchors;
    std::size_t near;
    std::size_t far;
  };
  // Label and role patterns are their own anchor, at distance 0. In the possessive pattern, a
  // surname of 1 or 2 characters, then 1 or 2 name characters and an optional space, put the
  // contact word 2 to 5 characters after the start: 1+1 gives 2, and 2+2+1 gives 5. The courtesy,
  // mask and title words stand 1 or 2 characters after it.
  const Case cases[] = {
      {"(?:" + std::string(NAME_LABELS) + ")[：:\\s]*(" + surname + name_char + "{1,2})",
       word_start_chars(NAME_LABELS), word_start_chars(NAME_LABELS), 0, 0},
      {"(?:" + roles + ")[：:\\s]*(" + std::string(filtered_surname_pattern()) + name_char +
           "{1,2})",
       word_start_chars(roles), word_start_chars(roles), 0, 0},
      {"(" + surname + name_char + "{1,2})\\s?(?:" + std::string(POSSESSIVE_CONTACT_WORDS) + ")",
       surname_start_chars(), word_start_chars(POSSESSIVE_CONTACT_WORDS), 2, 5},
      {surname + "(?:先生|女士|小姐)", surname_start_chars(), CharSet(U"先女小"), 1, 2},
      {surname + "[某*＊×][\\p{Han}]", surname_start_chars(), CharSet(U"某*＊×"), 1, 2},
      {std::string(common_surname_pattern()) + "(?:" + common_titles + ")|" + surname +
           "(?:" + titles + ")",
       surname_start_chars(), CharSet(U"总董经师律老工先小阿部行护主大哥姐"), 1, 2},
  };
  // Slots in order are a lead word, a separator, 老 or 小, a surname, a given name or mask, an
  // optional space and a trailing word.
  static const std::vector<std::vector<const char*>> kNameSlots = {
      {"", "，", "的", "联系人", "姓名", "患者", "叫", "cc", "我是", "在"},
      {"", "：", " "},
      {"", "", "老", "小"},
      {"王", "欧阳", "长孙", "李", "于", "张"},
      {"", "明", "红", "明红", "某", "*"},
      {"", "", " "},
      {"", "的电话", "电话", "手机", "在中山路", "先生", "女士", "小姐", "总", "经理", "部长", "姐",
       "某", "×明", "师傅"},
  };
  const std::u32string alphabet =
      U"欧阳司马长孙王张李于某*×先生女士小姐明红的电话手机在路号卡 :：姓名联系人患者叫找cc我是"
      U"总监经理师傅部长护士大姐哥工老，";
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    Regex plain = must_compile(c.pattern);
    Regex anchored = must_compile(anchored_pattern(c.pattern));
    // matched counts the rounds in which the plain pattern found anything, so the bound at the end
    // shows the comparison was not run only on empty results.
    int matched = 0;
    for (int round = 0; round < 800; ++round) {
      std::string text;
      if (round % 2) {
        text = random_text(rng, alphabet, 30);
      } else {
        for (std::size_t k = 0, n = 1 + rng() % 3; k < n; ++k)
          for (const auto& slot : kNameSlots) text += slot[rng() % slot.size()];
      }
      TextView view = build_text_view(text);
      Spans fast;
      // A start character is tried only when an anchor character stands near..far characters after
      // it.
      for_each_match_at_starts_near(view, anchored, c.starts, c.anchors, c.near, c.far,
                                    [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
      Spans expected = plain_matches(plain, text);
      matched += !expected.empty();
      ASSERT_EQ(fast, expected) << c.pattern.substr(0, 40) << " on " << text;
    }
    EXPECT_GT(matched, 20) << c.pattern.substr(0, 40);
  }
}

// In ab区cd区区e, 区 stands at 2, 5 and 6.
TEST(Prefilters, PositionsBeforeAnchorsCoverEachWindowOnce) {
  const TextView view = build_text_view("ab区cd区区e");
  auto is_qu = [](char32_t c) { return c == U'区'; };
  // With distances 1..2, anchor 2 gives 0 and 1, anchor 5 gives 3 and 4, and anchor 6 gives 4 and
  // 5. Position 4 is listed once, even though two anchors cover it.
  EXPECT_EQ(positions_before_anchors(view, is_qu, 1, 2),
            (std::vector<StartPosition>{0, 1, 3, 4, 5}));
  // Distance 0 gives the anchors themselves.
  EXPECT_EQ(positions_before_anchors(view, is_qu, 0, 0), (std::vector<StartPosition>{2, 5, 6}));
  // With distances 3..9, anchor 2 yields no position, because 2 − 3 is below zero. Anchors 5 and 6
  // give 0 to 3.
  EXPECT_EQ(positions_before_anchors(view, is_qu, 3, 9), (std::vector<StartPosition>{0, 1, 2, 3}));
  // Without an anchor, no position is listed.
  EXPECT_TRUE(positions_before_anchors(build_text_view("abc"), is_qu, 0, 4).empty());
}

// Patterns that need a certain character a bounded distance after their
// start are tried only before one; the walk must give the plain matches.
TEST(Prefilters, PatternsTriedBeforeTheCharacterTheyNeed) {
  const std::string stop = utf8_from_chars(ADDRESS_STOP_CHARS);
  const std::string name_char = "[\\p{Han}A-Za-z0-9\\-#（）()--[" + stop + "]]";
  const std::string road = "[\\p{Han}0-9--[" + stop + "]]{1,15}?(?:路|街|大道|道)[0-9一二]+号";
  // Wraps a membership test in a std::function so that each case can carry its own anchor set.
  auto one_of = [](std::u32string_view set) {
    return std::function<bool(char32_t)>([set](char32_t c) { return in_char_set(set, c); });
  };
  // When slots is left empty, the piece rounds fall back to random_pieces.
  struct Case {
    std::string pattern;
    std::function<bool(char32_t)> anchor;
    std::size_t near;
    std::size_t far;
    std::u32string_view alphabet;
    // Pieces that make matches likely: one of each slot, in turn.
    std::vector<std::vector<const char*>> slots = {};
  };
  const std::u32string_view places =
      U"区县镇市州盟旗村组队街道路段片社的在和中山东一二12号·•\n 阿依古丽买提王庄新城";
  // near and far give the distance from a match's start to the anchor character it needs. For
  // example, the document-number pattern opens with one letter and then up to 15 items of 1 or 2
  // characters, so its bracket lies 1 to 1 + 15·2 = 31 characters after the start. Patterns with
  // 0, 0 start on the anchor itself.
  const Case cases[] = {
      {"(?=.{1,5}?[区县镇])" + name_char + "{1,5}(?:区|县|镇)" + road, one_of(U"区县镇"), 1, 5,
       places},
      {"(?=.{2,4}?[市州盟])" + name_char + "{2,4}(?:市|州|盟)(?:" + name_char +
           "{1,5}(?:区|县|市|旗))?" + road,
       one_of(U"市州盟"), 2, 4, places},
      {"(?=.{1,4}?村)[\\p{Han}]{1,4}村[一二三四五六七八九十\\d]{1,3}(?:组|社|队)(?:\\d{1,4}号)?",
       one_of(U"村"),
       1,
       4,
       places,
       {{"", "王庄", "住在王", "的"},
        {"村"},
        {"一", "3", "十二", "٣"},
        {"组", "社", "队", ""},
        {"", "12号"}}},
      {"(?=.{2,4}?[街路])(?:\\p{Han}{2,4}街道\\p{Han}{2,4}?社区|\\p{Han}{2,4}?路(?:[东西南北中]段)?"
       "片区)",
       one_of(U"街路"),
       2,
       4,
       places,
       {{"", "朝阳", "在"},
        {"建国", "中山东", "和"},
        {"街道", "路", "路东段"},
        {"和平", ""},
        {"社区", "片区"}}},
      {"(?:^|[的在住于位、，。：:\\s（(“\"《])([\\p{Han}]{2,6}?(?:小区|家园|新村|公寓|花园小区))",
       one_of(U"区园村寓"), 3, 10, U"的在住，\n 小区家园新村公寓花园阳光王庄东"},
      {"\\p{Han}{2,6}(?:[·•・]\\p{Han}{2,8}){1,2}", one_of(U"·•・"), 2, 6, U"阿依古丽买提·•・ a\n"},
      {R"([\p{Han}A-Za-z](?:[\p{Han}A-Za-z]| [\p{Han}]){0,15}[〔\[［【]\s?(?:19|20)\d{2}\s?[〕\]］】]\s?(?:[\p{Han}]{0,6}?第)?\s?\d+[0-9A-Za-z]*(?:-\d+)?(?:[、,，]\d+)*\s?号)",
       one_of(U"〔[［【"),
       1,
       31,
       U"国办发京政 a〔[［【〕]］】2019 第号、,1",
       {{"", "国办发", "印发了京政 发", "a", "根据省人民政府办公厅关于进一步加强"},
        {"", " "},
        {"〔", "[", "［", "【"},
        {"", " "},
        {"2019", "2023", "1899"},
        {"〕", "]", "］", "】"},
        {"", "第", "字第"},
        {"1", "12", "3a", "4-5"},
        {"", "、2", ",3"},
        {"号", ""}}},
      {R"(\p{Han}[（(](\d{8,12})[）)])",
       one_of(U"（("),
       1,
       1,
       U"号码（(）)1234567٣８ ",
       {{"", "号码", "码"},
        {"（", "(", ""},
        {"12345678", "1234567890123", "٣٣٣٣٣٣٣٣"},
        {"）", ")"}}},
      {R"([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼][\p{Han}]{0,3}\s?\d{12,20})",
       one_of(U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼"),
       0,
       0,
       U"京粤市 1234",
       {{"", "京", "粤", "北京"},
        {"", "市", "字号"},
        {"", " "},
        {"123456789012", "1234567890123456789012"}}},
      {"[京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼] ?[A-Za-zＡ-Ｚ][·•\\s]?"
       "(?:[A-Z0-9]{4} ?[挂学警]|[A-Z0-9]{5} ?挂|[A-Z0-9]{5,6}|"
       "[A-Z0-9０-９]{0,4}[×*＊xX]{1,5}[A-Z0-9]{0,3})",
       one_of(U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼"),
       0,
       0,
       U"京粤A· 12345挂学×*x０",
       {{"", "京", "粤", "车牌京"},
        {"", " "},
        {"A", "Ｂ", "c"},
        {"", "·", " "},
        {"1234", "12345", "123456", "1××", "AB"},
        {"", " ", "挂", "学"}}},
      {R"((?:\d{1,3}\.){3}\d{1,3})",
       one_of(U"."),
       1,
       3,
       U"1234567890..a ٣",
       {{"", "1", "12", "123", "1234"},
        {".", ""},
        {"1", "25", "255"},
        {".", ".."},
        {"0", "10"},
        {".", ""},
        {"7", "", "٣"}}},
      {"(?:工行|建行|农行|中行|交行|招行|浦发|邮储|农商行|农信社|信用社)(?:[\\p{Han}]{1,8}?(?:支行|"
       "分行|"
       "营业部|网点|分理处|储蓄所))?",
       one_of(U"工建农中交招浦邮信"),
       0,
       0,
       U"工建农中交招浦邮信行发储商社支分营业部网点 ",
       {{"", "在", "中", "外"},
        {"工行", "农商行", "信用社", "中行"},
        {"", "北京", "朝阳区"},
        {"", "支行", "分行", "网点"}}},
      {"(?:户籍地址|户籍地|现住址|住址|考场|工作地点)[ \\t]*[:：\\t][ "
       "\\t]*([^\\t\\n，。；;）)、]{3,45})",
       one_of(U"户现住考工"),
       0,
       0,
       U"户籍地址现住考场工作点：: \t北京市12号，\n",
       {{"", "的", "户籍", "现"},
        {"户籍地址", "住址", "工作地点", "考场"},
        {"", " "},
        {"：", ":", "\t"},
        {"北京市朝阳区12号", "一二", "家"},
        {"", "，", "\n"}}},
      {R"([\p{Han}]{1,10}字\s?(?:19|20)\d{2}\s?第\s?\d{1,8}\s?号)",
       one_of(U"字"),
       1,
       10,
       U"京民字 2019第号1,",
       {{"", "京民", "北京市朝阳区人民法院民", "的"},
        {"字"},
        {"", " "},
        {"2019", "1899"},
        {"第", ""},
        {"12", "123456789"},
        {"号", ""}}},
  };
  // Two rounds in three use the case's alphabet, and the third uses its slots or random_pieces.
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    Regex plain = must_compile(c.pattern);
    Regex anchored = must_compile(anchored_pattern(c.pattern));
    int matched = 0;
    for (int round = 0; round < 600; ++round) {
      std::string text;
      if (round % 3 != 2) {
        text = random_text(rng, c.alphabet, 40);
      } else if (c.slots.empty()) {
        text = random_pieces(rng);
      } else {
        for (std::size_t k = 0, n = 1 + rng() % 4; k < n; ++k)
          for (const auto& slot : c.slots) text += slot.empty() ? "" : slot[rng() % slot.size()];
      }
      TextView view = build_text_view(text);
      Spans fast;
      // The anchored pattern is tried only at the listed positions, in order.
      for_each_match_starting(anchored, view,
                              positions_before_anchors(view, c.anchor, c.near, c.far),
                              [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
      Spans expected = plain_matches(plain, text);
      matched += !expected.empty();
      ASSERT_EQ(fast, expected) << c.pattern.substr(0, 40) << " on " << text;
    }
    // Every pattern must match in more than 10 of the 600 rounds.
    EXPECT_GT(matched, 10) << c.pattern.substr(0, 40);
  }
}

TEST(Prefilters, DigitRunPatternsTriedWhereEnoughDigitsFollow) {
  // The number paired with each pattern is the fewest digits it needs at its start: 13 for the
  // long run, and 8 for the first number of the list.
  const std::pair<std::string, std::size_t> cases[] = {
      {R"(\d{13,25})", 13},
      {R"((?<!\d)\d{8,}(?:\s?-\s?\d{8,})?(?:\s?[,，、;；]\s?\d{8,}(?:\s?-\s?\d{8,})?){2,})", 8},
  };
  // 𝟙 lies beyond the Basic Multilingual Plane: the start index then
  // leaves the digits to a walk of their own.
  const std::u32string alphabet = U"0123456789١٢٣１２a号 ,-，、;𝟙";
  std::mt19937 rng(43);
  for (const auto& [pattern, min] : cases) {
    const Regex plain = must_compile(pattern);
    const Regex anchored = must_compile(anchored_pattern(pattern));
    int matched = 0;
    for (int round = 0; round < 1500; ++round) {
      std::u32string chars;
      for (std::size_t k = 0, n = 1 + rng() % 80; k < n; ++k)
        chars += rng() % 10 ? alphabet[rng() % 15] : alphabet[rng() % alphabet.size()];
      const std::string text = utf8_from_chars(chars);
      const TextView view = build_text_view(text);
      // The index is built with its default listing, which is what digit_run_starts reads.
      const StartIndex starts(view, start_set_table());
      Spans fast;
      for_each_match_starting(anchored, view, digit_run_starts(starts, min),
                              [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
      Spans expected = plain_matches(plain, text);
      matched += !expected.empty();
      ASSERT_EQ(fast, expected) << text;
    }
    // Each pattern must match in more than 30 of the 1500 rounds.
    EXPECT_GT(matched, 30) << pattern;
  }
}

TEST(Prefilters, BuildingRunsTriedWhereARunOfDigitsCanBegin) {
  // Pieces are an optional building name, optional letters, a number in ASCII, Arabic-Indic or
  // fullwidth digits or 𝟙, an optional letter, a separator, a unit word and an optional list
  // separator.
  static const std::vector<std::vector<const char*>> kSlots = {
      {"", "", "科技楼", "综合科技楼", "大楼", "1", "a"},
      {"", "", "A", "Bc", "xyz"},
      {"1", "12", "3-2", "٣", "１２", "𝟙"},
      {"", "A"},
      {"", " ", "　", "\t", "-"},
      {"号楼", "栋", "单元", "室", "层", "号", "楼", "米", "单"},
      {"", "、", ", ", ","}};
  const Regex plain = must_compile(BUILDING_RUN_PATTERN);
  const Regex anchored = must_compile(anchored_pattern(BUILDING_RUN_PATTERN));
  std::mt19937 rng(41);
  int matched = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::size_t k = 0, n = 1 + rng() % 5; k < n; ++k)
      for (const auto& slot : kSlots) text += slot[rng() % slot.size()];
    const TextView view = build_text_view(text);
    const StartIndex starts(view, start_set_table());
    Spans fast;
    // building_run_starts takes its positions from the index alone.
    for_each_match_starting(anchored, view, building_run_starts(starts),
                            [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
    Spans expected = plain_matches(plain, text);
    matched += !expected.empty();
    ASSERT_EQ(fast, expected) << text;
  }
  // More than 200 of the 2000 texts must hold a building run.
  EXPECT_GT(matched, 200);
}

// Codes of capitals and digits: the hand scanner gives the matches of the
// pattern it stands for, and the patterns tried only inside long enough
// runs of capitals and digits give those of their plain walks.
TEST(Prefilters, CapitalCodesAndRunPatternsAgreeWithThePlainPatterns) {
  // I, O and Q are excluded by the code patterns below. The lowercase letter, fullwidth Ａ and 中
  // lie outside [A-Z0-9] and so cut a run.
  const char* pieces[] = {"AB", "I",  "O", "Q", "Z9", "1",  "23",  "456789",      "0123456789",
                          "-",  "--", " ", "a", "中", "Ａ", "x-1", "L1234567890", "91350100M"};
  // Possessive quantifiers make each match a maximal run joined by single hyphens, with no
  // backtracking inside it.
  const Regex codes = must_compile(R"([A-Z0-9]++(?:-[A-Z0-9]++)*+)");
  // The code is 18 characters long: 2 + 6 + 10.
  const std::string credit = "[0-9A-HJ-NPQRTUWXY]{2}[0-9]{6}[0-9A-HJ-NPQRTUWXY]{10}";
  // 17 characters, with I, O and Q excluded.
  const std::string vin = "[A-HJ-NPR-Z0-9]{17}";
  const Regex credit_plain = must_compile(credit);
  const Regex credit_anchored = must_compile(anchored_pattern(credit));
  const Regex vin_plain = must_compile(vin);
  const Regex vin_anchored = must_compile(anchored_pattern(vin));
  std::mt19937 rng(47);
  int credit_found = 0;
  int vin_found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // n may be 0, so empty texts are covered.
    for (std::size_t k = 0, n = rng() % 12; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    const TextView view = build_text_view(text);
    const StartIndex starts(view, start_set_table());
    Spans scanned;
    // The scanner reports character positions, which are converted to bytes so they can be
    // compared with the regex matches.
    for_each_capital_code(starts, [&](std::size_t s, std::size_t e) {
      scanned.emplace_back(view.byte_at_char(s), view.byte_at_char(e));
    });
    ASSERT_EQ(scanned, plain_matches(codes, text)) << text;
    Spans fast;
    // 18 is the full code length, and 2 and 6 are the lengths of the pattern's first two groups.
    for_each_match_starting(credit_anchored, view, capital_run_starts(starts, 18, 2, 6),
                            [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
    const Spans credit_expected = plain_matches(credit_plain, text);
    credit_found += !credit_expected.empty();
    ASSERT_EQ(fast, credit_expected) << text;
    // The same vector is reused for the VIN comparison.
    fast.clear();
    for_each_match_starting(vin_anchored, view, capital_run_starts(starts, 17),
                            [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
    const Spans vin_expected = plain_matches(vin_plain, text);
    vin_found += !vin_expected.empty();
    ASSERT_EQ(fast, vin_expected) << text;
  }
  EXPECT_GT(credit_found, 50);
  EXPECT_GT(vin_found, 50);
}

// Case numbers tried only at an opening bracket with a 1 or 2 after it
// find what the plain pattern finds.
TEST(Prefilters, CaseNumbersAgreeWithThePlainPattern) {
  // The slots also offer 【 and a in the bracket place. These are not in the start set, so every
  // match the plain pattern finds must begin at one of the listed brackets.
  static const std::vector<std::vector<const char*>> kCaseSlots = {
      {"", "中", "x", "12"},
      {"（", "(", "〔", "[", "【", "a"},
      {"", " ", "　"},
      {"2023", "1999", "1899", "20"},
      {"", " "},
      {"）", ")", "〕", "]"},
      {"", " "},
      {"京", "京01", "民初", "粤0305民初"},
      {"", "12"},
      {"民初", "", "执"},
      {"123", "5、6", "7,8", "x"},
      {"", " "},
      {"号", "", "号号"}};
  const Regex case_plain = must_compile(CASE_NUMBER_PATTERN);
  const Regex case_anchored = must_compile(anchored_pattern(CASE_NUMBER_PATTERN));
  std::mt19937 rng(53);
  int cases = 0;
  for (int round = 0; round < 4000; ++round) {
    Spans fast;
    std::string case_text;
    for (std::size_t k = 0, n = 1 + rng() % 3; k < n; ++k)
      for (const auto& slot : kCaseSlots) case_text += slot[rng() % slot.size()];
    const TextView case_view = build_text_view(case_text);
    // start_positions lists every position whose character passes the test.
    const auto brackets = start_positions(
        case_view, [](char32_t c) { return c == U'（' || c == U'(' || c == U'〔' || c == U'['; });
    // case_number_starts keeps only those bracket positions from which a case number may begin.
    for_each_match_starting(case_anchored, case_view, case_number_starts(case_view, brackets),
                            [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
    const Spans case_expected = plain_matches(case_plain, case_text);
    cases += !case_expected.empty();
    ASSERT_EQ(fast, case_expected) << case_text;
  }
  // More than 300 of the 4000 texts must hold a case number.
  EXPECT_GT(cases, 300);
}

// The byte search of label words: found anywhere, at the very start and
// end, not where only the searched byte of the word's first character
// stands, nor past the end of the text.
TEST(Prefilters, TextHasAnyFindsWordsWherePatternsWouldNeedThem) {
  const struct {
    std::string_view text;
    std::initializer_list<std::string_view> words;
    bool found;
  } cases[] = {
      {"会议号：123", {"会议号"}, true},
      {"前文会议号", {"会议ID", "会议号"}, true},
      {"会议室", {"会议号", "会议ID"}, false},
      {"\xe4\xbc\x9a", {"会议"}, false},  // 会 alone: the word runs past the end
      {"x会", {"会议"}, false},
      {"see http://a", {"http://", "www."}, true},
      {"", {"a"}, false},
      {"abc", {"c"}, true},
  };
  // With the index of the text itself, which rules most absent words out
  // beforehand, and with one of another text, which answers for none.
  const TextView other = build_text_view("另一段文字");
  // The call with this index must still give each case's expected answer, so the search over
  // c.text itself decides the result.
  const StartIndex other_index(other, start_set_table());
  for (const auto& c : cases) {
    const TextView view = build_text_view(c.text);
    const StartIndex index(view, start_set_table());
    // The index rules most absent words out in advance; the answer must not change because of it.
    EXPECT_EQ(text_has_any(index, view.text, c.words), c.found) << c.text;
    EXPECT_EQ(text_has_any(other_index, c.text, c.words), c.found) << c.text;
  }
}

using StartList = std::vector<StartPosition> (*)(const StartIndex&);

// The pattern tried only at the positions `starts` gives finds what the
// plain pattern finds on `rounds` texts of `make_text`, and more than
// `least` of them hold a match (so that the check counts).
template <typename MakeText>
void expect_starts_find_the_plain_matches(std::string_view pattern, StartList starts,
                                          MakeText make_text, int rounds, int least) {
  // Shared by the document, capital-name and province-number checks below.
  const Regex plain = must_compile(pattern);
  const Regex anchored = must_compile(anchored_pattern(pattern));
  int found = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string text = make_text();
    const TextView view = build_text_view(text);
    const StartIndex index(view, start_set_table());
    Spans fast;
    // starts(index) gives the only positions where the anchored pattern is tried.
    for_each_match_starting(anchored, view, starts(index),
                            [&](const Match& m) { fast.emplace_back(m.start(), m.end()); });
    const Spans expected = plain_matches(plain, text);
    found += !expected.empty();
    ASSERT_EQ(fast, expected) << pattern.substr(0, 30) << " on " << text;
  }
  // found counts the texts with a match, and it must exceed least.
  EXPECT_GT(found, least) << pattern.substr(0, 30);
}

// Document numbers tried only before a year bracket (or 字) with a year
// after it, through characters that may belong to the pattern, find what
// the plain patterns find.
TEST(Prefilters, DocumentNumbersAgreeWithThePlainPatterns) {
  // The slots mix issuers, the odd characters 々, 〇, ｘ and ・, a run of 12 长, brackets along with 字
  // and （, and years both too short (20) and out of range (3023).
  static const std::vector<std::vector<const char*>> kSlots = {
      {"", "依据", "印发了", "，", "x1", "、"},
      {"国办发", "京政发", "ab", "A", "中 文", "京公", "々", "〇", "ｘ", "・", "",
       "长长长长长长长长长长长长"},
      {"〔", "[", "［", "【", "字", "（", "字 ", "字2023第12号", "字 1999 第 5"},
      {"", " ", "　"},
      {"2023", "1999", "20", "3023"},
      {"", " "},
      {"〕", "]", "］", "】", "", "）"},
      {"", " "},
      {"", "第", "文第", " 第"},
      {"5", "12", "-3", "", "5、6"},
      {"", " "},
      {"号", "", "号号"}};
  std::mt19937 rng(61);
  // The lambda holds rng by reference, so each call moves on the one shared generator and the
  // second pattern meets different texts from the first.
  auto make_text = [&] {
    std::string text;
    for (std::size_t k = 0, n = 1 + rng() % 3; k < n; ++k)
      for (const auto& slot : kSlots) text += slot[rng() % slot.size()];
    return text;
  };
  // Each pattern gets 4000 texts, of which more than 300 must hold a match.
  expect_starts_find_the_plain_matches(ISSUED_DOCUMENT_PATTERN, issued_document_starts, make_text,
                                       4000, 300);
  expect_starts_find_the_plain_matches(NUMBERED_DOCUMENT_PATTERN, numbered_document_starts,
                                       make_text, 4000, 300);
}

// Names in capitals and province numbers tried only where their start
// lists say find what the plain patterns find.
TEST(Prefilters, CapitalNamesAndProvinceNumbersAgreeWithThePlainPatterns) {
  // Pieces mix capital words and single capitals, letter–digit mixes, lowercase, province
  // characters, blanks, tabs, ideographic spaces, and digit runs of several lengths.
  const std::vector<std::string> pieces = {"ZHANG",
                                           "SAN",
                                           "LI",
                                           "A",
                                           "AB",
                                           " ",
                                           "  ",
                                           "1",
                                           "X9",
                                           "9X",
                                           "-",
                                           "a",
                                           "Ab",
                                           "京",
                                           "粤A",
                                           "中文",
                                           "、",
                                           "12345678901234",
                                           "123456",
                                           "\t",
                                           "　",
                                           "市",
                                           "1234567890123456789012",
                                           "ZHANG SAN",
                                           "AB CD",
                                           "粤 123456789012",
                                           "京市、1234567890123"};
  std::mt19937 rng(67);
  auto make_text = [&] {
    std::string text;
    // n may be 0, so empty texts are covered.
    for (std::size_t k = 0, n = rng() % 16; k < n; ++k) text += pieces[rng() % pieces.size()];
    return text;
  };
  // Both patterns share the same text maker and therefore the same generator.
  expect_starts_find_the_plain_matches(CAPITAL_NAME_PATTERN, capital_name_starts, make_text, 5000,
                                       300);
  expect_starts_find_the_plain_matches(PROVINCE_DIGIT_RUN_PATTERN, province_digit_run_starts,
                                       make_text, 5000, 300);
}

}  // namespace
}  // namespace ostrel
