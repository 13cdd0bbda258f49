// The recognisers run some patterns in a rewritten form that stays linear
// on long runs of digits, blanks or labels (possessive blanks, no start
// inside a digit run) and try them only where a match can start. Each
// rewrite must find exactly what the plain pattern finds; this checks that
// against the plain pattern on random texts built from telling pieces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "rules/brands_domains.h"
#include "rules/quantities_scan.h"
#include "rules/quantities_text.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// Three property tests check the recognisers' fast paths against slow but plain ones, each on
// thousands of random texts glued from one of three token pools. Each text goes through
// build_text_view. A StartIndex is then built with start_set_table, and quantity_starts reads the
// candidate positions out of it. Those lists are compared with a full walk or with a list rebuilt
// by hand. Each rewritten pattern is run only at its start positions, or over the whole text, and
// its matches are turned by keep into capture offsets. Those offsets must equal what the plain
// pattern yields. Fixed seeds make every failing text reproducible, and the assertions print it.
const std::vector<std::string_view> kQuantityTokens = {"2024,567", "１２３４，５６７",
                                                       "98765",    "3月",
                                                       "12月",     "1",
                                                       "23",       "456",
                                                       "2024",     "7890",
                                                       "１",       "２３",
                                                       "0",        ",",
                                                       "，",       ".",
                                                       " ",        "  ",
                                                       "\t",       "元",
                                                       "万",       "十万",
                                                       "三",       "十",
                                                       "一千",     "两",
                                                       "个",       "个月",
                                                       "天",       "日",
                                                       "年",       "月",
                                                       "号",       "内",
                                                       "以内",     "周",
                                                       "%",        "BP",
                                                       "-",        "+",
                                                       "~",        "至",
                                                       "多",       "余",
                                                       "亿",       "吨",
                                                       "平方米",   "个村",
                                                       "人",       "第",
                                                       "a",        "_",
                                                       "$",        "calendar ",
                                                       "working ", "days",
                                                       "months",   "Sept.",
                                                       "March",    "5th",
                                                       "Jun",      ":",
                                                       "：",       "时",
                                                       "分",       "角",
                                                       "整",       "美元",
                                                       "/",        "19",
                                                       "20",       "07",
                                                       "31",       "一二",
                                                       "〇",       "　",
                                                       "\u00a0",   "٣",
                                                       "㎡",       "％",
                                                       "个百分点", "bp",
                                                       "工作日",   "星期",
                                                       "人民币",   "RMB",
                                                       "US$",      "HK$",
                                                       "USD",      "CNY",
                                                       "￥",       "¥",
                                                       "€",        "£",
                                                       "U",        "人",
                                                       "〇一二三", "五月",
                                                       "2023.",    "20231"};

// Pieces for the English name, court, address and identifier cases. Both the ASCII and the
// full-width colon are included, as are both apostrophes, because the patterns accept each of
// them.
const std::vector<std::string_view> kEnglishTokens = {
    "Name",    "Full Name",    "Attn",      "Attention", "Contact",     "Contact Person",
    "Dear",    "To",           "CC",        ":",         "：",          ",",
    " ",       "  ",           "\t",        "John",      "Smith",       "A.",
    "J.",      "O'Brien",      "Mary-Jane", "The",       "High",        "Court",
    "of",      "Hong",         "Kong",      "City",      "People's",    "People’s",
    "Supreme", "Intermediate", "Bank",      "Branch",    "Sub-branch",  "Solicitors",
    "Street",  "St.",          "Road",      "Unit",      "Flat",        "No.",
    "Lot",     "12",           "5",         "221B",      "London",      "NW1",
    "6XE",     "10001",        "NY",        "#",         "Passport",    "No",
    "no.",     "number",       "ID",        "id card",   "case",        "E12345678",
    "HCA",     "1234",         "-",         "/",         "123-45-6789", "联系人",
    "律师",    "先生",         "经理",      "x",         "中",          "Ltd"};

