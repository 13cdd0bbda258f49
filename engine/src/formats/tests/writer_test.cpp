/*
 * Tests write_document and build_edit_table by building packages from in-memory entries, reading
 * them through load, writing them back and checking the unzipped parts. Replacements give a start
 * and end offset into Document::text and the new text. The write helper uses a LinkRewriter that
 * restores nothing, so only the edits and the writer's own scrubbing show in the output. The tests
 * cover Word runs, xml:space handling, Excel shared strings, zip header fields and metadata
 * scrubbing, PDF, image and plain-text output, and the filtering of bad replacements.
 */
#include "formats/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "office_output.h"
#include "package_builder.h"

namespace ostrel {
namespace {

using testing::Entries;
using testing::unzip;

constexpr std::string_view kDocument = "word/document.xml";

// On a read failure this records a non-fatal failure with the full error text and returns an empty
// Document, so the test keeps running and fails on its own expectations.
Document load(FileKind kind, const Entries& entries) {
  auto doc = testing::read_package(kind, entries);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().full());
  return doc.ok() ? std::move(*doc) : Document{};
}

// Written without link data to restore, so only the edits show.
// `copied`: malformed entries the writer must pass on untouched.
std::string write(const Document& doc, const std::vector<Replacement>& replacements,
                  const std::vector<std::string>& copied = {}) {
  // An empty Mapping gives the rewriter nothing to restore.
  const Mapping none;
  LinkRewriter rewriter = LinkRewriter::restoring(none);
  auto out = write_document(doc, replacements, rewriter);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full());
  if (!out.ok()) return {};
  // ContainerEq compares the whole list in order, so the test fails if the writer emits any other
  // malformed entry or if a listed entry comes out well formed.
  EXPECT_THAT(testing::malformed_xml_entries(*out), ::testing::ContainerEq(copied));
  return std::move(*out);
}

// Writes with no malformed entries expected, unzips the result and returns the entry called
// `name`.
std::string written_part(const Document& doc, const std::vector<Replacement>& replacements,
                         std::string_view name) {
  return testing::entry_of(unzip(write(doc, replacements)), name);
}

// Offsets count characters, not bytes. In the first case 甲方张 and 三先生 put 张 at index 2 and 三 at
// index 3, so the span 2 to 4 crosses the run boundary. The whole replacement goes into the first
// run and the rest of the span is cut from the next run; in the second case this leaves the middle
// run with an empty w:t.
TEST(WriteDocument, ReplacementAcrossRunsGoesWholeIntoTheFirst) {
  struct Case {
    const char* runs;
    Replacement replacement;
    const char* expected;
  };
  // In the third case the entity &amp; counts as one character, so A, &, B and the space take
  // offsets 0 to 3 and 张三 takes 4 to 6.
  const Case cases[] = {
      {"<w:r><w:t>甲方张</w:t></w:r><w:r><w:t>三先生</w:t></w:r>",
       {2, 4, "[人名1]"},
       "<w:r><w:t>甲方[人名1]</w:t></w:r><w:r><w:t>先生</w:t></w:r>"},
      {"<w:r><w:t>张</w:t></w:r><w:r><w:t>三</w:t></w:r><w:r><w:t>丰先生</w:t></w:r>",
       {0, 3, "[人名1]"},
       "<w:r><w:t>[人名1]</w:t></w:r><w:r><w:t></w:t></w:r><w:r><w:t>先生</w:t></w:r>"},
      // Escaping: the text of a run is written escaped, whatever it holds.
      {"<w:r><w:t>A&amp;B 张三</w:t></w:r>",
       {4, 6, "<x>"},
       "<w:r><w:t>A&amp;B &lt;x&gt;</w:t></w:r>"},
  };
  for (const Case& c : cases) {
    const Document doc =
        load(FileKind::Word,
             {{"word/document.xml", testing::word_body(std::string("<w:p>") + c.runs + "</w:p>")}});
    EXPECT_EQ(written_part(doc, {c.replacement}, kDocument),
              testing::word_body(std::string("<w:p>") + c.expected + "</w:p>"))
        << c.runs;
  }
}

