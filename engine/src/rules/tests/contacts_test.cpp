#include "rules/contacts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rules/blocks.h"
#include "rules/tests/candidate_strings.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::Block;
using testing::BlockCase;
using testing::candidates_of;
using testing::expect_cases;

TEST(Contacts, BracketedLandlines) {
  expect_cases(detect_bracketed_landlines,
               {
                   {"电话（010）12345678", {"Landline 2 15 （010）12345678"}},
                   {"电话(0755) 1234-5678", {"Landline 2 18 (0755) 1234-5678"}},
                   {"(010)123", {}},
               });
}

TEST(Contacts, Emails) {
  expect_cases(detect_emails,
               {
                   {"邮箱zhang.san@example.com。", {"Email 2 23 zhang.san@example.com"}},
                   {"a@b.c", {}},  // the last part needs two letters
                   {"写信给li_si+work@mail.example.cn", {"Email 3 29 li_si+work@mail.example.cn"}},
               });
}

// The walk from each @ finds what the plain pattern finds over the whole
// text, on random texts of address pieces, runs of local-part characters
// and characters that end them.
TEST(Contacts, EmailWalkFindsWhatThePlainPatternFinds) {
  const Regex plain = must_compile(EMAIL_PATTERN);
  const std::vector<std::string> pieces = {
      "a",  "Zh",  "9", ".",  "_",  "%", "+",       "-",  "@",  "@@",         ".cn",
      ".c", "com", " ", "邮", "箱", "é", "x@y.com", "-@", ".@", "a.b@c-d.ef", "\n"};
  std::mt19937 rng(6);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = testing::random_text(rng, pieces, 30);
    std::vector<std::pair<std::size_t, std::size_t>> want;
    std::vector<std::pair<std::size_t, std::size_t>> got;
    plain.for_each(text, [&](const Match& m) { want.emplace_back(m.start(), m.end()); });
    for_each_email(text, [&](const Match& m) { got.emplace_back(m.start(), m.end()); });
    found += !want.empty();
    ASSERT_EQ(got, want) << text;
  }
  EXPECT_GT(found, 300);
}

TEST(Contacts, CreditCodes) {
  expect_cases(detect_credit_codes,
               {
                   {"代码91110108MA01ABCD1E", {"CreditCode 2 20 91110108MA01ABCD1E"}},
                   {"X91110108MA01ABCD1E", {}},  // glued to a letter before
                   {"91110108MA01ABCD1E7", {}},  // or a digit after
                   {"91110108MA01ABCD1F", {}},   // wrong check character
                   {"91000000000000000K", {"CreditCode 0 18 91000000000000000K"}},
                   // An all-digit code that is also a valid identity number
                   // needs a credit-code word before it.
                   {"110105197404044996", {}},
                   {"统一社会信用代码：110105197404044996", {"CreditCode 9 27 110105197404044996"}},
                   {"税号 510105198203187471", {"CreditCode 3 21 510105198203187471"}},
                   // All digits and every check passes, but codes start with 1, 5 or 9.
                   {"信用代码210105197404157329", {}},
               });
}

TEST(Contacts, Passports) {
  expect_cases(detect_passports,
               {
                   {"护照E12345678", {"Passport 2 11 E12345678"}},
                   {"G12345678", {"Passport 0 9 G12345678"}},
                   {"EA1234567", {"Passport 0 9 EA1234567"}},
                   {"EI1234567", {}},
                   {"D1234567 S1234567 P1234567",
                    {"Passport 0 8 D1234567", "Passport 9 17 S1234567", "Passport 18 26 P1234567"}},
                   {"XE12345678", {}},
                   {"E12345678A", {"Passport 0 9 E12345678"}},
                   {"E123456789", {}},
               });
}

TEST(Contacts, Plates) {
  expect_cases(detect_plates, {
                                  {"京A12345", {"LicensePlate 0 7 京A12345"}},
                                  {"京A·12345", {"LicensePlate 0 8 京A·12345"}},
                                  {"粤B1234挂", {"LicensePlate 0 7 粤B1234挂"}},
                                  {"京A12345D", {"LicensePlate 0 8 京A12345D"}},
                                  {"京 A12345", {"LicensePlate 0 8 京 A12345"}},
                                  {"沪C***45", {"LicensePlate 0 7 沪C***45"}},
                                  {"京A1234", {}},
                                  {"京A123456789", {}},
                                  {"京A12345a", {}},
                                  // Every plate has digits: a word after 更新 is none.
                                  {"更新README", {}},
                                  {"新ABCDEF", {}},
                                  {"京A·F0236", {"LicensePlate 0 8 京A·F0236"}},
                                  {"京AD12345", {"LicensePlate 0 8 京AD12345"}},
                              });
  expect_cases(detect_association_plates, {
                                              {"老协12345", {"LicensePlate 0 7 老协12345"}},
                                              {"老协 123", {"LicensePlate 0 6 老协 123"}},
                                              {"老协1234567", {}},
                                          });
}

