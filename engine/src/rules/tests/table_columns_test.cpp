/*
 * Tests the table recognisers: header-cell classification, the tab, markdown-bar and comma table
 * detector, and the space-separated roster detector. Each case builds a TextView from a string,
 * runs one detector as a block, and maps every span back to its text and kind, so expectations
 * read as cell contents. The cases cover delimiter choice, what may count as a header, the one
 * short line forgiven right after a header, the per-kind check on each cell value, CR LF line
 * ends, and agreement between the byte-walking detector and the character-walking one on random
 * text. One case also runs the whole rule pass to show that table spans reach it and that none
 * fall inside the header.
 */
#include "rules/table_columns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/rule_pass.h"
#include "rules/table_rosters.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::Block;

// Pairs a cell's text with its kind so gmock matchers compare both; the printer writes "text/kind"
// in failure messages.
struct Found {
  std::string text;
  Kind kind;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.text << "/" << kind_name(f.kind);
  }
};

// Runs the block over the built view and turns each span's start and end, which are character
// positions, back into text with view_substring, keeping the block's output order.
std::vector<Found> run(Block block, const std::string& text) {
  TextView view = build_text_view(text);
  const Candidates out = testing::run_block(block, view);
  std::vector<Found> found;
  for (const Span& s : out) found.push_back({view_substring(view, s.start, s.end), s.kind});
  return found;
}

// Lets Kind values and kNoKind share the integer column of the case table below, since that column
// is compared with classify_column_header's result.
uint8_t k(Kind kind) {
  return static_cast<uint8_t>(kind);
}

// The cases show trimming of spaces and a trailing \r, a 9-character header accepted where a
// 21-character one is refused, and headers that one kind refuses but another takes.
TEST(TableColumns, ClassifiesHeaderCells) {
  struct Case {
    const char* cell;
    uint8_t kind;
  } cases[] = {
      {"身份证号", k(Kind::IdNumber)},
      {"  证件号码\r", k(Kind::IdNumber)},
      {"身份证号码（18位）", k(Kind::IdNumber)},                  // 9 characters
      {"身份证号码号码号码号码号码号码号码号码号码号", kNoKind},  // 21 characters
      {"社保卡号", k(Kind::SocialCard)},
      {"社保缴费基数", k(Kind::Money)},  // SocialCard refused, Money taken
      {"公积金账号", k(Kind::OtherId)},
      {"银行账号", k(Kind::BankCard)},
      {"会员卡号", k(Kind::OtherId)},  // BankCard refused, OtherId taken
      {"联系电话", k(Kind::Phone)},
      {"E-mail", k(Kind::Email)},
      {"家庭住址", k(Kind::Address)},
      {"订单号", k(Kind::OtherId)},
      {"民族", k(Kind::Ethnicity)},
      {"民族成分", kNoKind},
      {"实发工资", k(Kind::Money)},
      {"Unit Price", k(Kind::Money)},
      {"Total", k(Kind::Money)},
      {"Grand Total", kNoKind},  // a pivot table's sum of measurements
      {"Grand Total Amount", k(Kind::Money)},
      {"工资发放日期", kNoKind},
      {"姓名", k(Kind::Person)},
      {"客户姓名", k(Kind::Person)},
      {"单位名称", kNoKind},
      {"负责人部门", kNoKind},
      {"备注", kNoKind},
      {"", kNoKind},
      {" \t ", kNoKind},
  };
  // Streams the cell into the failure message so a failing row can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(classify_column_header(c.cell), c.kind) << c.cell;
  }
}

// Plain role words pass; headers that join another field, an 11-character sentence, or 性别 are
// refused.
TEST(TableColumns, PersonAndAmountHeaders) {
  EXPECT_TRUE(is_person_column_header("姓名"));
  EXPECT_TRUE(is_person_column_header("驾驶员"));
  EXPECT_FALSE(is_person_column_header("姓名及身份证"));
  EXPECT_FALSE(is_person_column_header("联系人电话"));
  EXPECT_FALSE(is_person_column_header("这一列里写的都是负责人"));  // 11 characters
  EXPECT_FALSE(is_person_column_header("性别"));

  std::vector<std::string> cells = {"单价(元)", "数量", "金额",
                                    "这是一个很长很长的说明文字不含金额吗", "余额"};
  // is_amount_header gives one flag per cell; the long fourth cell contains 金额 and is still
  // refused.
  EXPECT_THAT(is_amount_header(cells), ::testing::ElementsAre(true, false, true, false, true));
  // Each pair is a start and a length in characters: {3, 2} skips 姓名 and the tab at position 2 to
  // give 电话, and a zero length gives an empty string.
  EXPECT_THAT(collect_range_texts(U"姓名\t电话", {{0, 2}, {3, 2}, {2, 0}}),
              ::testing::ElementsAre("姓名", "电话", ""));
}

