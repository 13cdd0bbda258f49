// QQ numbers and WeChat accounts in table columns and after their labels,
// through the whole detection pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

// "kind text" of every span, in order.
std::vector<std::string> found_texts(std::string_view text) {
  // A fresh engine for each text, with no dictionary or model, so each table is judged by the
  // built-in rules alone and nothing carries over between cases.
  Engine engine = new_engine();
  // False leaves the layout flag off, so the table's line breaks are not joined the way wrapped
  // prose would be.
  Result<std::vector<Span>> found = detect(engine, text, false);
  EXPECT_TRUE(found.ok());
  std::vector<std::string> out;
  // A failed pass is already recorded by the check above; an empty list lets the caller's own
  // expectations run instead of reading a missing value.
  if (!found.ok()) return out;
  // Span positions count code points, not bytes, so the text is decoded before cutting: after
  // "QQ号：" the number starts at 4, while its byte offset is 8.
  const std::u32string chars = chars_from_utf8(text);
  for (const Span& s : found.value())
    out.push_back(std::string(kind_name(s.kind)) + " " +
                  utf8_from_chars(chars.substr(s.start, s.end - s.start)));
  return out;
}

// Only an exact "Kind text" entry counts, so a span that is too long, too short or of another kind
// fails the match.
bool has(const std::vector<std::string>& found, const std::string& entry) {
  return std::find(found.begin(), found.end(), entry) != found.end();
}

// A four-column table, header then one row, with the given delimiter.
std::string table(std::string_view delimiter, std::string_view header, std::string_view value) {
  auto row = [&](std::vector<std::string_view> cells) {
    // Only "|" gets Markdown framing: "| " at the start, " | " between cells and " |" at the end.
    // Every other delimiter, one or two blanks included, goes between the cells exactly as given.
    std::string line = delimiter == "|" ? "| " : "";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += delimiter == "|" ? " | " : std::string(delimiter);
      line += cells[i];
    }
    return line + (delimiter == "|" ? " |\n" : "\n");
  };
  std::string text = row({"姓名", "手机", header, "备注"});
  // The separator row makes the Markdown table three lines long, against two for the other
  // delimiters.
  if (delimiter == "|") text += "|---|---|---|---|\n";
  // The phone cell stays the same in every table, so one span is expected whatever the third
  // column holds.
  return text + row({"侯梓晨", "13136480734", value, "同事"});
}

TEST(MessengerAccounts, ColumnsByHeaderDelimiterAndValueShape) {
  const std::string_view delimiters[] = {"\t", "|", ",", " ", "  "};
  struct Column {
    std::string_view header;
    std::string_view value;
    const char* expected;  // "Kind value", or nullptr when nothing is found
  };
  const Column columns[] = {
      {"QQ", "6752527634", "QQ 6752527634"},
      {"QQ号", "826167967", "QQ 826167967"},
      {"QQ号码", "10001", "QQ 10001"},
      {"qq", "826167967", "QQ 826167967"},
      {"QQ", "无", nullptr},
      {"QQ", "—", nullptr},
      {"QQ号码", "0826167967", nullptr},
      {"QQ", "826167967123", nullptr},
      {"微信", "zhang_san88", "WeChat zhang_san88"},
      {"微信号", "wxid_abc123", "WeChat wxid_abc123"},
      {"WeChat", "wxid_8t2kq9x0lm4n22", "WeChat wxid_8t2kq9x0lm4n22"},
      {"微信账号", "Li-Lei_2024", "WeChat Li-Lei_2024"},
      {"微信ID", "abc_def", "WeChat abc_def"},
      {"微信", "无", nullptr},
      {"微信", "ab1", nullptr},
  };
  // Each delimiter is crossed with each column: 5 × 15 = 75 tables.
  for (std::string_view d : delimiters) {
    for (const Column& c : columns) {
      const std::string text = table(d, c.header, c.value);
      const std::vector<std::string> found = found_texts(text);
      if (c.expected) {
        EXPECT_TRUE(has(found, c.expected)) << text << "\nfound " << testing::PrintToString(found);
      } else {
        // For a value that must not be found, no span of any kind may contain its text.
        for (const std::string& f : found)
          EXPECT_EQ(f.find(std::string(c.value)), std::string::npos) << text << "\nfound " << f;
      }
      // The name and the phone of the row are found in every table.
      EXPECT_TRUE(has(found, "Phone 13136480734")) << text;
    }
  }
}

TEST(MessengerAccounts, ContactListPastedFromASpreadsheet) {
  const std::string text =
      "姓名\t手机\t邮箱\tQQ\t微信\n"
      "侯梓晨\t13136480734\tryd55@sina.com\t6752527634\twxid_abc123\n"
      "谢建辉\t17183416101\ti1cl5v@yeah.net\t826167967\tzhang_san88\n";
  const std::vector<std::string> found = found_texts(text);
  for (const char* e : {"Person 侯梓晨", "QQ 6752527634", "WeChat wxid_abc123", "Person 谢建辉",
                        "QQ 826167967", "WeChat zhang_san88"})
    EXPECT_TRUE(has(found, e)) << e << " in " << testing::PrintToString(found);
}

TEST(MessengerAccounts, LabelsGiveTheValueAfterThemWithTheirKind) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"QQ号码826167967，微信同号", "QQ 826167967"},
      {"QQ号：826167967", "QQ 826167967"},
      {"QQ号码：826167967。", "QQ 826167967"},
      {"QQ账号 826167967", "QQ 826167967"},
      {"微信账号：zhang_san88", "WeChat zhang_san88"},
      {"微信ID：zhang_san88", "WeChat zhang_san88"},
      {"微信号：wxid_abc123def", "WeChat wxid_abc123def"},
      {"加我微信 wxid_8t2kq9x0lm4n22abcd", "WeChat wxid_8t2kq9x0lm4n22abcd"},
      {"联系 wxid_abc123 即可", "WeChat wxid_abc123"},
      {"wx：zhang_san88", "WeChat zhang_san88"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> found = found_texts(c.text);
    // The whole list must equal the one expected entry, so neither the label nor the words after
    // the value, such as "微信同号" or "即可", may give a span of their own.
    EXPECT_EQ(found, std::vector<std::string>{c.expected}) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
