#include "formats/scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/kinds.h"
#include "detect/link_spans.h"

namespace ostrel {
namespace {

TEST(ScrubMetadata, EmptiesAuthorsAndFixesDates) {
  struct Case {
    const char* entry;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"docProps/core.xml",
       "<dc:creator>张三</dc:creator><cp:lastModifiedBy>李四</cp:lastModifiedBy>",
       "<dc:creator></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy>"},
      {"docProps/core.xml",
       R"(<dcterms:created xsi:type="dcterms:W3CDTF">2023-05-01T08:00:00Z</dcterms:created>)",
       R"(<dcterms:created xsi:type="dcterms:W3CDTF">2000-01-01T00:00:00Z</dcterms:created>)"},
      {"docProps/core.xml", "<dc:title/><dc:title xml:lang=\"zh\"/><dc:subject>合同</dc:subject>",
       "<dc:title/><dc:title xml:lang=\"zh\"/><dc:subject></dc:subject>"},
      {"docProps/core.xml", "<dc:creator >张三</dc:creator>", "<dc:creator ></dc:creator>"},
      // No closing tag: nothing to empty.
      {"docProps/core.xml", "<dc:creator>张三<dc:title>", "<dc:creator>张三<dc:title>"},
      {"docProps/app.xml", "<Company>星河科技</Company><Pages>2</Pages>",
       "<Company></Company><Pages>2</Pages>"},
      // The name test is exact and case-sensitive.
      {"x/docProps/core.xml", "<dc:creator>张三</dc:creator>", "<dc:creator>张三</dc:creator>"},
      {"docprops/core.xml", "<dc:creator>张三</dc:creator>", "<dc:creator>张三</dc:creator>"},
      {"docProps/custom.xml", "<vt:lpwstr>张三</vt:lpwstr><vt:i4>5</vt:i4>",
       "<vt:lpwstr></vt:lpwstr><vt:i4>5</vt:i4>"},
      {"word/document.xml", R"(<w:ins w:id="1" w:author="张三" w:date="2023-05-01T10:00:00Z">)",
       R"(<w:ins w:id="1" w:author="" w:date="2000-01-01T00:00:00Z">)"},
      {"word/people.xml",
       R"(<w15:person w15:author="张三"><w15:presenceInfo w15:providerId="AD" w15:userId="zs"/>)",
       R"(<w15:person w15:author=""><w15:presenceInfo w15:providerId="" w15:userId=""/>)"},
      // The same people wherever a package keeps their names.
      {"xl/pivotCache/pivotCacheDefinition1.xml",
       R"(<pivotCacheDefinition r:id="rId1" refreshedBy="张三" refreshedDate="45000.5">)",
       R"(<pivotCacheDefinition r:id="rId1" refreshedBy="" refreshedDate="45000.5">)"},
      {"xl/workbook.xml", R"(<fileSharing userName="张三"/><sheet name="工资"/>)",
       R"(<fileSharing userName=""/><sheet name="工资"/>)"},
      {"xl/revisions/revisionHeaders.xml", R"(<header guid="{1}" userName="张三">)",
       R"(<header guid="{1}" userName="">)"},
      {"xl/revisions/userNames.xml", R"(<userInfo guid="{1}" name="张三" id="7"/>)",
       R"(<userInfo guid="{1}" name="" id="7"/>)"},
      {"xl/comments1.xml", "<authors><author>张三</author></authors>",
       "<authors><author></author></authors>"},
      {"xl/persons/person.xml", R"(<author>张三</author><person displayName="张三" userId="z"/>)",
       R"(<author></author><person displayName="" userId=""/>)"},
      {"ppt/commentAuthors.xml", R"(<p:cmAuthor id="1" name="张三" initials="ZS"/>)",
       R"(<p:cmAuthor id="1" name="" initials=""/>)"},
      {"ppt/slides/slide1.xml", R"(<p:cmAuthor id="1" name="张三"/>)",
       R"(<p:cmAuthor id="1" name="张三"/>)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scrub_metadata(c.entry, c.in), c.out) << c.entry << " " << c.in;
}

// Open tags without their ends: each must cost one look, not a scan to the
// end of the entry (these would take hours if they did).
TEST(Scrub, MissingEndsStayLinear) {
  std::string opens;
  for (int i = 0; i < 100'000; ++i) opens += "<dc:title <author ";
  EXPECT_EQ(scrub_metadata("docProps/core.xml", opens + "</dc:title>"), opens + "</dc:title>");
  EXPECT_EQ(scrub_metadata("xl/comments1.xml", opens + "</author>"), opens + "</author>");
  std::string fields;
  for (int i = 0; i < 100'000; ++i) fields += "<w:instrText <Relationship ";
  Mapping mapping;
  const std::vector<LinkPair> pairs;
  const LinkSpans none;
  LinkRewriter rewriter = LinkRewriter::masking(pairs, none, mapping);
  EXPECT_EQ(scrub_links("word/document.xml", fields + ">", rewriter), fields + ">");
  EXPECT_EQ(scrub_links("word/_rels/document.xml.rels", fields + ">", rewriter), fields + ">");
}

std::string placeholder(Kind kind, int n) {
  return "[" + std::string(kind_label(kind)) + std::to_string(n) + "]";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Detection over the link texts of these entries, as the masking road
// gets it: the texts a collecting rewriter meets, then the rules.
LinkSpans link_spans_of(const Entries& entries) {
  std::vector<std::string> texts;
  LinkRewriter collector = LinkRewriter::collecting(texts);
  for (const auto& entry : entries) {
    EXPECT_EQ(scrub_links(entry.first, entry.second, collector), entry.second);
  }
  return detect_link_spans(texts);
}

TEST(ScrubLinks, MasksExternalTargetsFieldCodesAndTooltips) {
  Mapping mapping;
  const std::vector<LinkPair> pairs = {{"星河科技", "[机构1]"}, {"张三", "[人名1]"}};
  const std::string email = placeholder(Kind::Email, 1);

  const std::string rels =
      R"(<Relationship Id="rId5" Type="t" Target="mailto:zhang%40example.com?subject=%E5%90%88%E5%90%8C&amp;q=&quot;" TargetMode="External"/>)"
      R"(<Relationship Id="rId6" Type="t" Target="mailto:zhang%40example.com"/>)";
  const std::string body =
      R"(<w:instrText xml:space="preserve"> HYPERLINK "http://x/星河科技张三" </w:instrText>)"
      R"(<w:hyperlink w:tooltip="A &amp; B"><a:hlinkClick tooltip="找张三"/>)";
  const LinkSpans spans =
      link_spans_of({{"word/_rels/document.xml.rels", rels}, {"word/document.xml", body}});
  LinkRewriter rewriter = LinkRewriter::masking(pairs, spans, mapping);
  EXPECT_EQ(scrub_links("word/_rels/document.xml.rels", rels, rewriter),
            R"(<Relationship Id="rId5" Type="t" Target="mailto:)" + email +
                R"(?subject=合同&amp;q=&quot;" TargetMode="External"/>)"
                R"(<Relationship Id="rId6" Type="t" Target="mailto:zhang%40example.com"/>)");
  EXPECT_EQ(mapping.entries.at(email), "zhang@example.com");

  EXPECT_EQ(
      scrub_links("word/document.xml", body, rewriter),
      R"(<w:instrText xml:space="preserve"> HYPERLINK "http://x/[机构1][人名1]" </w:instrText>)"
      R"(<w:hyperlink w:tooltip="A &amp; B"><a:hlinkClick tooltip="找[人名1]"/>)");
}

TEST(ScrubLinks, CopiesOfCellValuesGetThePlaceholders) {
  Mapping mapping;
  const std::vector<LinkPair> pairs = {{"张三", "[人名1]"}};
  struct Case {
    const char* entry;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"xl/charts/chart1.xml",
       "<c:strCache><c:pt><c:v>张三</c:v></c:pt></c:strCache><c:numCache><c:pt>"
       "<c:v>0.47293847561928374</c:v></c:pt></c:numCache><a:t>张三的业绩</a:t>",
       "<c:strCache><c:pt><c:v>[人名1]</c:v></c:pt></c:strCache><c:numCache><c:pt>"
       "<c:v>0.47293847561928374</c:v></c:pt></c:numCache><a:t>[人名1]的业绩</a:t>"},
      {"xl/worksheets/sheet1.xml", R"(<filters><filter val="张三"/></filters>)",
       R"(<filters><filter val="[人名1]"/></filters>)"},
      {"xl/comments1.xml", "<text><r><t>请联系张三</t></r></text>",
       "<text><r><t>请联系[人名1]</t></r></text>"},
      // Strings of a pivot cache; its numbers stay numbers.
      {"xl/pivotCache/pivotCacheRecords1.xml", R"(<r><s v="张三"/><n v="13812345678"/></r>)",
       R"(<r><s v="[人名1]"/><n v="13812345678"/></r>)"},
      // The body is written through its anchors, never here.
      {"word/document.xml", "<w:t>张三</w:t>", "<w:t>张三</w:t>"},
      {"xl/sharedStrings.xml", "<si><t>张三</t></si>", "<si><t>张三</t></si>"},
  };
  Entries entries;
  for (const Case& c : cases) entries.emplace_back(c.entry, c.in);
  const LinkSpans spans = link_spans_of(entries);
  LinkRewriter rewriter = LinkRewriter::masking(pairs, spans, mapping);
  for (const Case& c : cases) EXPECT_EQ(scrub_links(c.entry, c.in, rewriter), c.out) << c.entry;
}

// The body's pairs and the spans found in a link text go in together: the
// pairs between the spans, the spans where no original touches them (there
// the pair's placeholder is the one the body got).
TEST(ScrubLinks, PairsAndSpansTogether) {
  const std::string phone = "13812345678";
  const std::string other_phone = "13987654321";
  const std::string email = "zhang@example.com";
  const std::vector<LinkPair> pairs = {{other_phone, "[电话9]"}, {"张三", "[人名1]"}};
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"张三 " + phone + " 张三 " + email,
       "[人名1] " + placeholder(Kind::Phone, 1) + " [人名1] " + placeholder(Kind::Email, 1)},
      {"电话" + other_phone + "，张三", "电话[电话9]，[人名1]"},
      {phone + "张三张三" + phone,
       placeholder(Kind::Phone, 1) + "[人名1][人名1]" + placeholder(Kind::Phone, 1)},
      {"mailto:" + email, "mailto:" + placeholder(Kind::Email, 1)},
      {"张三", "[人名1]"},
  };
  for (const Case& c : cases) {
    Mapping mapping;
    const LinkSpans spans = detect_link_spans({c.in});
    LinkRewriter rewriter = LinkRewriter::masking(pairs, spans, mapping);
    EXPECT_EQ(rewriter.rewrite(c.in), c.out) << c.in;
  }
  // Spans that do not fit the text they are listed for are passed over.
  Mapping mapping;
  const std::string ascii = "ab" + other_phone;
  const LinkSpans odd = {
      {ascii, {{0, 40, Kind::Phone, Source::Rule}, {3, 1, Kind::Phone, Source::Rule}}}};
  LinkRewriter rewriter = LinkRewriter::masking(pairs, odd, mapping);
  EXPECT_EQ(rewriter.rewrite(ascii), "ab[电话9]");
  EXPECT_TRUE(mapping.entries.empty());
}

TEST(ScrubLinks, RestoresTargets) {
  Mapping mapping;
  mapping.entries["[邮箱1]"] = "zhang@example.com";
  LinkRewriter rewriter = LinkRewriter::restoring(mapping);
  EXPECT_EQ(
      scrub_links("_rels/.rels", R"(<Relationship Target="mailto:[邮箱1]" TargetMode="External"/>)",
                  rewriter),
      R"(<Relationship Target="mailto:zhang@example.com" TargetMode="External"/>)");
}

TEST(RewriteAttributeValue, PercentDecoding) {
  const std::pair<const char*, std::optional<std::string>> cases[] =
      {
          {"plain", std::nullopt},  {"a%", "a%"},     {"a%4", "a%4"},
          {"%zz%4", "%zz%4"},       {"%41%62", "Ab"}, {"%E5%90%88", "合"},
          {"%E5%90", std::nullopt},  // ends inside a character: undecoded
      };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_utf8(in), out) << in;

  Mapping mapping;
  mapping.entries["[人名1]"] = "张\"三\x01";
  LinkRewriter rewriter = LinkRewriter::restoring(mapping);
  EXPECT_EQ(rewrite_attribute_value(rewriter, "%5B人名1%5D%25&amp;", true), "张&quot;三%&amp;");
  EXPECT_EQ(rewrite_attribute_value(rewriter, "%5B人名1%5D", false), "张\"三");
  EXPECT_EQ(rewrite_attribute_value(rewriter, "%5B人名2%5D&#65;", true), "%5B人名2%5D&#65;");
}

}  // namespace
}  // namespace ostrel