// The header is found after a non-table line, and each data cell takes the kind of the header cell
// above it.
TEST(TableColumns, TabTableRowsTakeTheirHeaderKinds) {
  auto found = run(detect_table_columns,
                   "名单如下\n姓名\t身份证号\t联系电话\n张三\t110105199001011234\t13812345678\n");
  EXPECT_THAT(found, ::testing::ElementsAre(Found{"张三", Kind::Person},
                                            Found{"110105199001011234", Kind::IdNumber},
                                            Found{"13812345678", Kind::Phone}));
}

// The first line 序\t姓名\t电话\n covers positions 0 to 7, so the second row starts at 8; the cell
// under 序 has no kind and gives no span.
TEST(TableColumns, SpansAreCharacterPositionsOfTheCellText) {
  TextView view = build_text_view("序\t姓名\t电话\n1\t  王五 \t010-12345678\n");
  const Candidates out = testing::run_block(detect_table_columns, view);
  ASSERT_EQ(out.size(), 2u);
  // 王五 starts at 12 after 1, a tab and two spaces, so the span is trimmed and counted in
  // characters, not bytes.
  EXPECT_EQ(out[0], (Span{12, 14, Kind::Person, Source::Rule}));
  // 010-12345678 starts at 16 after the space and tab at 14 and 15, and its 12 characters end at
  // 28.
  EXPECT_EQ(out[1], (Span{16, 28, Kind::Landline, Source::Rule}));
}

// In a phone column 12-34 gives nothing, and each other value gets Phone or Landline rather than
// the header's kind alone.
TEST(TableColumns, PhoneColumnSplitsMobileAndLandline) {
  auto found =
      run(detect_table_columns,
          "联系电话\t备注\n010-12345678\ta\n138-1234-5678\tb\n12-34\tc\n+86 138 1234 5678\td");
  EXPECT_THAT(found, ::testing::ElementsAre(Found{"010-12345678", Kind::Landline},
                                            Found{"138-1234-5678", Kind::Phone},
                                            Found{"+86 138 1234 5678", Kind::Landline}));
}

// The dash and colon separator row yields no cells, and the blank line ends the table so 正文继续 is
// not read as a row.
TEST(TableColumns, MarkdownTable) {
  auto found = run(detect_table_columns,
                   "| 姓名 | 电话 |\n|------|:----:|\n| 李四 | 13912345678 |\n\n正文继续");
  EXPECT_THAT(found, ::testing::ElementsAre(Found{"李四", Kind::Person},
                                            Found{"13912345678", Kind::Phone}));
}

TEST(TableColumns, CommaRows) {
  // Only one cell with a kind: not a header.
  EXPECT_THAT(run(detect_table_columns, "姓名,备注,日期,性别\n张三,无,2023,男\n"),
              ::testing::IsEmpty());
  // Two commas, or a full-width comma on the line: not a comma row.
  EXPECT_THAT(run(detect_table_columns, "姓名,电话,地址\n张三,13812345678,北京市海淀区\n"),
              ::testing::IsEmpty());
  EXPECT_THAT(
      run(detect_table_columns, "姓名,电话,地址,备注，说明\n张三,13812345678,北京市海淀区,无\n"),
      ::testing::IsEmpty());
  // Quoted fields keep their inner comma and lose the quotes, and the empty cells of 李四,,, give no
  // spans.
  auto found =
      run(detect_table_columns,
          "姓名,电话,地址,备注\n\"张三\",13812345678,\"北京市海淀区,中关村\",无\n李四,,,\n");
  EXPECT_THAT(found, ::testing::ElementsAre(
                         Found{"张三", Kind::Person}, Found{"13812345678", Kind::Phone},
                         Found{"北京市海淀区,中关村", Kind::Address}, Found{"李四", Kind::Person}));
}

// 共3人 right after the header leaves the table open; the long sentence in the second case closes
// it.
TEST(TableColumns, ShortLineAfterHeaderKeepsTheTableOpen) {
  EXPECT_THAT(
      run(detect_table_columns, "姓名\t电话\n共3人\n张三\t13812345678\n"),
      ::testing::ElementsAre(Found{"张三", Kind::Person}, Found{"13812345678", Kind::Phone}));
  EXPECT_THAT(run(detect_table_columns,
                  "姓名\t电话\n下面这一行比较长的说明文字不属于表格\n张三\t13812345678\n"),
              ::testing::IsEmpty());
  // Only the line right after the header is forgiven.
  EXPECT_THAT(
      run(detect_table_columns, "姓名\t电话\n张三\t13812345678\n共1人\n李四\t13912345678\n"),
      ::testing::ElementsAre(Found{"张三", Kind::Person}, Found{"13812345678", Kind::Phone}));
}

