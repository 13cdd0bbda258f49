// The Word and PowerPoint 97-2003 readers on files built by the test
// writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/doc_reader.h"
#include "formats/ppt_reader.h"
#include "legacy_builder.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using namespace legacy_test;
using ::testing::ElementsAre;
using namespace std::string_literals;

// Blocks written plainly: "P:text" for a paragraph, "T:a|b/c" for a table
// whose rows are split by "/" and cells by "|".
std::vector<std::string> describe(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&b)) {
      out.push_back("P:" + p->text);
      continue;
    }
    std::string t = "T:";
    const auto& rows = std::get<Table>(b).rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r) t += "/";
      for (std::size_t c = 0; c < rows[r].size(); ++c) t += (c ? "|" : "") + rows[r][c];
    }
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> doc_text(const std::string& text) {
  auto blocks = doc_blocks(clean_doc_text(chars_from_utf8(text)));
  if (!blocks) return {"error: " + blocks.error().plain()};
  return describe(*blocks);
}

TEST(DocReader, ParagraphsFieldsAndSpecialCharacters) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"one\rtwo\r", {"P:one", "P:two"}},
      {"one\r\rtail", {"P:one", "P:", "P:tail"}},
      {"one\r  ", {"P:one"}},
      {"a\vb\fc\x0E"
       "d",
       {"P:a", "P:b", "P:c", "P:d"}},
      {"see \x13HYPERLINK \"http://x\"\x14the site\x15.", {"P:see the site."}},
      {"page \x13PAGE\x15!", {"P:page !"}},
      // The innermost open field decides: a result nested in a code part
      // stays, the rest of that code part does not.
      {"\x13IF \x13REF a\x14inner\x15 more\x14outer\x15", {"P:innerouter"}},
      {"x\x14y\x15z", {"P:xyz"}},
      {"a\x01\x02\x08\x1F"
       "b\x1E"
       "c\u00A0d",
       {"P:ab-c d"}},
  };
  for (const auto& [text, blocks] : cases) EXPECT_EQ(doc_text(text), blocks) << text;
}

TEST(DocReader, TablesAndTheRowFlag) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"A\aB\a\anext\r", {"T:A|B", "P:next"}},
      {"A\aB\a\a\rnext\r", {"T:A|B", "P:", "P:next"}},
      // A row end clears the flag: an empty first cell starts the next row.
      {"a\a\a\ab\a\a", {"T:a/|b"}},
      {"x\ay  \r\a\a", {"T:x|y"}},
      {"c\al1\rl2\a\a", {"T:c|l1\nl2"}},
      {"A\a\aB\a\a", {"T:A/B"}},
      {"A\a", {"T:A"}},
  };
  for (const auto& [text, blocks] : cases) EXPECT_EQ(doc_text(text), blocks) << text;
}

// One row of many cells over many rows of one: padded by the writer, the
// table would hold their product.
TEST(DocReader, LopsidedTablesAreRefused) {
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "a\a";
  wide += "\a";
  std::string tall;
  for (int i = 0; i < 3000; ++i) tall += "\a\a";
  EXPECT_EQ(doc_text(wide + tall), std::vector<std::string>{"error: 文件结构不完整"});
  EXPECT_EQ(doc_text(wide + "x\r" + tall).size(), 3u);  // two tables, each near a rectangle
}

TEST(DocReader, TextAfterATableWithoutParagraphMark) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"A\a\atail", {"T:A", "P:tail"}},
      {"A\a\a  ", {"T:A"}},
  };
  for (const auto& [text, blocks] : cases) EXPECT_EQ(doc_text(text), blocks) << text;
}

TEST(DocReader, PiecesOfBothWidths) {
  const std::string file = doc_file({{"张三\r", false},
                                     {"\x93quoted\x94\r", true},
                                     {"\xEF\xBB\xBF\xE6\x9D\x8E\xE5\x9B\x9B\r", true},
                                     {"\xFF\xFE\x4E\x67\xDB\x56\x0D\x00"s, true},
                                     {"last", false}});
  auto blocks = read_doc(file);
  ASSERT_TRUE(blocks) << blocks.error().full();
  EXPECT_THAT(describe(*blocks),
              ElementsAre("P:张三", "P:\u201Cquoted\u201D", "P:李四", "P:李四", "P:last"));
}