TEST(Contacts, Ipv4) {
  expect_cases(detect_ipv4, {
                                {"IP 192.168.1.1", {"Ip 3 14 192.168.1.1"}},
                                {"版本1.2.3.4", {"Ip 2 9 1.2.3.4"}},
                                {"256.1.1.1", {}},
                                {"192.168.001.010", {"Ip 0 15 192.168.001.010"}},
                                {"x1.2.3.4", {}},
                                {"1.2.3.4a", {}},
                                {"１.２.３.４", {}},  // full-width digits are no octets
                                // Section numbers before a heading.
                                {"14.3.4.1 LuaTeX-ja的默认设置", {}},
                                {"正文\n  1.2.3.4\t概述", {}},
                                {"14.3.4.1 节点", {}},
                                // An address at a line's start stays one when a
                                // number is larger than 99, starts with 0, nothing
                                // but a number follows, or the line speaks of it.
                                {"192.168.1.1 网关", {"Ip 0 11 192.168.1.1"}},
                                {"10.0.1.1 内网", {"Ip 0 8 10.0.1.1"}},
                                {"10.1.1.1 web server", {"Ip 0 8 10.1.1.1"}},
                                {"10.1.1.1 的 IP", {"Ip 0 8 10.1.1.1"}},
                                {"1.2.3.4", {"Ip 0 7 1.2.3.4"}},
                                {"1.2.3.4 10", {"Ip 0 7 1.2.3.4"}},
                                // Section and catalogue numbers named in running
                                // text: after 见, 第, Section or EC, before 节 or 章.
                                {"见 1.2.3.4 节", {}},
                                {"第2.1.2.1章", {}},
                                {"see Section 4.2.1.3 below", {}},
                                {"EC 1.6.6.2", {}},
                                {"见 192.168.1.1 的配置", {"Ip 2 13 192.168.1.1"}},
                                {"见 10.0.1.1 节", {"Ip 2 10 10.0.1.1"}},
                            });
}

// Tried only before points with possible digits on both sides, the block
// finds the addresses of the plain pattern searched over the whole text
// (then held to ASCII octets of at most 255 with no letter or digit
// glued on), on random texts of digits of several scripts and points.
TEST(Contacts, Ipv4FromThePointsAgreesWithThePlainPattern) {
  const Regex plain = must_compile(R"((?:\d{1,3}\.){3}\d{1,3})");
  const std::vector<std::string> pieces = {"1", "12", "255", "256", ".",       "..", "a", "中",
                                           "١", "٢",  "１",  " ",   "1.2.3.4", "x",  "9."};
  auto octets_ok = [](std::string_view t) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t dot = t.find('.', pos);
      const std::string_view part = t.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
      if (part.empty() || part.size() > 3) return false;
      int value = 0;
      for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
      }
      if (value > 255) return false;
      if (dot == std::string_view::npos) return true;
      pos = dot + 1;
    }
  };
  // The texts have no line break: a section number stands at the start,
  // after spaces only, with numbers of one or two digits and no leading
  // zero, before spaces and a letter, or before a Chinese character.
  const Regex section = must_compile(R"(^ *(?:[1-9][0-9]?\.){3}[1-9][0-9]?(?: +[a-zx中]|中))");
  std::mt19937 rng(4);
  int found = 0;
  int sections = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = testing::random_text(rng, pieces, 30);
    const TextView view = build_text_view(text);
    Candidates want;
    plain.for_each(text, [&](const Match& m) {
      const std::size_t s = view.char_at_byte(m.start());
      const std::size_t e = view.char_at_byte(m.end());
      if ((s > 0 && is_ascii_alnum(view.chars[s - 1])) ||
          (e < view.size() && is_ascii_alnum(view.chars[e])) || !octets_ok(m.str(text)))
        return;
      if (text.find_first_not_of(' ') == m.start()) {
        if (Match head; section.search(text, 0, head) && head.end() > m.end()) {
          ++sections;
          return;
        }
      }
      want.push_back({s, e, Kind::Ip, Source::Rule});
    });
    const Candidates got = testing::run_block(detect_ipv4, view);
    found += !want.empty();
    ASSERT_EQ(testing::describe_all(view, got), testing::describe_all(view, want)) << text;
  }
  EXPECT_GT(found, 200);
  EXPECT_GT(sections, 0);
}

TEST(Contacts, WeChatAndQq) {
  expect_cases(detect_wechat_ids, {
                                      {"微信：zhangsan_88", {"WeChat 3 14 zhangsan_88"}},
                                      {"vx 13812345678", {}},
                                      {"加我wx: abc12", {}},
                                      {"微信号是 Li-Lei2024", {"WeChat 5 15 Li-Lei2024"}},
                                      {"加我 vx: zhangsan_88", {"WeChat 7 18 zhangsan_88"}},
                                      // A Latin label inside a longer word.
                                      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr", {}},
                                      {"\\newXeTeXintercharclass", {}},
                                      // Nor one that runs on into the account
                                      // without a blank or a colon.
                                      {"加微信。abcdefg hijklmn opqrs tuv wxyzabc defghij", {}},
                                      {"加我 vx zhangsan_88", {"WeChat 6 17 zhangsan_88"}},
                                      {"weixin:zhangsan_88", {"WeChat 7 18 zhangsan_88"}},
                                  });
  expect_cases(detect_qq_numbers, {
                                      {"QQ：123456789", {"QQ 3 12 123456789"}},
                                      {"扣扣群号 12345", {"QQ 5 10 12345"}},
                                      {"QQ 0123456", {}},
                                      {"qq 123456789012", {}},  // twelve digits
                                      {"QQ号码是1234567a", {}},
                                  });
}

}  // namespace
}  // namespace ostrel