TEST(WriteDocument, XmlSpaceOnlyForWordRunsThatNeedIt) {
  struct Case {
    FileKind kind;
    const char* name;
    const char* before;  // the run's markup, text "张三 …"
    const char* after;
  };
  // Word w:t elements whose new text ends in a space gain xml:space="preserve" once, with no
  // duplicate when the attribute is already there. The fourth case, with no edge space, and the
  // PowerPoint a:t case stay without it.
  const Case cases[] = {
      {FileKind::Word, "word/document.xml", "<w:r><w:t>张三 </w:t></w:r>",
       "<w:r><w:t xml:space=\"preserve\">[人名1] </w:t></w:r>"},
      {FileKind::Word, "word/document.xml", "<w:r><w:t xml:space=\"preserve\">张三 </w:t></w:r>",
       "<w:r><w:t xml:space=\"preserve\">[人名1] </w:t></w:r>"},
      // Right after the name, whatever white space follows it.
      {FileKind::Word, "word/document.xml", "<w:r><w:t\n a=\"b/c\">张三 </w:t></w:r>",
       "<w:r><w:t xml:space=\"preserve\"\n a=\"b/c\">[人名1] </w:t></w:r>"},
      {FileKind::Word, "word/document.xml", "<w:r><w:t>张三</w:t></w:r>",
       "<w:r><w:t>[人名1]</w:t></w:r>"},
      {FileKind::PowerPoint, "ppt/slides/slide1.xml", "<a:r><a:t>张三 </a:t></a:r>",
       "<a:r><a:t>[人名1] </a:t></a:r>"},
  };
  for (const Case& c : cases) {
    // The same wrapper surrounds both the input and the expected markup, so only the run can
    // differ.
    const std::string wrap_open =
        c.kind == FileKind::Word ? "<w:document><w:body><w:p>" : "<p:sld><a:p>";
    const std::string wrap_close =
        c.kind == FileKind::Word ? "</w:p></w:body></w:document>" : "</a:p></p:sld>";
    const Document doc = load(c.kind, {{c.name, wrap_open + c.before + wrap_close}});
    // Offsets 0 to 2 cover 张三, the first two characters of every run.
    EXPECT_EQ(written_part(doc, {{0, 2, "[人名1]"}}, c.name), wrap_open + c.after + wrap_close)
        << c.before;
  }
}

// There are six shared strings at indices 0 to 5; only index 5, 张三, is named by the cells below.
constexpr const char* kSharedStrings =
    "<sst count=\"6\" uniqueCount=\"6\"><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si>"
    "<si><t>d</t></si><si><t>e</t></si><si><t>张三</t></si></sst>";

std::string sheet(const std::string& cells) {
  return "<worksheet><sheetData><row r=\"2\">" + cells + "</row></sheetData></worksheet>";
}