// 16-bit pieces join surrogate pairs, also across the units of one piece
// only, and give every unpaired surrogate one U+FFFD while the unit after a
// lone high surrogate still counts.
TEST(DocReader, WidePiecesJoinPairsAndMarkLoneSurrogates) {
  DocStreams d = doc_streams({{"A\U0001F600B\U0001F600C\uE000D\r", false}, {"E\U0001F600", false}});
  const std::string pair = utf16le("\U0001F600");
  auto replace_unit = [&](std::size_t at, std::string_view unit) { d.word.replace(at, 2, unit); };
  const std::size_t first = d.word.find(pair);
  const std::size_t second = d.word.find(pair, first + 4);
  const std::size_t third = d.word.find(pair, second + 4);
  ASSERT_NE(third, std::string::npos);
  replace_unit(second + 2, "x\0"s);                           // a high surrogate, then x
  replace_unit(d.word.find(utf16le("\uE000")), "\x00\xDC"s);  // a low surrogate alone
  replace_unit(third + 2, "\x3D\xD8"s);                       // two high ones ending the piece
  auto blocks = read_doc(build_compound_file({{"WordDocument", d.word}, {"1Table", d.table}}));
  ASSERT_TRUE(blocks) << blocks.error().full();
  EXPECT_THAT(describe(*blocks), ElementsAre("P:A\U0001F600B\uFFFDxC\uFFFDD", "P:E\uFFFD\uFFFD"));
}

// Streams with the CLX replaced by `clx`.
std::string doc_with_clx(DocStreams d, const std::string& clx) {
  d.table.resize(16);
  d.table += clx;
  set32(d.word, 152 + 270, static_cast<uint32_t>(clx.size()));
  return build_compound_file({{"WordDocument", d.word}, {"1Table", d.table}});
}

std::string pcdt(const std::string& plc) {
  std::string clx(1, '\x02');
  put32(clx, static_cast<uint32_t>(plc.size()));
  return clx + plc;
}

