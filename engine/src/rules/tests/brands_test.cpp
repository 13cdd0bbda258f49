#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/brands_domains.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::PositionCase;

void expect_cases(const std::vector<PositionCase>& cases) {
  testing::expect_positions(detect_brands_and_domains, cases);
}

TEST(BrandsAndDomains, Regions) {
  expect_cases({
      {"北京", {}},
      {"北京市海淀区", {"Region 0 6"}},
      {"浙江省杭州市西湖区文三路", {}},
      // The look-ahead stops at the first separator.
      {"浙江省杭州市西湖区，文三路", {"Region 0 9"}},
      {"内蒙古自治区呼和浩特市", {"Region 0 11"}},
  });
}

TEST(BrandsAndDomains, QuotedProducts) {
  expect_cases({
      {"“某某助手”App 下载某某助手", {"Brand 1 5", "Brand 12 16"}},
      {"“微信”小程序", {}},
      {"“wechat”App与“Ai”平台", {"Brand 1 7"}},
      {"“12345”App", {}},
      {"“某某科技公司”平台", {}},
      {"“国家政务服务”平台", {}},
      {"“财政部”网站", {}},
      // The longer name wins where the shorter one sits inside it.
      {"“某某”品牌与“某某助手”App：某某助手", {"Brand 8 12", "Brand 17 21", "Brand 1 3"}},
      // A Latin name is not found inside a longer Latin word.
      {"“Zeta”App, Zetas, Zeta", {"Brand 1 5", "Brand 18 22"}},
  });
}

TEST(BrandsAndDomains, DomainsAndPackages) {
  expect_cases({
      {"访问example.com.cn了解", {"Domain 2 16"}},
      {"邮箱a@example.com", {}},
      {"www.example.com", {}},
      {"123.com", {}},
      {"圆周率3.14", {}},
      {"example.company", {}},
      {"包名com.tencent.mm", {"Domain 2 16"}},
      {"包名COM.TENCENT.MM", {}},
      // Endings in any case, also written with the Kelvin sign, which the
      // pattern's case rules take for k; and none in a long dotted chain.
      {"访问EXAMPLE.COM了解", {"Domain 2 13"}},
      {"访问a.b.example.Cn了解", {"Domain 2 16"}},
      {"访问example.lin\u212A了解", {"Domain 2 14"}},
      {"a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a", {}},
  });
}

TEST(BrandsAndDomains, MediaListsAndRegistrationNumbers) {
  expect_cases({
      {"“人民网、新华网、某某日报”等10家媒体", {"Org 1 4", "Org 5 8", "Org 9 13"}},
      {"“人民网新华网”等媒体", {}},
      {"“抖音、 某某日报 、X”等平台", {"Org 5 9"}},
      {"专利号：第ZL201810123456.7号", {"OtherId 5 21"}},
      {"第201810123456号商标注册证", {"OtherId 1 13"}},
      {"合同编号为第201810123456号", {}},
  });
}

// The walk that tries the domain pattern only where a label ending in a
// point starts finds what a plain walk of the pattern finds, on random texts
// of labels, points, endings, address punctuation and Chinese.
TEST(BrandsAndDomains, DomainStartsGiveThePlainMatches) {
  const Regex plain = must_compile(DOMAIN_PATTERN);
  const char* pieces[] = {"a",  "Z",   "7",   "-",   ".",   ".",  "com", "CN", "cn",    "net",
                          "Io", "www", "@",   "/",   ":",   "_",  " ",   "中", "。",    "example",
                          "x-", "-y",  "9.9", "gov", "lin", "\n", "a.b", "ｚ", "\u212A"};
  std::mt19937 rng(29);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // The Kelvin sign (the last piece) takes the plain walk: a quarter of
    // the texts may hold it.
    const std::size_t last = round % 4 == 0 ? std::size(pieces) : std::size(pieces) - 1;
    for (int k = length(rng); k > 0; --k) text += pieces[pick(rng) % last];
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    plain.for_each(view.text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
    ASSERT_EQ(domain_pattern_matches(view), want) << text;
  }
}

// The same for package names, tried only where a first word stands right
// before a point.
TEST(BrandsAndDomains, PackageStartsGiveThePlainMatches) {
  const Regex plain = must_compile(PACKAGE_PATTERN);
  const char* pieces[] = {"com",  "cn",  "org",     "net", "io",       "me",  "top",
                          ".",    ".",   "tencent", "mm",  "a",        "_",   "1",
                          "@",    "/",   "-",       "x",   "中",       "Com", " ",
                          "ecom", "a.b", "com.",    "cn.", ".tencent", ".mm", ".a1_"};
  std::mt19937 rng(31);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  std::size_t found = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    const TextView view = build_text_view(text);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    plain.for_each(view.text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
    ASSERT_EQ(package_pattern_matches(view), want) << text;
    found += want.size();
  }
  EXPECT_GT(found, 100u);  // the texts do hold package names
}

}  // namespace
}  // namespace ostrel
