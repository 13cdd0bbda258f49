// A value found once is found wherever the same text stands again.
#include "detect/repeated_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "detect/link_spans.h"
#include "formats/masking.h"
#include "formats/tests/package_builder.h"
#include "formats/zip_archive.h"
#include "mask/mapping.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

std::vector<std::string> describe(std::string_view text, const std::vector<Span>& spans) {
  const std::u32string chars = chars_from_utf8(text);
  std::vector<std::string> out;
  for (const Span& s : spans)
    out.push_back(std::string(kind_name(s.kind)) + " " +
                  utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  return out;
}

std::size_t count(const std::vector<std::string>& found, const std::string& entry) {
  return static_cast<std::size_t>(std::count(found.begin(), found.end(), entry));
}

TEST(RepeatedValues, EveryOccurrenceOfAFoundValueIsFound) {
  Engine engine = new_engine();
  // Body, a table row, a footnote and a running header, as a Word
  // document's text reads; the second and later mentions have no context
  // a recogniser would see.
  const std::string text =
      "页眉：张伟 ryd55@sina.com\n"
      "联系人：张伟，电话13812345678，邮箱ryd55@sina.com。\n"
      "甲方\t张伟\t13812345678\n"
      "[1] 张伟, ryd55@sina.com, 13812345678, 见 https://example.com/a 与 Alice。\n"
      "Alicent 和 Alice 都在，网址 https://example.com/a 也在。\n"
      "作者：Alice\n";
  Result<std::vector<Span>> found = detect(engine, text, false);
  ASSERT_TRUE(found.ok());
  const std::vector<std::string> got = describe(text, found.value());
  EXPECT_EQ(count(got, "Person 张伟"), 4u) << ::testing::PrintToString(got);
  EXPECT_EQ(count(got, "Email ryd55@sina.com"), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(count(got, "Phone 13812345678"), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(count(got, "Url https://example.com/a"), 2u) << ::testing::PrintToString(got);
  // Alice as a whole word in three places, never inside Alicent.
  EXPECT_EQ(count(got, "Person Alice"), 3u) << ::testing::PrintToString(got);
  for (const std::string& g : got) EXPECT_EQ(g.find("Alicent"), std::string::npos);
}

// A Word document whose body names a person with a label; the table, the
// footnote and the running header name them again without one. The masked
// package holds none of the values anywhere.
TEST(RepeatedValues, AWordDocumentIsMaskedInBodyTableFootnoteAndHeader) {
  using testing::word_paragraph;
  const std::string body = word_paragraph("联系人：侯梓晨，邮箱ryd55@sina.com，手机13136480734。") +
                           "<w:tbl><w:tr><w:tc>" + word_paragraph("经手") + "</w:tc><w:tc>" +
                           word_paragraph("侯梓晨") + "</w:tc><w:tc>" +
                           word_paragraph("ryd55@sina.com") + "</w:tc></w:tr></w:tbl>" +
                           word_paragraph("Alice Brown 与 Alicent 同行。");
  const std::string footnotes =
      "<w:footnotes><w:footnote w:id=\"1\">" +
      word_paragraph("[1] 侯梓晨. 使用说明, 13136480734. 另见 Alice Brown") +
      "</w:footnote></w:footnotes>";
  const std::string header =
      "<w:hdr>" + word_paragraph("侯梓晨 ryd55@sina.com Alice Brown") + "</w:hdr>";
  Result<Document> doc =
      testing::load_package(FileKind::Word, {{"word/document.xml", testing::word_body(body)},
                                             {"word/footnotes.xml", footnotes},
                                             {"word/header1.xml", header}});
  ASSERT_TRUE(doc.ok()) << doc.error().full();

  Engine engine = new_engine();
  Result<std::vector<Span>> found = detect(engine, doc->text, false);
  ASSERT_TRUE(found.ok());
  const std::vector<std::string> got = describe(doc->text, found.value());
  EXPECT_EQ(count(got, "Person 侯梓晨"), 4u) << ::testing::PrintToString(got);
  EXPECT_EQ(count(got, "Email ryd55@sina.com"), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(count(got, "Phone 13136480734"), 2u) << ::testing::PrintToString(got);

  Mapping mapping;
  Result<MaskedDocument> masked =
      mask_document(*doc, found.value(), detect_link_spans(doc->package().link_texts), mapping);
  ASSERT_TRUE(masked.ok()) << masked.error().full();
  Result<ZipContents> entries = read_zip(masked->bytes, LoadLimits{});
  ASSERT_TRUE(entries.ok());
  for (std::size_t i = 0; i < entries->names.size(); ++i) {
    for (const char* value : {"侯梓晨", "ryd55@sina.com", "13136480734"})
      EXPECT_EQ(entries->bytes[i].find(value), std::string::npos)
          << value << " left in " << entries->names[i];
  }
  // One placeholder for each value wherever it stood.
  EXPECT_EQ(std::count_if(mapping.entries.begin(), mapping.entries.end(),
                          [](const auto& e) { return e.second == "侯梓晨"; }),
            1);
  EXPECT_NE(masked->text.find("Alicent"), std::string::npos);
}

TEST(RepeatedValues, WhitelistAndShortOrDescriptiveValuesAreNotRepeated) {
  Engine engine = new_engine();
  std::vector<Span> spans = {
      {0, 2, Kind::Person, Source::Rule},  // 张伟
      {3, 5, Kind::Money, Source::Rule},   // an amount is no identity
      {6, 7, Kind::Person, Source::Ner},   // one character
      {8, 10, Kind::Org, Source::Unsure},  // uncertain
  };
  const std::string text = "张伟 10 王 微软 张伟 10 王 微软";
  TextView view = build_text_view(text);
  std::vector<Span> out = spans;
  add_repeated_values(engine, out, view);
  EXPECT_EQ(describe(text, out), (std::vector<std::string>{"Person 张伟", "Money 10", "Person 王",
                                                           "Org 微软", "Person 张伟"}));

  // A long value (a custom rule's whole clause) is found again too.
  const std::string clause(70, 'k');
  const std::string long_text = clause + " 与 " + clause + "k 与 " + clause;
  TextView long_view = build_text_view(long_text);
  std::vector<Span> long_spans = {{0, 70, Kind::Custom, Source::User}};
  add_repeated_values(engine, long_spans, long_view);
  EXPECT_EQ(long_spans, (std::vector<Span>{{0, 70, Kind::Custom, Source::User},
                                           {147, 217, Kind::Custom, Source::User}}));

  set_whitelist(engine, "张伟 10");
  out = spans;
  add_repeated_values(engine, out, view);
  EXPECT_EQ(out, spans);
}

// The copies of a found name stand wherever the name stands whole, but
// never inside a word the user's whitelist keeps.
TEST(RepeatedValues, CopiesOfANameKeepOutOfTheWhitelist) {
  Engine engine = new_engine();
  const std::string text = "收款人：张三。张三丰来了，张三说";
  auto all = detect(engine, text, false);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(describe(text, *all),
            (std::vector<std::string>{"Person 张三", "Person 张三", "Person 张三"}));
  set_whitelist(engine, "张三丰");
  auto kept = detect(engine, text, false);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(describe(text, *kept), (std::vector<std::string>{"Person 张三", "Person 张三"}));
  EXPECT_EQ(kept->at(1).start, 13u);
}

}  // namespace
}  // namespace ostrel