TEST(DocReader, FibAndPieceTableErrorsInOrder) {
  const DocStreams good = doc_streams({{"text\r", false}});
  auto with_word = [&](std::string word, bool table = true) {
    std::vector<CfbStream> s{{"WordDocument", std::move(word)}};
    if (table) s.emplace_back("1Table", good.table);
    return build_compound_file(s);
  };
  std::string encrypted = good.word;
  encrypted[11] |= 0x01;
  std::string zero_table_flag = good.word;
  zero_table_flag[11] &= ~0x02;
  std::string short_fib = good.word.substr(0, 152 + 273);
  std::string clx_outside = good.word;
  set32(clx_outside, 152 + 270, 1000);
  std::string overlapping;  // 200 pieces, each the whole text
  put32(overlapping, 0);
  for (uint32_t k = 1; k <= 200; ++k) put32(overlapping, k * 500);
  for (int k = 0; k < 200; ++k) {
    put16(overlapping, 0);
    put32(overlapping, 0);
    put16(overlapping, 0);
  }
  const std::pair<std::string, std::string> cases[] = {
      {with_word("\xEC"), "文件结构不完整"},
      {with_word("\xEC\xA6"), "不是有效的 Word 97-2003 文件"},
      {with_word("\xEC\xA5" + std::string(9, '\0')), "文件结构不完整"},
      {with_word(encrypted, false), "文件设置了打开密码，请先在 Word 里取消密码"},
      {with_word(zero_table_flag), "文件里缺少 0Table"},
      {with_word(good.word.substr(0, 33)), "文件结构不完整"},
      {with_word(short_fib), "文件结构不完整"},
      {with_word(clx_outside), "文件结构不完整"},
      {doc_with_clx(good, ""), "Word 文件的片段表无法识别"},
      {doc_with_clx(good, std::string("\x01\x02\x00xx", 5)), "Word 文件的片段表无法识别"},
      {doc_with_clx(good, std::string("\x01\x02", 2)), "文件结构不完整"},
      {doc_with_clx(good, std::string("\x03", 1)), "Word 文件的片段表无法识别"},
      {doc_with_clx(good, std::string("\x02\x01", 2)), "文件结构不完整"},
      {doc_with_clx(good, pcdt("abc")), "文件结构不完整"},
      // A piece past the stream, and pieces covering it more than twice.
      {doc_with_clx(good, pcdt(std::string("\0\0\0\0\xFF\xFF\0\0\0\0\0\0\x10\0\0\0", 16))),
       "文件结构不完整"},
      {doc_with_clx(good, pcdt(overlapping)), "文件结构不完整"},
      {build_compound_file({{"Other", "x"}}), "文件里缺少 WordDocument"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = read_doc(cases[i].first);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().plain(), cases[i].second) << i;
  }
  // A piece table of 4 to 15 bytes is an empty document.
  auto empty = read_doc(doc_with_clx(good, pcdt(std::string(15, '\0'))));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

std::vector<SlideTexts> ppt(const std::string& stream, const std::string& current_user = {}) {
  auto r = read_ppt(ppt_file(stream, current_user));
  EXPECT_TRUE(r) << r.error().full();
  return r ? *r : std::vector<SlideTexts>{};
}

TEST(PptReader, SlideListAndSlides) {
  const std::string list = ppt_container(
      4080, ppt_record(1011, "") + ppt_text("one") + ppt_text("1b") + ppt_record(1011, "") +
                ppt_text("two") + ppt_record(1011, "") + ppt_bytes_text("\x93three\x94"));
  EXPECT_EQ(ppt(ppt_container(1000, list)),
            (std::vector<SlideTexts>{{"one", "1b"}, {"two"}, {"\u201Cthree\u201D"}}));

  // Text before any slide starts one; repeats within a slide, "*" and blank
  // texts are dropped; the same text on two slides stays on both; line
  // breaks become LF; an odd last byte of a 16-bit atom is ignored.
  const std::string odd = ppt_record(4000, utf16le("odd") + "x");
  const std::string slides =
      ppt_text("lead") +
      ppt_container(1006, ppt_text("same") + ppt_text("same") + ppt_text(" * ") + ppt_text("  ") +
                              ppt_text("a\vb\rc") + odd) +
      ppt_container(1006, ppt_text("same"));
  EXPECT_EQ(ppt(slides), (std::vector<SlideTexts>{{"lead"}, {"same", "a\nb\nc", "odd"}, {"same"}}));
}

TEST(PptReader, MastersHandoutAndNotes) {
  const std::string stream =
      ppt_container(1016, ppt_text("master")) + ppt_container(4041, ppt_text("handout")) +
      ppt_container(4080, ppt_record(1011, "") + ppt_text("master list"), 1) +
      ppt_container(4080, ppt_text("note list"), 2) + ppt_container(1006, ppt_text("slide")) +
      ppt_container(1008, ppt_text("note") + ppt_text("note") + ppt_text("*"));
  EXPECT_EQ(ppt(stream),
            (std::vector<SlideTexts>{{"slide"}, {"【演讲者备注】", "note list", "note", "note"}}));
  EXPECT_TRUE(ppt(ppt_container(1000, "")).empty());
}

TEST(PptReader, NestingDeeperThan64IsNotRead) {
  std::string inner;
  for (int level = 70; level >= 0; --level) {
    inner =
        ppt_text("L" + std::to_string(level)) + (level < 70 ? ppt_container(1000 + 36, inner) : "");
  }
  const auto slides = ppt(inner);
  ASSERT_EQ(slides.size(), 1u);
  ASSERT_EQ(slides[0].size(), 65u);
  EXPECT_EQ(slides[0].back(), "L64");
}

TEST(PptReader, LengthsPastTheirContainerAreCut) {
  std::string stream = ppt_container(1006, ppt_text("kept"));
  stream += ppt_record(4000, "");
  set32(stream, stream.size() - 4, 0xFFFFFFF0);  // a length near 2^32
  stream += utf16le("tail");
  EXPECT_EQ(ppt(stream), (std::vector<SlideTexts>{{"kept", "tail"}}));
}

// A table as PowerPoint 97-2003 keeps it: a group of text boxes, each
// placed in the group. Its rows come back as the .pptx reader gives them,
// whatever the order of the boxes; a group whose boxes make no rows, or
// one with a box that has no place, reads box by box.
TEST(PptReader, TableGroupsReadAsRows) {
  const auto cell = [](int32_t left, int32_t top, const std::string& text) {
    std::string anchor;
    put32(anchor, static_cast<uint32_t>(left));
    put32(anchor, static_cast<uint32_t>(top));
    put32(anchor, static_cast<uint32_t>(left + 100));
    put32(anchor, static_cast<uint32_t>(top + 50));
    return ppt_container(0xF004,
                         ppt_record(0xF00F, anchor) + ppt_container(0xF00D, ppt_text(text)));
  };
  const std::string table =
      ppt_container(0xF003, ppt_container(0xF004, "") + cell(0, 0, "姓名") + cell(100, 0, "手机") +
                                cell(100, 50, "13949544902") + cell(0, 50, "郭静") +
                                cell(0, 100, "谢\r春花") + cell(100, 100, "15336031285"));
  EXPECT_EQ(ppt(ppt_container(1006, ppt_text("学员名单") + table)),
            (std::vector<SlideTexts>{
                {"学员名单", "姓名\t手机\n郭静\t13949544902\n谢 春花\t15336031285"}}));
  const std::string column = ppt_container(0xF003, cell(0, 0, "甲") + cell(0, 50, "乙"));
  EXPECT_EQ(ppt(ppt_container(1006, column)), (std::vector<SlideTexts>{{"甲", "乙"}}));
  const std::string unplaced =
      ppt_container(0xF003, cell(0, 0, "甲") + cell(100, 0, "乙") + cell(0, 50, "丙") +
                                ppt_container(0xF004, ppt_container(0xF00D, ppt_text("丁"))));
  EXPECT_EQ(ppt(ppt_container(1006, unplaced)),
            (std::vector<SlideTexts>{{"甲", "乙", "丙", "丁"}}));
}

TEST(PptReader, EncryptedAndMissingStreams) {
  std::string user(20, '\0');
  set32(user, 12, 0xF3D1C4DF);
  auto r = read_ppt(ppt_file(ppt_text("x"), user));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().plain(), "文件设置了打开密码，请先在 PowerPoint 里取消密码");
  r = read_ppt(build_compound_file({{"Other", "x"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().plain(), "文件里缺少 PowerPoint Document");
}

}  // namespace
}  // namespace ostrel