TEST(WriteDocument, EditedCellsBecomeInlineStringsAndUnusedSharedStringsAreBlanked) {
  const std::string a2 = R"(<c r="A2" t="s"><v>5</v></c>)";
  const std::string b2 = R"(<c r="B2" s="3" t="s"><v>5</v></c>)";
  // This cell has no r attribute and holds an inline string; it must keep its place after the
  // edited cells.
  const std::string no_ref = R"(<c t="inlineStr"><is><t>王五</t></is></c>)";
  const Document doc =
      load(FileKind::Excel, {{"xl/sharedStrings.xml", kSharedStrings},
                             {"xl/worksheets/sheet1.xml", sheet(a2 + b2 + no_ref)}});
  // Cells are joined by tabs. A2's 张三 is offsets 0 to 2, the tab sits at 2, B2's 张三 is 3 to 5, and
  // 王五 is 6 to 8.
  ASSERT_EQ(doc.text, "张三\t张三\t王五\n\n");
  // The edited B2 keeps its r and s attributes but changes from a shared-string reference into an
  // inline string.
  const std::string inline_b2 =
      R"(<c r="B2" s="3" t="inlineStr"><is><t xml:space="preserve">[人名1]</t></is></c>)";

  // String 5 is still used by A2; strings 0 to 4, which no cell uses,
  // are blanked whatever they hold.
  auto out = unzip(write(doc, {{3, 5, "[人名1]"}}));
  EXPECT_EQ(testing::entry_of(out, "xl/worksheets/sheet1.xml"), sheet(a2 + inline_b2 + no_ref));
  // The expected table is the same markup with a to e emptied in place; the count attributes and
  // the item order stay the same.
  std::string unused_blanked = kSharedStrings;
  for (const char* item : {"a", "b", "c", "d", "e"}) {
    const std::string si = "<si><t>" + std::string(item) + "</t></si>";
    unused_blanked.replace(unused_blanked.find(si), si.size(), "<si><t></t></si>");
  }
  EXPECT_EQ(testing::entry_of(out, "xl/sharedStrings.xml"), unused_blanked);

  // Once all three cells are edited, no cell names string 5. The cell without an r attribute is
  // rewritten too and gains xml:space.
  out = unzip(write(doc, {{0, 2, "[人名1]"}, {3, 5, "[人名1]"}, {6, 8, "[人名2]"}}));
  EXPECT_EQ(
      testing::entry_of(out, "xl/worksheets/sheet1.xml"),
      sheet(R"(<c r="A2" t="inlineStr"><is><t xml:space="preserve">[人名1]</t></is></c>)" +
            inline_b2 + R"(<c t="inlineStr"><is><t xml:space="preserve">[人名2]</t></is></c>)"));
  // With A2 edited as well, 张三 at index 5 is blanked on top of the earlier five.
  std::string blanked = unused_blanked;
  blanked.replace(blanked.find("<si><t>张三</t></si>"), std::string("<si><t>张三</t></si>").size(),
                  "<si><t></t></si>");
  EXPECT_EQ(testing::entry_of(out, "xl/sharedStrings.xml"), blanked);
}

TEST(WriteDocument, PackageHeadersAndEntries) {
  // The length 16 keeps the two NUL bytes and the text after them; the image must come back byte
  // for byte.
  const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
  // UTF-16LE with a byte-order mark: each ASCII character is followed by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<x w:author=\"Zhang\"/>")) {
    utf16 += c;
    utf16 += '\0';
  }
  // The 0xFF byte is not valid UTF-8, so this entry is expected among the malformed ones and must
  // be copied unchanged.
  const std::string not_utf8 = "<x w:author=\"\xFF\"/>";
  const Entries entries = {
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml", testing::word_body(testing::word_paragraph("张三"))},
      {"word/media/image1.png", png},
      {"customXml/item1.xml", "<x w:author=\"Zhang\" w:date=\"2023-05-01\"/>"},
      {"customXml/item2.xml", utf16},
      {"customXml/item3.xml", not_utf8},
      {"word/DATA.XML", "<x w:author=\"Zhang\"/>"},
  };
  const Document doc = load(FileKind::Word, entries);
  const std::string zip = write(doc, {}, {"customXml/item3.xml"});

  const auto walk = testing::walk_zip(zip);
  ASSERT_TRUE(walk.ok);
  EXPECT_EQ(walk.comment_length, 0);
  // Entries come out in the same number and order as they went in.
  ASSERT_EQ(walk.headers.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& h = walk.headers[i];
    EXPECT_EQ(h.name, entries[i].first);
    // Method 8 is deflate, in both the central and the local header.
    EXPECT_EQ(h.method, 8) << h.name;
    EXPECT_EQ(h.local_method, 8) << h.name;
    EXPECT_EQ(h.time, 0) << h.name;
    EXPECT_EQ(h.local_time, 0) << h.name;
    // 0x0021 is a DOS date with day 1 in the low five bits, month 1 in the next four and a year
    // field of zero; the time is zero as well.
    EXPECT_EQ(h.date, 0x0021) << h.name;
    EXPECT_EQ(h.local_date, 0x0021) << h.name;
    // The high 16 bits, 0x81A4, are the Unix mode 0100644: a regular file writable by its owner
    // and readable by all.
    EXPECT_EQ(h.external_attributes, 0x81A40000u) << h.name;
  }
  const auto out = unzip(zip);
  EXPECT_EQ(testing::entry_of(out, "word/media/image1.png"), png);
  // The author value is emptied and the date attribute is replaced by a fixed timestamp.
  EXPECT_EQ(testing::entry_of(out, "customXml/item1.xml"),
            "<x w:author=\"\" w:date=\"2000-01-01T00:00:00Z\"/>");
  // The scrubbed UTF-16 entry keeps its byte-order mark and two-byte encoding.
  std::string utf16_scrubbed = "\xFF\xFE";
  for (char c : std::string("<x w:author=\"\"/>")) {
    utf16_scrubbed += c;
    utf16_scrubbed += '\0';
  }
  EXPECT_EQ(testing::entry_of(out, "customXml/item2.xml"), utf16_scrubbed);
  EXPECT_EQ(testing::entry_of(out, "customXml/item3.xml"), not_utf8);
  // The entry named DATA.XML, in upper case, comes back unchanged, author included.
  EXPECT_EQ(testing::entry_of(out, "word/DATA.XML"), "<x w:author=\"Zhang\"/>");
}

