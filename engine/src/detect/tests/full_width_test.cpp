// Identifiers typed in full width are found like their ASCII forms, at the
// positions of the characters really written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "detect/tests/span_print.h"
#include "text/unicode.h"
#include "text/width_fold.h"

namespace ostrel {
namespace {

// Full-width form of the ASCII letters, digits and identifier symbols of
// `s`; with `every_other`, only of every second such character (mixed width,
// as some PDF fonts give it).
std::string widen(std::string_view s, bool every_other) {
  std::u32string chars = chars_from_utf8(s);
  bool flip = false;
  for (char32_t& c : chars) {
    const bool widenable = is_ascii_alnum(c) ||
                           std::u32string_view(U"@_-+./%#&=$").find(c) != std::u32string_view::npos;
    if (!widenable) continue;
    flip = !flip;
    if (!every_other || flip) c += 0xFEE0;
  }
  return utf8_from_chars(chars);
}

struct Case {
  const char* text;
  Kind kind;
};

// One sentence per identifier kind: the ASCII text gives a span of the
// kind; the same text in full width and in mixed width gives the same spans.
const Case kCases[] = {
    {"电话：13812345678，请回电", Kind::Phone},
    {"手机 138-1234-5678", Kind::Phone},
    {"身份证号11010519491231002X", Kind::IdNumber},
    {"公民身份号码110105198001010016。", Kind::IdNumber},
    {"银行卡号6222021234567890123", Kind::BankCard},
    {"座机010-12345678", Kind::Landline},
    {"联系邮箱ryd55@sina.com。", Kind::Email},
    {"官网 https://www.example.com/path?a=1 查看", Kind::Url},
    {"服务器IP 192.168.1.10 已停用", Kind::Ip},
    {"护照号码E12345678", Kind::Passport},
    {"统一社会信用代码91000000000000000K", Kind::CreditCode},
    {"车牌京A12345", Kind::LicensePlate},
    {"QQ：123456789", Kind::QQ},
    {"微信：zhangsan_88", Kind::WeChat},
    {"车架号LSVAM4187C2184847", Kind::Vin},
    {"邮编：100080。", Kind::Postcode},
    {"税号：91310000MA1FL4XQ2K", Kind::TaxId},
    {"保单号：PICC2023123456", Kind::Policy},
    {"订单号：SO2023081200017", Kind::OtherId},
    {"签订日期2023-08-28", Kind::Date},
};

std::vector<Span> find(std::string_view text) {
  Engine engine = new_engine();
  Result<std::vector<Span>> found = detect(engine, text, true);
  EXPECT_TRUE(found.ok());
  return found.ok() ? found.value() : std::vector<Span>{};
}

TEST(FullWidth, EveryIdentifierKindIsFoundInFullAndMixedWidth) {
  for (const Case& c : kCases) {
    const std::vector<Span> ascii = find(c.text);
    const bool has_kind =
        std::any_of(ascii.begin(), ascii.end(), [&](const Span& s) { return s.kind == c.kind; });
    ASSERT_TRUE(has_kind) << c.text << " finds no " << kind_name(c.kind);
    for (bool every_other : {false, true}) {
      const std::string wide = widen(c.text, every_other);
      EXPECT_EQ(find(wide), ascii) << wide;
    }
  }
}

TEST(FullWidth, SpansCoverTheCharactersReallyWritten) {
  // The two examples users reported: nothing found, and an ID without its Ｘ.
  const std::string phone = "电话：１３８１２３４５６７８";
  std::vector<Span> found = find(phone);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::Phone);
  const std::u32string chars = chars_from_utf8(phone);
  EXPECT_EQ(utf8_from_chars(chars.substr(found[0].start, found[0].end - found[0].start)),
            "１３８１２３４５６７８");

  const std::string id = "身份证号１１０１０５１９４９１２３１００２Ｘ";
  found = find(id);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::IdNumber);
  EXPECT_EQ(found[0].end, chars_from_utf8(id).size());

  // Digits mixed as a PDF font gives them, and an ideographic space as a
  // separator.
  found = find("手机１38１23456７8 和 电话138　1234　5678");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, Kind::Phone);
  EXPECT_EQ(found[1].kind, Kind::Phone);
  EXPECT_EQ(found[1].end - found[1].start, 13u);
}

TEST(FullWidth, DictionaryWhitelistAndCustomRulesReadFoldedText) {
  Engine engine = new_engine();
  EngineConfig config;
  config.whitelist_text = "ＡＢＣ１２３";
  config.custom_rules = {{"ＣＱ－(\\d{4,8})", Kind::Custom}};
  config.dictionary_text = "Ｘｙｚ科技,机构\nLin Tao,人名";
  apply_engine_config(engine, config);
  // The dictionary entry typed in full width finds the half-width text and
  // the other way round; the custom rule's full-width literal finds both.
  const std::string text = "Xyz科技的Ｌｉｎ　Ｔａｏ报了CQ-2024和ＣＱ－５５６６。ABC123";
  Result<std::vector<Span>> found = detect(engine, text, false);
  ASSERT_TRUE(found.ok());
  std::vector<std::string> got;
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : found.value())
    got.push_back(std::string(kind_name(s.kind)) + " " +
                  utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  EXPECT_EQ(got, (std::vector<std::string>{"Org Xyz科技", "Person Ｌｉｎ　Ｔａｏ", "Custom 2024",
                                           "Custom ５５６６"}));

  // The whitelist term typed in full width keeps a rule finding of the
  // same text in half width.
  config = EngineConfig{};
  config.whitelist_text = "ｒｙｄ５５＠ｓｉｎａ．ｃｏｍ";
  apply_engine_config(engine, config);
  found = detect(engine, "邮箱ryd55@sina.com", false);
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value().empty());
}

TEST(FullWidth, FoldKeepsPositionsAndChinesePunctuation) {
  struct FoldCase {
    std::string_view in;
    std::string_view out;
  };
  const FoldCase cases[] = {
      {"", ""},
      {"abc，中文：（１）", "abc，中文：（1）"},
      {"ｒｙｄ５５＠ｓｉｎａ．ｃｏｍ", "ryd55@sina.com"},
      {"ｈｔｔｐｓ：／／ａ．ｃｎ 和 时间：１２", "https://a.cn 和 时间：12"},
      {"前　后！？；", "前 后！？；"},
      // Broken bytes stay as they are, around a folded character too.
      {"\xE4\xBD\xEF\xBC\x91\xFF",
       "\xE4\xBD"
       "1\xFF"},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(needs_width_fold(c.in), c.in != c.out) << c.in;
    EXPECT_EQ(fold_width(c.in), c.out) << c.in;
  }
  EXPECT_EQ(fold_width_pattern("ＣＱ－\\d＋．"), "CQ\\-\\d\\+\\.");
}

}  // namespace
}  // namespace ostrel