// A header needs more than a name cell: a numeric cell or a 21-character cell stops the line from
// opening a table.
TEST(TableColumns, HeaderRulesAndLaterHeaders) {
  // A numeric row is never a header; a row with a cell over 20 characters
  // neither.
  EXPECT_THAT(run(detect_table_columns, "姓名\t2023\n张三\t1\n"), ::testing::IsEmpty());
  // The second cell here holds 21 characters.
  EXPECT_THAT(
      run(detect_table_columns, "姓名\t这一格的文字一共有二十一个字符而超过了上限\n张三\tx\n"),
      ::testing::IsEmpty());
  // A second header inside an open table is read as data of the first.
  EXPECT_THAT(run(detect_table_columns, "姓名\t备注\n电话\t姓名\n张三\t13812345678\n"),
              ::testing::ElementsAre(Found{"电话", Kind::Person}, Found{"张三", Kind::Person}));
}

// 退款100元 is cut down to the amount, while 0.00, 免费 and 2023年 in a money column give nothing.
TEST(TableColumns, MoneyCells) {
  auto found =
      run(detect_table_columns,
          "项目\t金额\n房租\t¥1,234.56\n退费\t退款100元\n零\t0.00\n赠品\t免费\n日\t2023年\n");
  EXPECT_THAT(found,
              ::testing::ElementsAre(Found{"¥1,234.56", Kind::Money}, Found{"100元", Kind::Money}));
}

// Refused in a person column: 宿舍楼, A1, lower-case john smith, John O'Brien and the single
// character 张.
TEST(TableColumns, PersonCells) {
  auto found = run(detect_table_columns,
                   "姓名\t序\n王**\t1\nMary-jane O'neil\t2\n穆罕默德·阿里\t3\n宿舍楼\t4\nA1\t5\n"
                   "john smith\t6\nJohn O'Brien\t6\n张\t7\n");
  EXPECT_THAT(found, ::testing::ElementsAre(Found{"王**", Kind::Person},
                                            Found{"Mary-jane O'neil", Kind::Person},
                                            Found{"穆罕默德·阿里", Kind::Person}));
}

// The second row fails each column's value check, so only the first row gives spans.
TEST(TableColumns, OtherColumnKinds) {
  auto found = run(detect_table_columns,
                   "工号\t邮箱\t住址\t民族\t卡号\n"
                   "A1234\ta@b.cn\t北京市朝阳区\t汉族\t6222 0000 1111\n"
                   "A12\tab.cn\t朝阳区\t汉\t12\n");
  EXPECT_THAT(found, ::testing::ElementsAre(
                         Found{"A1234", Kind::OtherId}, Found{"a@b.cn", Kind::Email},
                         Found{"北京市朝阳区", Kind::Address}, Found{"汉族", Kind::Ethnicity},
                         Found{"6222 0000 1111", Kind::BankCard}));
}

// Tab and bar tables both read their last cell without the \r.
TEST(TableColumns, CrLfLineEnds) {
  auto found =
      run(detect_table_columns, "| 姓名 | 电话 |\r\n|---|---|\r\n| 李四 | 13912345678 |\r\n");
  EXPECT_THAT(found, ::testing::ElementsAre(Found{"李四", Kind::Person},
                                            Found{"13912345678", Kind::Phone}));
  EXPECT_THAT(
      run(detect_table_columns, "电话\t姓名\r\n13812345678\t张三\r\n"),
      ::testing::ElementsAre(Found{"13812345678", Kind::Phone}, Found{"张三", Kind::Person}));
}

// The header 姓名\t身份证号\t联系电话\n is 13 characters, so 张三 spans 13 to 15, the 18-digit number 16 to 34
// and the phone 35 to 46.
TEST(TableColumns, TableAsPartOfTheRulePass) {
  TextView view =
      build_text_view("姓名\t身份证号\t联系电话\n张三\t110105199001011234\t13812345678");
  std::vector<Span> spans = detect_by_rules(view);
  EXPECT_THAT(spans, ::testing::Contains(Span{0 + 13, 15, Kind::Person, Source::Rule}));
  EXPECT_THAT(spans, ::testing::Contains(Span{16, 34, Kind::IdNumber, Source::Rule}));
  EXPECT_THAT(spans, ::testing::Contains(Span{35, 46, Kind::Phone, Source::Rule}));
  // No span from any rule may start inside the 13-character header.
  for (const Span& s : spans) EXPECT_GE(s.start, 13u) << "found in the header";
}