// Pieces for the region, domain and package cases. "@", "/", ":", "_", "-" and "." are the
// characters the domain and package rewrites refuse in their lookbehind, so texts often put them
// right before a candidate.
const std::vector<std::string_view> kBrandTokens = {
    "北京",   "北京市", "浙江",    "省", "杭州", "市",  "西湖", "区",      "海淀", "县",
    "自治州", "内蒙古", "自治区",  "路", "，",   "a",   "ab",   "example", ".",    "com",
    "cn",     "com.cn", "net",     "io", "app",  "www", "@",    "/",       "-",    "_",
    "1",      "23",     "tencent", "mm", "Ai",   "COM", ":",    "K",       "香港", "特别行政区"};

// A template rather than a lambda, so that each instantiation is a plain function and can fill the
// function-pointer field RewriteCase::starts.
template <QuantityList list>
std::vector<StartPosition> quantity_list_of(const TextView& v) {
  // The index is rebuilt over the whole view on each call; only the one list named by the template
  // argument is returned.
  const StartIndex starts(v, start_set_table());
  return quantity_starts(starts).of(list);
}
// The start sets of the English and brand recognisers, as they use them.
std::vector<StartPosition> chinese_label_starts(const TextView& v) {
  // The first character of every Chinese label alternative in the "name beside Chinese label"
  // pattern, plus A to Z for its second alternative, which opens with [A-Z]. The set is static, so
  // it is built once.
  static const CharSet labels(U"联负姓法代经总董律医患客收申被原甲乙ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return start_positions(v, [](char32_t c) { return labels.contains(c); });
}
// N, P, L, F, A, S, U and R open No, Plot, Lot, Flat, Apt, Suite, Unit, Room and Rm; digits cover
// a bare \d{1,6} house number. The street pattern opens with \b, hence the boundary variant.
std::vector<StartPosition> street_address_starts(const TextView& v) {
  return boundary_start_positions(v, [](char32_t c) {
    return std::u32string_view(U"NPLFASUR").find(c) != std::u32string_view::npos ||
           may_be_decimal_digit(c);
  });
}
// The social security number pattern opens with \b\d, so only digits at a boundary are offered.
std::vector<StartPosition> boundary_digits(const TextView& v) {
  return boundary_start_positions(v, may_be_decimal_digit);
}
std::vector<StartPosition> province_starts(const TextView& v) {
  // One entry for each first character of the province alternatives, for example 河 for both 河北 and
  // 河南.
  static const CharSet firsts(U"北天上重河山辽吉黑江浙安福湖广海四贵云陕甘青台内西宁新香澳");
  return start_positions(v, [](char32_t c) { return firsts.contains(c); });
}

// One plain pattern and its rewrite, to be compared on texts drawn from tokens.
struct RewriteCase {
  // Shown only in the failure message.
  const char* name;
  // The reference. It is always run over the whole text with for_each.
  const char* plain;
  // Often differs only by (?<!\d) or (?<!numeral) before a leading run, and by possessive blanks.
  // Where it is identical to plain, the case checks only that the start set misses no match.
  const char* rewritten;
  // The positions the recogniser tries the rewrite at (through
  // for_each_match_starting), or none when it walks the text plainly.
  std::vector<StartPosition> (*starts)(const TextView&);
  // A reference to one of the namespace-scope pools, which outlive the cases array.
  const std::vector<std::string_view>& tokens;
  bool domain_boundaries;  // compare only matches the domain boundary test keeps
};

// Every capture of every kept match, as byte offsets.
using Found = std::vector<std::vector<StartPosition>>;

// The comparison covers every capture's start and end, not only the whole match span. Because
// Found is an ordered vector, the two scans must also report matches in the same order and the
// same number of times.
void keep(const TextView& view, const Match& m, bool domain_boundaries, Found& found) {
  // The boundary test takes character indices, so the match's byte offsets are converted first.
  // When domain_boundaries is false, every match is kept.
  if (domain_boundaries &&
      !domain_boundary_ok(view, view.char_at_byte(m.start()), view.char_at_byte(m.end())))
    return;
  std::vector<StartPosition> offsets;
  for (const Capture& c : m.groups) {
    offsets.push_back(c.start);
    offsets.push_back(c.end);
  }
  found.push_back(std::move(offsets));
}

// The lists found from the start index are those of the walk over every
// character, also where a digit beyond the plane makes the index fall back.
// A text of up to `most` quantity tokens and `extras`.
std::string quantity_text(std::mt19937& rng, std::initializer_list<std::string_view> extras,
                          std::size_t most) {
  // A copy, so the extras of one test never leak into kQuantityTokens or into another test.
  std::vector<std::string_view> tokens = kQuantityTokens;
  tokens.insert(tokens.end(), extras.begin(), extras.end());
  std::string text;
  // n is rng() % most, so a text has 0 to most-1 tokens; with most 30 that is at most 29, and it
  // can be empty. Tokens that appear twice in the pool, such as "人", or that appear again in
  // extras, such as "March", are drawn more often.
  for (std::size_t k = 0, n = rng() % most; k < n; ++k) text += tokens[rng() % tokens.size()];
  return text;
}

TEST(PatternRewrites, QuantityStartsFromTheIndexAreThoseOfTheFullWalk) {
  // The extras add month names and double-struck digits outside the Basic Multilingual Plane,
  // which send the index down its fallback path.
  std::mt19937 rng(29);
  for (int round = 0; round < 2000; ++round) {
    const std::string text =
        quantity_text(rng, {"Jan", "March", "Dec.", "𝟙", "𝟚𝟛", "a", "中", "第"}, 30);
    const TextView v = build_text_view(text);
    // The reference: candidate lists found by visiting every character.
    const QuantityStarts full = walked_quantity_starts(v);
    const StartIndex starts(v, start_set_table());
    const QuantityStarts indexed = quantity_starts(starts);
    // Every one of the kQuantityLists lists must match exactly, including order; a failure prints
    // the list number and the text.
    for (std::size_t list = 0; list < kQuantityLists; ++list)
      ASSERT_EQ(indexed.lists[list], full.lists[list]) << list << " " << text;
  }
}

// The follower lists of one walk are those NumberThen::starts gives, list
// by list, over the plain leading positions (first and last three digits
// of each run, signs, numerals), also on long runs of "1-" and the like.
TEST(PatternRewrites, FollowerListsAreThoseOfEachListOnItsOwn) {
  // The extras build long alternating runs such as "1-1-1-1-" and "1 1 1 ". There every position
  // is a plausible start, so any gap in the follower lists would show.
  std::mt19937 rng(2029);
  for (int round = 0; round < 3000; ++round) {
    const std::string text =
        quantity_text(rng, {"1-", "1-1-1-1-", "1 1 1 ", "𝟙", "多", "个月", "\n"}, 40);
    const TextView v = build_text_view(text);
    std::vector<StartPosition> digits;
    std::vector<StartPosition> signs_and_digits;
    std::vector<StartPosition> numerals;
    std::vector<StartPosition> numerals_and_digits;
    // Rebuilds the plain leading positions by hand. i advances either past a whole digit run or by
    // one character.
    for (std::size_t i = 0; i < v.size();) {
      const char32_t c = v.chars[i];
      // Only a digit opens a run. Signs and numerals are checked below, and only at positions that
      // are not digits.
      if (may_be_decimal_digit(c)) {
        std::size_t end = i;
        while (end < v.size() && may_be_decimal_digit(v.chars[end])) ++end;
        for (std::size_t k = i; k < end; ++k) {
          // Keeps the first digit of the run and its last three. For a run of six digits starting
          // at 0 (end 6), k=0 is kept, k=1 and k=2 are skipped since 4<6 and 5<6, and k=3, 4 and 5
          // are kept, giving 0,3,4,5. A run of three or fewer keeps every digit.
          if (k != i && k + 3 < end) continue;
          digits.push_back(static_cast<StartPosition>(k));
          signs_and_digits.push_back(static_cast<StartPosition>(k));
          numerals_and_digits.push_back(static_cast<StartPosition>(k));
        }
        // Jumping to the run's end means no run is scanned twice and i never lands inside a run.
        i = end;
        continue;
      }
      // A sign is a leading position only for the percentage list, whose pattern opens with [-+]?.
      if (c == U'+' || c == U'-') signs_and_digits.push_back(static_cast<StartPosition>(i));
      if (is_chinese_numeral(c)) {
        numerals.push_back(static_cast<StartPosition>(i));
        numerals_and_digits.push_back(static_cast<StartPosition>(i));
      }
      ++i;
    }
    const StartIndex starts(v, start_set_table());
    const QuantityStarts found = quantity_starts(starts);
    // Only the first kFollowerLists lists are follower lists; the rest are not checked here.
    for (std::size_t list = 0; list < kFollowerLists; ++list) {
      const auto l = static_cast<QuantityList>(list);
      // Numeral currency amounts start at a numeral. Percentages can start at a sign or a digit,
      // and Chinese periods at a numeral or a digit. Every other follower list starts at a digit
      // only.
      const std::vector<StartPosition>& from = l == kNumeralCurrencyStarts ? numerals
                                               : l == kPercentStarts       ? signs_and_digits
                                               : l == kPeriodStarts        ? numerals_and_digits
                                                                           : digits;
      // quantity_follower(l).starts filters the hand-built candidates. Its result must equal the
      // list the index produced in a single pass.
      ASSERT_EQ(found.of(l), quantity_follower(l).starts(v, from)) << list << " " << text;
    }
  }
}

TEST(PatternRewrites, FindWhatThePlainPatternsFind) {
  // Cases with a start function are only tried at those positions, so their start sets must cover
  // every place the plain pattern can begin. Cases with nullptr compare the rewrite as a
  // whole-text scan.
  const RewriteCase cases[] =
      {
          {"amount with currency word",
           R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)(?:\s*[-~～—至到]\s*(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?))?\s*(?:十万|百万|千万|万亿|十|百|千|万|亿)?\s*(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|(?<!\d)\d+(?:\.\d+)?)(?:\s*+[-~～—至到]\s*+(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?))?\s*+(?:十万|百万|千万|万亿|十|百|千|万|亿)?\s*+(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           quantity_list_of<kCurrencyStarts>, kQuantityTokens, false},
          {"amount in numerals",
           R"re([零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           R"re((?<![零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬])[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           quantity_list_of<kNumeralCurrencyStarts>, kQuantityTokens, false},
          {"English date",
           R"re(\b(?:\d{1,2}(?:st|nd|rd|th)? (?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?,? (?:19|20)\d{2}|(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.? \d{1,2}(?:st|nd|rd|th)?,? (?:19|20)\d{2})\b)re",
           R"re(\b(?:\d{1,2}(?:st|nd|rd|th)? (?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?,? (?:19|20)\d{2}|(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.? \d{1,2}(?:st|nd|rd|th)?,? (?:19|20)\d{2})\b)re",
           quantity_list_of<kEnglishDateStarts>, kQuantityTokens, false},
          {"month and day",
           R"re(\d{1,2}\s*月\s*\d{1,2}\s*[日号](?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           R"re(\d{1,2}\s*月\s*\d{1,2}\s*[日号](?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           quantity_list_of<kMonthStarts>, kQuantityTokens, false},
          {"percentage",
           R"re([-+]?(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)\s*(?:[%％‰]|个百分点|个基点|基点|BP|bp))re",
           R"re([-+]?(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|(?<!\d)\d+(?:\.\d+)?)\s*(?:[%％‰]|个百分点|个基点|基点|BP|bp))re",
           quantity_list_of<kPercentStarts>, kQuantityTokens, false},
          {"large number",
           R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)(?:多|余)?\s*(?:十万|百万|千万|万亿|万|亿)(?:[\p{Han}]{0,4}?(?:吨|千克|公斤|平方公里|平方米|立方米|千瓦时|千瓦|公里|人次|户|人|个|台|辆|件|套|元))?(?:/[日天月年])?)re",
           R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|(?<!\d)\d+(?:\.\d+)?)(?:多|余)?\s*(?:十万|百万|千万|万亿|万|亿)(?:[\p{Han}]{0,4}?(?:吨|千克|公斤|平方公里|平方米|立方米|千瓦时|千瓦|公里|人次|户|人|个|台|辆|件|套|元))?(?:/[日天月年])?)re",
           quantity_list_of<kMagnitudeStarts>, kQuantityTokens, false},
          {"measure",
           R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)(?:多|余)?\s*(?:平方公里|平方千米|平方米|平米|㎡|立方米|公顷|千瓦时|千瓦|兆瓦|吨|千克|公斤|公里|千米|亩|毫米|厘米|米|斤))re", R"re((?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|(?<!\d)\d+(?:\.\d+)?)(?:多|余)?\s*(?:平方公里|平方千米|平方米|平米|㎡|立方米|公顷|千瓦时|千瓦|兆瓦|吨|千克|公斤|公里|千米|亩|毫米|厘米|米|斤))re",
           quantity_list_of<kMeasureStarts>, kQuantityTokens, false},
          {"count",
           R"re(\d{2,}(?:\.\d+)?(?:多|余)?\s*(?:个社区|个村|个小区|个乡镇|座|个|项|家|户|台|套|件|辆|名|人|次|场|轮|批|笔|份|株|所|条|篇|节|款|间|张|册|吨|处|口|头|床|路|栋|只|棵|匹))re",
           R"re((?<!\d)\d{2,}(?:\.\d+)?(?:多|余)?\s*(?:个社区|个村|个小区|个乡镇|座|个|项|家|户|台|套|件|辆|名|人|次|场|轮|批|笔|份|株|所|条|篇|节|款|间|张|册|吨|处|口|头|床|路|栋|只|棵|匹))re",
           quantity_list_of<kCountStarts>, kQuantityTokens, false},
          {"grouped number", R"re(\d{1,3}(?:,\d{3})+(?:\.\d+)?)re",
           R"re(\d{1,3}(?:,\d{3})+(?:\.\d+)?)re", quantity_list_of<kCommaStarts>, kQuantityTokens,
           false},
          {"English period",
           R"re(\b\d+ (?:calendar |working |business )?(?:days|months|years|weeks)\b)re",
           R"re(\b\d+ (?:calendar |working |business )?(?:days|months|years|weeks)\b)re",
           quantity_list_of<kEnglishPeriodStarts>, kQuantityTokens, false},
          {"Chinese period",
           R"re((?:\d+(?:\.\d+)?|[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+)\s*(?:个)?\s*(?:(?:工作日|自然日|日历天|日|天|个月|年|小时)(?:内|以内|之内)?|(?:周|星期)(?:内|以内|之内)))re",
           R"re((?:(?<!\d)\d+(?:\.\d+)?|(?<![零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬])[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+)\s*+(?:个)?\s*+(?:(?:工作日|自然日|日历天|日|天|个月|年|小时)(?:内|以内|之内)?|(?:周|星期)(?:内|以内|之内)))re",
           quantity_list_of<kPeriodStarts>, kQuantityTokens, false},
          {"amount after a currency sign",
           R"re((?:人民币|RMB|CNY|USD|US\$|HK\$|￥|¥|\$|€|£)\s*(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?|[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+)\s*(?:十万|百万|千万|万亿|十|百|千|万|亿)?\s*(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           R"re((?:人民币|RMB|CNY|USD|US\$|HK\$|￥|¥|\$|€|£)\s*(?:\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?|[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]+)\s*(?:十万|百万|千万|万亿|十|百|千|万|亿)?\s*(?:元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?)re",
           quantity_list_of<kCurrencySignStarts>, kQuantityTokens, false},
          {"year and month", R"re((?:19|20)\d{2}\.(?:0[1-9]|1[0-2]))re",
           R"re((?:19|20)\d{2}\.(?:0[1-9]|1[0-2]))re", quantity_list_of<kYearStarts>,
           kQuantityTokens, false},
          {"Chinese date",
           R"re((?:19|20)\d{2}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?(?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           R"re((?:19|20)\d{2}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?(?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           quantity_list_of<kYearStarts>, kQuantityTokens, false},
          {"numeric date",
           R"re((?:19|20)\d{2}[-/.]\d{1,2}[-/.]\d{1,2}(?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           R"re((?:19|20)\d{2}[-/.]\d{1,2}[-/.]\d{1,2}(?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)re",
           quantity_list_of<kYearStarts>, kQuantityTokens, false},
          {"date in numerals",
           R"re([〇零一二三四五六七八九]{4}年[一二三四五六七八九十]{1,2}月(?:[一二三四五六七八九十]{1,3}[日号])?)re",
           R"re([〇零一二三四五六七八九]{4}年[一二三四五六七八九十]{1,2}月(?:[一二三四五六七八九十]{1,3}[日号])?)re",
           quantity_list_of<kNumeralYearStarts>, kQuantityTokens, false},
          {"name after English label",
           R"re((?:(?:Full |Legal |Contact |Client |Patient |Employee |Applicant |Customer )?Name|Contact(?: Person)?|Attn|Attention|Signed by|Signature|Prepared by|Approved by|Dear|From|To|CC|Cc|Passenger|Insured|Beneficiary|Plaintiff|Defendant|Tenant|Landlord|Borrower|Lender)[ \t]*[:：,]?[ \t]+([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+(?:[A-Z]\.[ \t]+)?[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2}))re", R"re((?:(?:Full |Legal |Contact |Client |Patient |Employee |Applicant |Customer )?Name|Contact(?: Person)?|Attn|Attention|Signed by|Signature|Prepared by|Approved by|Dear|From|To|CC|Cc|Passenger|Insured|Beneficiary|Plaintiff|Defendant|Tenant|Landlord|Borrower|Lender)[ \t]*+(?:[:：,][ \t]++|(?<=[ \t]))([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+(?:[A-Z]\.[ \t]+)?[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2}))re",
           nullptr, kEnglishTokens, false},
          {"name beside Chinese label",
           R"re((?:联系人|负责人|姓名|法定代表人|代表|经理|总监|董事|律师|医生|患者|客户|收件人|申请人|被申请人|原告|被告|甲方代表|乙方代表)[ \t]*[:：]?[ \t]*([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2})|([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2})[ \t]*(?:先生|女士|博士|教授|律师|总|经理))re",
           R"re((?:联系人|负责人|姓名|法定代表人|代表|经理|总监|董事|律师|医生|患者|客户|收件人|申请人|被申请人|原告|被告|甲方代表|乙方代表)[ \t]*+(?:[:：][ \t]*+)?([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2})|([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?(?:[ \t]+[A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?){1,2})[ \t]*(?:先生|女士|博士|教授|律师|总|经理))re",
           chinese_label_starts, kEnglishTokens, false},
          {"court",
           R"re(\b(?:(?:[A-Z][a-z]+[ \t]+){1,4}(?:High|Intermediate|District|Higher|Maritime|Commercial|County|Circuit|Municipal)?[ \t]*(?:People[’']s[ \t]+)?Court(?:[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?)?|(?:Intermediate|Higher|High|Basic)?[ \t]*People[’']s[ \t]+Court[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?|(?:[A-Z][a-z]+[ \t]+){1,3}Solicitors|Bank[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]+){1,6}(?:Sub-branch|Sub-Branch|Branch))\b)re",
           R"re(\b(?:(?:[A-Z][a-z]+[ \t]++){1,4}(?:High|Intermediate|District|Higher|Maritime|Commercial|County|Circuit|Municipal)?[ \t]*(?:People[’']s[ \t]+)?Court(?:[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?)?|(?:Intermediate|Higher|High|Basic)?[ \t]*People[’']s[ \t]+Court[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?|(?:[A-Z][a-z]+[ \t]+){1,3}Solicitors|Bank[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]+){1,6}(?:Sub-branch|Sub-Branch|Branch))\b)re",
           nullptr, kEnglishTokens, false},
          {"street address",
           R"re(\b(?:(?:No\.?|Plot|Lot)[ \t]*)?(?:(?:Flat|Apt\.?|Suite|Unit|Room|Rm\.?)[ \t]*[0-9A-Z]+[,\s]+)?\d{1,6}[A-Z]?,?[ \t]+(?:[A-Z][A-Za-z'\-]*[ \t]+){1,4}(?:Street|St\.?|Road|Rd\.?|Avenue|Ave\.?|Boulevard|Blvd\.?|Lane|Ln\.?|Drive|Dr\.?|Way|Parkway|Pkwy|Court|Ct\.?|Place|Pl\.?|Square|Sq\.?|Terrace|Highway|Hwy)\b(?:[,\s]+(?:(?:Flat|Apt\.?|Suite|Unit|Floor|Fl\.?|Room|Rm\.?|#)[ \t]*[0-9A-Z\-]+))?(?:,[ \t]*[A-Z][A-Za-z '\-]{1,30}){0,4}(?:,?[ \t]*[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?|,?[ \t]*[A-Z]{1,2}\d[A-Z\d]?[ \t]+\d[A-Z]{2}|,?[ \t]*\d{4,6})?)re",
           R"re(\b(?:(?:No\.?|Plot|Lot)[ \t]*)?(?:(?:Flat|Apt\.?|Suite|Unit|Room|Rm\.?)[ \t]*[0-9A-Z]+[,\s]+)?\d{1,6}[A-Z]?,?[ \t]+(?:[A-Z][A-Za-z'\-]*[ \t]+){1,4}(?:Street|St\.?|Road|Rd\.?|Avenue|Ave\.?|Boulevard|Blvd\.?|Lane|Ln\.?|Drive|Dr\.?|Way|Parkway|Pkwy|Court|Ct\.?|Place|Pl\.?|Square|Sq\.?|Terrace|Highway|Hwy)\b(?:[,\s]+(?:(?:Flat|Apt\.?|Suite|Unit|Floor|Fl\.?|Room|Rm\.?|#)[ \t]*[0-9A-Z\-]+))?(?:,[ \t]*[A-Z][A-Za-z '\-]{1,30}){0,4}(?:,?[ \t]*[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?|,?[ \t]*[A-Z]{1,2}\d[A-Z\d]?[ \t]+\d[A-Z]{2}|,?[ \t]*\d{4,6})?)re",
           street_address_starts, kEnglishTokens, false},
          {"social security number", R"re(\b\d{3}-\d{2}-\d{4}\b)re", R"re(\b\d{3}-\d{2}-\d{4}\b)re",
           boundary_digits, kEnglishTokens, false},
          {"labelled identifier",
           R"re((?i:(passport|id card|identity card|national id|driver'?s licen[cs]e|licen[cs]e|account|acct|iban|swift|policy|invoice|employee id|staff id|member(?:ship)? id|customer id|patient id|medical record|mrn|case|contract|order)[ \t]*(?:no\.?|number|#|id)?[ \t]*[:：#]?[ \t]*)([A-Z0-9][A-Z0-9\-/ ]{4,32}[A-Z0-9]))re",
           R"re((?i:(passport|id card|identity card|national id|driver'?s licen[cs]e|licen[cs]e|account|acct|iban|swift|policy|invoice|employee id|staff id|member(?:ship)? id|customer id|patient id|medical record|mrn|case|contract|order)[ \t]*+(?:(?:no\.?|number|#|id)[ \t]*+)?(?:[:：#][ \t]*+)?)([A-Z0-9][A-Z0-9\-/ ]{4,32}[A-Z0-9]))re",
           nullptr, kEnglishTokens, false},
          {"region",
           R"re((?:北京|天津|上海|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆|香港|澳门)(?:省|市|特别行政区|壮族自治区|回族自治区|维吾尔自治区|自治区)?(?:[\p{Han}]{2,7}?(?:市|地区|自治州|盟))?(?:[\p{Han}]{1,8}?(?:自治县|自治旗|区|县|市|旗))?)re",
           R"re((?:北京|天津|上海|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆|香港|澳门)(?:省|市|特别行政区|壮族自治区|回族自治区|维吾尔自治区|自治区)?(?:[\p{Han}]{2,7}?(?:市|地区|自治州|盟))?(?:[\p{Han}]{1,8}?(?:自治县|自治旗|区|县|市|旗))?)re",
           province_starts, kBrandTokens, false},
          {"domain",
           R"re((?i)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:com\.cn|net\.cn|org\.cn|gov\.cn|edu\.cn|com|cn|net|org|io|top|xyz|info|vip|cc|tv|ai|app|tech|site|online|ltd|shop|club|wang|link))re",
           R"re((?i)(?<![a-z0-9@./:_\-])(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:com\.cn|net\.cn|org\.cn|gov\.cn|edu\.cn|com|cn|net|org|io|top|xyz|info|vip|cc|tv|ai|app|tech|site|online|ltd|shop|club|wang|link))re",
           nullptr, kBrandTokens, true},
          {"package name",
           R"re((?:com|cn|org|net|io|me|top)\.[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+)re",
           R"re((?<![A-Za-z0-9@./:_\-])(?:com|cn|org|net|io|me|top)\.[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+)re",
           nullptr, kBrandTokens, true},
      };
  // A single generator serves all cases in array order. Adding, removing or reordering a case
  // changes the texts every later case sees.
  std::mt19937 random(20240605);
  for (const RewriteCase& c : cases) {
    const Regex plain = must_compile(c.plain);
    // With a start set, the rewrite first goes through single_attempt_pattern and is then tried
    // only at the given positions. Without one it is compiled as written.
    const Regex rewritten =
        must_compile(c.starts ? single_attempt_pattern(c.rewritten) : std::string(c.rewritten));
    // Both bounds are inclusive, so every token in the pool can be drawn.
    std::uniform_int_distribution<std::size_t> piece(0, c.tokens.size() - 1);
    // From 0 to 14 tokens inclusive, so the empty text is among the inputs.
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      for (int k = length(random); k > 0; --k) text += c.tokens[piece(random)];
      const TextView view = build_text_view(text);
      Found expected;
      Found actual;
      // The reference fills expected in the order the scan reports matches.
      plain.for_each(view.text,
                     [&](const Match& m) { keep(view, m, c.domain_boundaries, expected); });
      // Both sides go through the same keep, so with domain_boundaries set only matches that pass
      // domain_boundary_ok have to agree. Matches the rewrite's lookbehind rejects in advance are
      // dropped from the plain side there.
      auto collect = [&](const Match& m) { keep(view, m, c.domain_boundaries, actual); };
      if (c.starts)
        for_each_match_starting(rewritten, view, c.starts(view), collect);
      else
        rewritten.for_each(view.text, collect);
      // Equality needs the same matches, in the same order, with the same capture offsets. The
      // case name and text are printed so the failing input can be replayed.
      ASSERT_EQ(actual, expected) << c.name << " on \"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace ostrel
