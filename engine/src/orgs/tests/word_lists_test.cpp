// Sizes and telling entries of the constant lists, asserted once here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "orgs/alias_words.h"
#include "orgs/org_dictionary.h"
#include "orgs/org_words.h"
#include "orgs/region_abbreviations.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// These counts pin each constant list, so any edit to a list must change its count here too.
TEST(OrgWordLists, Sizes) {
  EXPECT_EQ(ORG_BOUNDARY_CHARS.size(), 86u);
  EXPECT_EQ(std::size(ORG_SUFFIXES), 112u);
  EXPECT_EQ(std::size(ORG_LEADING_WORDS), 135u);
  EXPECT_EQ(std::size(ORG_ACTION_VERBS), 24u);
  EXPECT_EQ(std::size(ORG_MARKER_WORDS), 55u);
  EXPECT_EQ(std::size(ORG_GENERIC_REFERENCES), 9u);
  EXPECT_EQ(std::size(ORG_SHOP_SUFFIXES), 14u);
  EXPECT_EQ(std::size(ORG_STOP_NAMES), 47u);
  EXPECT_EQ(std::size(ORG_GENERIC_NAME_WORDS), 150u);
  EXPECT_EQ(std::size(ORG_VERB_PAIRS), 21u);
  EXPECT_EQ(std::size(ALIAS_LEGAL_SUFFIXES), 14u);
  EXPECT_EQ(std::size(INDUSTRY_WORDS), 142u);
  EXPECT_EQ(std::size(ALIAS_GENERIC_WORDS), 51u);
  EXPECT_EQ(std::size(ENGLISH_ROLE_WORDS), 18u);
}

TEST(OrgWordLists, SuffixesPutLongerFormsFirst) {
  // A later suffix never ends an earlier one, except 保险公司 after 公司,
  // which is meant to be read as 公司.
  for (std::size_t i = 0; i < std::size(ORG_SUFFIXES); ++i) {
    for (std::size_t j = i + 1; j < std::size(ORG_SUFFIXES); ++j) {
      if (ORG_SUFFIXES[j] == U"保险公司") continue;
      // For each pair i < j, entry j must not end with a different, earlier entry i: 有限公司 placed
      // after 公司 would fail. A repeated entry passes.
      EXPECT_FALSE(ORG_SUFFIXES[j].ends_with(ORG_SUFFIXES[i]) && ORG_SUFFIXES[j] != ORG_SUFFIXES[i])
          << utf8_from_chars(ORG_SUFFIXES[j]) << " after " << utf8_from_chars(ORG_SUFFIXES[i]);
    }
  }
}