// The block walks each line's bytes and reads a line's characters only
// when it can choose a delimiter or a table is open: on random tables of
// tabs, bars, commas and full-width commas it gives what walking every
// character gives.
TEST(TableColumns, ByteWalkGivesTheCharacterWalksCells) {
  // Whole rows, single delimiters, full-width and multibyte characters such as the emoji, é and
  // the ideographic space are mixed so byte and character offsets drift apart.
  const std::vector<std::string> pieces = {"姓名",
                                           "电话",
                                           "身份证号",
                                           "金额",
                                           "备注",
                                           "张三",
                                           "李四",
                                           "13800138000",
                                           "110105194912310021",
                                           "1,200.00",
                                           "\t",
                                           "|",
                                           "| ",
                                           ",",
                                           "，",
                                           "\n",
                                           "\r\n",
                                           "\n\n",
                                           " ",
                                           "\u3000",
                                           "---",
                                           "\"",
                                           "共3人",
                                           "Name",
                                           "Tel",
                                           "x",
                                           "中",
                                           "😀",
                                           "é",
                                           "12",
                                           "姓名\t电话\t身份证号\n",
                                           "张三\t13800138000\t110105194912310021\n",
                                           "| 姓名 | 电话 | 金额 |\n",
                                           "|---|---|---|\n",
                                           "| 李四 | 13900139000 | 1,200.00 |\n",
                                           "姓名,电话,身份证号,备注\n",
                                           "张三,13800138000,110105194912310021,x\n",
                                           "李四，13900139000，110105194912310021\n",
                                           "| 姓名 | 电话 |\n",
                                           "| 张三 | 13800138000 |\n"};
  // A fixed seed keeps every run on the same 3000 texts.
  std::mt19937 rng(23);
  std::size_t found = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = testing::random_text(rng, pieces, 40);
    const TextView view = build_text_view(text);
    const Candidates by_bytes = testing::run_block(detect_table_columns, view);
    Candidates by_chars;
    detect_table_columns_by_chars(view, by_chars);
    // Stops at the first text where the two walks disagree and prints it.
    ASSERT_EQ(by_bytes, by_chars) << text;
    found += by_bytes.size();
  }
  EXPECT_GT(found, 500u);  // the texts do hold tables
}

// Fields split on spaces or ideographic spaces; the row numbered 一 is skipped, and the 李四 row with
// fewer fields is still read.
TEST(Rosters, PersonColumnsOfNumberedRows) {
  auto found = run(detect_rosters,
                   "参会人员名单\n序号  姓名  性别  身份证号\n1  张三  男  110105199001011234\n"
                   "2\u3000李四\u3000女\n一  王五  男\n3  赵六  男\n");
  EXPECT_THAT(found,
              ::testing::ElementsAre(Found{"张三", Kind::Person}, Found{"李四", Kind::Person},
                                     Found{"赵六", Kind::Person}));
}

// Under 学号, 12345 is not tagged while its row's 王五 is; the rows with 宿舍长 and A1 keep their
// identifier but lose the name.
TEST(Rosters, IdentifierColumnAndNameChecks) {
  auto found = run(detect_rosters,
                   "学号 姓名 班级\n20230101 李四 三班\n12345 王五 三班\n20230103 宿舍长 三班\n"
                   "20230104 欧阳·娜娜 四班\n20230105 A1 四班\n");
  EXPECT_THAT(found, ::testing::ElementsAre(
                         Found{"20230101", Kind::OtherId}, Found{"李四", Kind::Person},
                         Found{"王五", Kind::Person}, Found{"20230103", Kind::OtherId},
                         Found{"20230104", Kind::OtherId}, Found{"欧阳·娜娜", Kind::Person},
                         Found{"20230105", Kind::OtherId}));
}

// Numbered rows with no header before them give nothing.
TEST(Rosters, RowsNeedAHeaderAndCrLfKeepsTheLastColumn) {
  EXPECT_THAT(run(detect_rosters, "1 张三 男\n2 李四 女\n"), ::testing::IsEmpty());
  // Two tokens are not a header.
  EXPECT_THAT(run(detect_rosters, "序号 姓名\n1 张三\n"), ::testing::IsEmpty());
  // With CR LF ends, 张三 in the last column is still found.
  EXPECT_THAT(run(detect_rosters, "序号\t性别\t姓名\r\n1\t男\t张三\r\n2\t女\t李四\r\n"),
              ::testing::ElementsAre(Found{"张三", Kind::Person}, Found{"李四", Kind::Person}));
}

}  // namespace
}  // namespace ostrel
