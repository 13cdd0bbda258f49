#include "orgs/aliases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/text_view.h"

namespace ostrel {
namespace {

struct Mention {
  std::size_t start;
  std::size_t end;
  Kind kind;
  friend bool operator==(const Mention&, const Mention&) = default;
};

void PrintTo(const Mention& m, std::ostream* os) {
  *os << "[" << m.start << "," << m.end << ")" << kind_name(m.kind);
}

std::vector<Mention> mentions_in(const std::string& text, const std::vector<Span>& resolved) {
  const TextView view = build_text_view(text);
  std::vector<Mention> out;
  for (const Span& s : find_alias_mentions(view, resolved)) {
    EXPECT_EQ(s.source, Source::Dict);
    out.push_back({s.start, s.end, s.kind});
  }
  return out;
}

Span org(std::size_t a, std::size_t b) {
  return {a, b, Kind::Org, Source::Rule};
}
Span person(std::size_t a, std::size_t b) {
  return {a, b, Kind::Person, Source::Rule};
}

TEST(DeriveOrgAliases, ShortNamesOfCompanies) {
  struct Case {
    const char* name;
    std::optional<std::string> alias;
  };
  const Case cases[] = {
      {"深圳市腾讯计算机系统有限公司", "腾讯"},
      {"北京华为技术有限公司", "华为"},
      // 北京 and 市, then 海淀区 through the prefix pattern, then 科技.
      {"北京市海淀区华为科技有限公司", "华为"},
      {"华强技术（深圳）有限公司", "华强"},
      {"内蒙古自治区伊利实业集团", "伊利"},
      // No legal-form ending, or the gate fails.
      {"华为技术研究院", std::nullopt},
      {"阳光农业合作社", std::nullopt},
      {"老王便利店", std::nullopt},
      // What is left is an industry word or a generic word.
      {"杭州科技有限公司", std::nullopt},
      {"上海平台有限公司", std::nullopt},
      // Too long, too close to the full name, or not all ideographs.
      {"北京阿尔法贝塔伽马科技有限公司", std::nullopt},
      {"华强集团", std::nullopt},
      {"北京A-B科技有限公司", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_org_aliases(c.name), c.alias) << c.name;
}

TEST(FindAliasMentions, DefinitionsInParenthesesMakeLaterMentions) {
  const std::string text =
      "北京鸿运商贸有限公司（以下简称“鸿运公司”或“鸿运”或“本公司”、《协议》）。"
      "鸿运公司应向鸿运路的门店供货，鸿运负责。";
  // Terms in byte order: the full name, then 鸿运, then 鸿运公司; 本公司 and
  // 《协议》 are no terms, and 鸿运路 is a street, not a mention.
  const std::vector<Mention> expected = {
      {0, 10, Kind::Org},  {2, 4, Kind::Org},   {16, 18, Kind::Org}, {23, 25, Kind::Org},
      {39, 41, Kind::Org}, {54, 56, Kind::Org}, {16, 20, Kind::Org}, {39, 43, Kind::Org},
  };
  EXPECT_EQ(mentions_in(text, {org(0, 10)}), expected);
}

TEST(FindAliasMentions, DefinitionNeedsANameRightBeforeIt) {
  const std::string text = "华强电子研究院，地址不详（以下简称“华强”）。华强负责。";
  // Only the full name itself is a term; the definition is too far away.
  EXPECT_EQ(mentions_in(text, {org(0, 7)}), (std::vector<Mention>{{0, 7, Kind::Org}}));
}

TEST(FindAliasMentions, EnglishDefinitions) {
  const std::string text =
      "Acme Holdings Limited (hereinafter referred to as “ACME”) and the buyer (the “Buyer”). "
      "ACME pays; ACMED does not.";
  const std::vector<Span> resolved = {org(0, 21), person(66, 71)};
  // ACME is found where it stands alone; Buyer is a role, not a name.
  EXPECT_EQ(mentions_in(text, resolved),
            (std::vector<Mention>{{51, 55, Kind::Org}, {87, 91, Kind::Org}}));
  // A defined term that trims down to one letter is no term.
  EXPECT_EQ(mentions_in("Acme Ltd (“A ”) and A or B.", {person(0, 8)}), std::vector<Mention>{});
}

TEST(FindAliasMentions, PersonNamesRepeatOutsidePlaceNames) {
  EXPECT_EQ(mentions_in("张伟说张伟路的张伟村不是张伟。", {person(0, 2)}),
            (std::vector<Mention>{{0, 2, Kind::Person}, {12, 14, Kind::Person}}));
  // 由于明天: 于 after 由 is part of a common word, not the surname of 于明.
  EXPECT_EQ(mentions_in("于明来了，由于明天下雨", {person(0, 2)}),
            (std::vector<Mention>{{0, 2, Kind::Person}}));
  // Placeholders such as 张某 and words of the stop list are never repeated.
  EXPECT_EQ(mentions_in("张某说张某来了", {person(0, 2)}), std::vector<Mention>{});
  EXPECT_EQ(mentions_in("周一来，周一走", {person(0, 2)}), std::vector<Mention>{});
}

TEST(FindAliasMentions, LaterDefinitionDecidesTheKind) {
  // 小张 is defined for a person, then for an organisation: the later wins.
  const std::string text = "张伟（以下简称“小张”）与北京小张网络科技有限公司（以下简称“小张”）。";
  EXPECT_EQ(mentions_in(text, {person(0, 2), org(13, 25)}),
            (std::vector<Mention>{{13, 25, Kind::Org},
                                  {8, 10, Kind::Org},
                                  {15, 17, Kind::Org},
                                  {31, 33, Kind::Org},
                                  {0, 2, Kind::Person}}));
  // A name that a definition put in the table keeps the definition's kind.
  const std::string text2 = "北京鸿运商贸有限公司（以下简称“张伟”）。张伟签字。";
  EXPECT_EQ(mentions_in(text2, {org(0, 10), person(21, 23)}),
            (std::vector<Mention>{
                {0, 10, Kind::Org}, {16, 18, Kind::Org}, {21, 23, Kind::Org}, {2, 4, Kind::Org}}));
}

TEST(FindAliasMentions, ResidentialAreasAndEmptyInput) {
  const Span area{3, 7, Kind::Address, Source::Rule};
  EXPECT_EQ(mentions_in("住在阳阳光花园，阳光花园物业", {area}),
            (std::vector<Mention>{{3, 7, Kind::Address}, {8, 12, Kind::Address}}));
  EXPECT_EQ(mentions_in("没有任何名字", {}), std::vector<Mention>{});
  const Span phone{0, 3, Kind::Phone, Source::Rule};
  EXPECT_EQ(mentions_in("138", {phone}), std::vector<Mention>{});
  // Spans outside the text are ignored rather than read.
  EXPECT_EQ(mentions_in("张伟", {person(1, 9)}), std::vector<Mention>{});
}

}  // namespace
}  // namespace ostrel
