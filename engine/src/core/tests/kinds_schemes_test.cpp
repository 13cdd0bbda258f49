/*
 * Checks the kinds and schemes tables against fixed figures: label and name lookups, each scheme's
 * kind count, order, uniqueness and style. It also checks the plain and full texts of errors and
 * how the scanned mark survives added context.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/error.h"
#include "core/kinds.h"
#include "core/schemes.h"

namespace ostrel {
namespace {

TEST(Kinds, LabelLookup) {
  EXPECT_EQ(kind_from_label("人名"), 0);
  EXPECT_EQ(kind_from_label("自定义"), 43);
  EXPECT_EQ(kind_from_label("IP"), 11);
  // Lookup is exact: a different case, empty input, or a trailing space or colon each give
  // kNoKind.
  for (const char* bad : {"ip", "", "人名 ", "人名："}) EXPECT_EQ(kind_from_label(bad), kNoKind);
  // A duplicate label would shrink this set below kKindCount.
  std::set<std::string_view> labels(kKindLabels.begin(), kKindLabels.end());
  EXPECT_EQ(labels.size(), kKindCount);
  for (std::size_t i = 0; i < kKindCount; ++i) {
    // Names round-trip: looking up the i-th name gives kind i.
    EXPECT_EQ(kind_from_name(kKindNames[i]), static_cast<Kind>(i));
  }
}

TEST(Schemes, KindCountsAndStyles) {
  // Counts in builtin order; general's 43 is every kind but one, which the disabled-kinds check
  // below names as Region.
  const std::pair<const char*, std::size_t> counts[] = {
      {"general", 43}, {"gov", 26}, {"legal", 34},     {"judgment", 19}, {"medical", 20},
      {"finance", 28}, {"hr", 21},  {"education", 19}, {"ecommerce", 16}};
  auto all = builtin_schemes();
  ASSERT_EQ(all.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(all[i].id, counts[i].first);
    EXPECT_EQ(all[i].kinds.size(), counts[i].second) << counts[i].first;
    std::set<Kind> unique(all[i].kinds.begin(), all[i].kinds.end());
    // A kind listed twice would make the set smaller than the list.
    EXPECT_EQ(unique.size(), all[i].kinds.size()) << counts[i].first;
  }
  auto general = find_scheme("general");
  ASSERT_TRUE(general);
  EXPECT_EQ(scheme_disabled_kinds(*general), std::vector<Kind>{Kind::Region});
  auto judgment = find_scheme("judgment");
  ASSERT_TRUE(judgment);
  EXPECT_EQ(judgment->style, Style::Partial);
  auto disabled = scheme_disabled_kinds(*judgment);
  // 19 kinds kept plus 25 disabled make the same 44 kinds in all that general's 43 plus Region
  // give.
  EXPECT_EQ(disabled.size(), 25u);
  for (Kind k : {Kind::Org, Kind::Money, Kind::Date}) {
    EXPECT_NE(std::find(disabled.begin(), disabled.end(), k), disabled.end());
  }
  // No case folding or trimming of the id.
  for (const char* bad : {"General", " general", ""}) EXPECT_FALSE(find_scheme(bad));
}

// The schemes' lists are the table's column, in kind order.
TEST(Schemes, ListsFollowTheKindsTable) {
  const Scheme judgment = *find_scheme("judgment");
  EXPECT_EQ(judgment.kinds,
            (std::vector<Kind>{Kind::Person, Kind::Phone, Kind::Landline, Kind::IdNumber,
                               Kind::BankCard, Kind::Email, Kind::Address, Kind::LicensePlate,
                               Kind::Passport, Kind::WeChat, Kind::QQ, Kind::MedicalNo,
                               Kind::SocialCard, Kind::Vin, Kind::EngineNo, Kind::PropertyCert,
                               Kind::Permit, Kind::Postcode, Kind::Health}));
  for (const Scheme& s : builtin_schemes()) {
    EXPECT_TRUE(std::is_sorted(s.kinds.begin(), s.kinds.end())) << s.id;
  }
}

TEST(Errors, PlainAndFullText) {
  Error e = io_error_with_static_context(std::make_error_code(std::errc::no_such_file_or_directory),
                                         "文件无法打开");
  EXPECT_EQ(e.plain(), "文件无法打开");
  // full() adds ": " and the error code's system message; plain() keeps only the context.
  EXPECT_EQ(e.full(), "文件无法打开: " +
                          std::make_error_code(std::errc::no_such_file_or_directory).message());
  Error d = error_from_display("boom");
  // An error made from display text has no separate detail, so both texts are the same.
  EXPECT_EQ(d.plain(), d.full());
  EXPECT_TRUE(error_scanned().is_scanned());
  // Added context keeps the scanned mark, and the error still does not report needing OCR.
  EXPECT_FALSE(error_scanned().with_context("ctx").needs_ocr());
  EXPECT_TRUE(error_scanned().with_context("ctx").is_scanned());
  EXPECT_FALSE(d.is_scanned());
}

}  // namespace
}  // namespace ostrel