TEST(OrgDictionaryList, SectionsCountsAndTellingEntries) {
  // A fresh build, not the shared instance, so the counts come from the list text.
  const OrgDictionary dict = build_org_dictionary();
  ASSERT_EQ(dict.names.size(), 663u);
  EXPECT_EQ(dict.automaton.pattern_count(), 663u);
  const std::set<std::string> distinct(dict.names.begin(), dict.names.end());
  // 663 names but 661 distinct: the two names counted twice just below make up the difference.
  EXPECT_EQ(distinct.size(), 661u);
  EXPECT_EQ(std::count(dict.names.begin(), dict.names.end(), "京东快递"), 2);
  EXPECT_EQ(std::count(dict.names.begin(), dict.names.end(), "微众银行"), 2);
  // Names whose first byte is an ASCII letter or digit, such as IBM or 7-11.
  EXPECT_EQ(std::count_if(dict.names.begin(), dict.names.end(),
                          [](const std::string& n) {
                            return is_ascii_alnum(static_cast<unsigned char>(n[0]));
                          }),
            19);

  // Section sizes, counted from the list text itself.
  std::vector<std::pair<std::string, int>> sections;
  int comments = 0;
  std::string_view text = org_dictionary_text();
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // With no newline left, substr gives the whole remainder as the last line, and text becomes
    // empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with('#')) {
      ++comments;
      // Only comment lines holding —— open a section; other comment lines are counted but start
      // nothing.
      if (line.find("——") != std::string_view::npos) sections.emplace_back(std::string(line), 0);
      continue;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A name begins at each non-bar byte that opens the line or follows a bar, so 甲|乙||丙 counts
      // 3 and an empty field counts nothing. Names before the first section header are not
      // counted.
      if (line[i] != '|' && (i == 0 || line[i - 1] == '|') && !sections.empty()) {
        ++sections.back().second;
      }
    }
  }
  // Ten comment lines, eight of them section headers. The section sizes below add up to 663, the
  // full name count, so every name sits in some section.
  EXPECT_EQ(comments, 10);
  const std::vector<std::pair<std::string, int>> expected = {
      {"# —— 互联网 / 科技 ——", 109},
      {"# —— 汽车 / 制造 / 能源 ——", 65},
      {"# —— 通信 / 基建 / 央企 ——", 35},
      {"# —— 金融 ——", 94},
      {"# —— 消费 / 零售 / 餐饮 / 物流 ——", 85},
      {"# —— 医院（常用简称） ——", 86},
      {"# —— 高校（全称与常用简称） ——", 102},
      {"# —— 党政机关 / 司法 / 监管 ——", 87},
  };
  EXPECT_EQ(sections, expected);

  for (const char* name :
       {"阿里巴巴", "支付宝",       "腾讯",         "微信支付", "字节跳动",     "抖音",
        "哔哩哔哩", "B站",          "58同城",       "vivo",     "OPPO",         "WPS",
        "OpenAI",   "比亚迪",       "宁德时代",     "蔚来",     "理想汽车",     "长城汽车",
        "万华化学", "中国移动",     "中国联通",     "中国电信", "中国建筑",     "中建八局",
        "国铁集团", "东方航空",     "中国人民银行", "央行",     "中国工商银行", "工商银行",
        "农行",     "交通银行",     "微众银行",     "高盛",     "星巴克",       "瑞幸咖啡",
        "海底捞",   "7-11",         "Costco",       "ZARA",     "京东快递",     "EMS",
        "菜鸟网络", "北京协和医院", "协和医院",     "301医院",  "北医三院",     "华西医院",
        "北京大学", "北大",         "清华大学",     "清华",     "北航",         "国防科大",
        "国务院",   "国家发改委",   "发改委",       "教育部",   "最高人民法院", "最高法",
        "全国人大", "中纪委",       "组织部",       "IBM",      "腾讯云",       "小米公司",
        "联想集团", "苹果公司"}) {
    EXPECT_TRUE(distinct.contains(name)) << name;
  }
  // Short names that read as ordinary words are left out.
  for (const char* name : {"小米", "联想", "美的", "苹果", "平安", "格力", "中信", "光大", "太平",
                           "永辉", "腾讯云音乐"}) {
    // None of these may be listed, whole or as a duplicate.
    EXPECT_FALSE(distinct.contains(name)) << name;
  }
}

TEST(RegionAbbreviations, CountsAndLongestFirst) {
  const std::vector<std::u32string>& words = region_abbreviations();
  // 379 = 335 + 32 + 12, the three length groups checked next.
  ASSERT_EQ(words.size(), 379u);
  std::map<std::size_t, int> by_length;
  for (const std::u32string& w : words) ++by_length[w.size()];
  EXPECT_EQ(by_length, (std::map<std::size_t, int>{{2, 335}, {3, 32}, {4, 12}}));
  // The comparator tests for non-increasing length.
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end(),
                             [](const auto& a, const auto& b) { return a.size() > b.size(); }));
  // Text order among words of equal length.
  EXPECT_EQ(words.front(), U"呼和浩特");
  // Indices 0 to 11 hold the twelve four-character words, so index 12 is the first three-character
  // word and index 12 + 32 = 44 the first two-character word.
  EXPECT_EQ(words[12], U"黑龙江");
  EXPECT_EQ(words[44], U"中国");
  // A three-character word comes before the two-character word it begins with.
  EXPECT_LT(std::find(words.begin(), words.end(), U"海南州"),
            std::find(words.begin(), words.end(), U"海南"));
}

}  // namespace
}  // namespace ostrel