// PDF text becomes one Word paragraph per line. Both \r\n and \n end a line, the trailing newline
// adds no empty paragraph, and the paragraphs come before w:sectPr.
TEST(WriteDocument, PdfAndImageTextBecomesWordParagraphs) {
  constexpr std::string_view kSection = "<w:sectPr>";
  Document pdf;
  pdf.kind = FileKind::Pdf;
  pdf.text = "A\r\nB\n";
  const std::string body = written_part(pdf, {}, kDocument);
  EXPECT_NE(body.find("<w:body><w:p><w:r><w:t xml:space=\"preserve\">A</w:t></w:r></w:p>"
                      "<w:p><w:r><w:t xml:space=\"preserve\">B</w:t></w:r></w:p><w:sectPr>"),
            std::string::npos)
      << body;

  // An image with empty text yields a body that holds only the section properties.
  Document image;
  image.kind = FileKind::Image;
  const std::string empty = written_part(image, {}, kDocument);
  EXPECT_NE(empty.find(std::string("<w:body>") + std::string(kSection)), std::string::npos)
      << empty;
}

// Plain text keeps its byte-order mark and \r\n line end. The mark counts as one character, so
// offsets 1 to 3 cover 张三.
TEST(WriteDocument, TextComesBackAsUtf8) {
  Document doc;
  doc.kind = FileKind::Text;
  doc.text = "\xEF\xBB\xBF张三\r\n";
  const Mapping none;
  LinkRewriter rewriter = LinkRewriter::restoring(none);
  EXPECT_EQ(*write_document(doc, {}, rewriter), doc.text);
  EXPECT_EQ(*write_document(doc, {{1, 3, "[人名1]"}}, rewriter), "\xEF\xBB\xBF[人名1]\r\n");
}

TEST(WriteDocument, EditTableSkipsBadReplacementsAndDropsWhatXmlForbids) {
  const Document doc =
      load(FileKind::Word,
           {{"word/document.xml", testing::word_body(testing::word_paragraph("张三李四"))}});
  // Out of order, reversed and past the text: only the first counts.
  const auto table =
      build_edit_table(doc, {{2, 4, "[人名1]"}, {1, 3, "X"}, {4, 3, "Y"}, {4, 99, "Z"}});
  // Only {2, 4} is kept. {1, 3} starts before it, {4, 3} ends before it starts, and {4, 99} ends
  // past the four characters of 张三李四.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(0), "张三[人名1]");

  // The literal is split after \x0B so the hex escape does not swallow the B. The bytes 0x01 and
  // 0x0B and the character U+FFFE are dropped from the run, while the tab stays.
  EXPECT_EQ(written_part(doc,
                         {{0, 2,
                           "A\x01\x0B"
                           "B\xEF\xBF\xBE\tC"}},
                         kDocument),
            testing::word_body(testing::word_paragraph("AB\tC李四")));
}

}  // namespace
}  // namespace ostrel
