// The page's and MCP's wording of the reader's errors: Chinese, naming the
// member and where, with no English text of the reader left in it.
#include "records/reader_text_zh.h"

#include <gtest/gtest.h>

#include <string>

#include "records/json_reader.h"
#include "records/requests.h"
#include "records/settings.h"

namespace ostrel {
namespace {

using json = nlohmann::json;

// Letters of the reader's English words; names in backticks (members,
// variant names) are the only Latin text a message may keep.
bool has_english_words(const std::string& text, const std::string& allowed = "") {
  std::string rest;
  for (char c : text) rest += c;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(rest[i]);
    if (!std::isalpha(c)) continue;
    std::size_t j = i;
    while (j < rest.size() && std::isalnum(static_cast<unsigned char>(rest[j]))) ++j;
    const std::string word = rest.substr(i, j - i);
    if (allowed.find(" " + word + " ") == std::string::npos && word != "null" && word != "true" &&
        word != "false" && word != "JSON") {
      return true;
    }
    i = j;
  }
  return false;
}

TEST(ReaderTextZh, TheReadersMessagesInChinese) {
  const std::pair<std::string, std::string> cases[] = {
      {"missing field `text`", "缺少 text"},
      {"duplicate field `style`", "style 出现了两次"},
      {"invalid type: null, expected struct Settings", "类型不对：应为对象，收到的是空值 null"},
      {"invalid type: integer `1`, expected a string at line 1 column 9",
       "类型不对：应为文字，收到的是整数 1（第 1 行第 9 列）"},
      {"invalid type: string \"张三\", expected a sequence",
       "类型不对：应为数组，收到的是文字 \"张三\""},
      {"invalid value: integer `-1`, expected u64", "取值不对：应为非负整数，收到的是整数 -1"},
      {"invalid length 3, expected 4 elements in sequence", "个数不对：有 3 个"},
      {"unknown variant `Bold`, expected one of `Placeholder`, `Partial`, `Stars`",
       "不认识的取值 Bold，可选的有 Placeholder、Partial、Stars"},
      {"recursion limit exceeded at line 1 column 129", "嵌套太深（第 1 行第 129 列）"},
      {"EOF while parsing an object at line 1 column 8",
       "内容不完整，提前结束了（第 1 行第 8 列）"},
      {"trailing characters at line 1 column 14",
       "一个 JSON 值之后还有别的内容（第 1 行第 14 列）"},
      {"expected `,` or `}` at line 1 column 5", "这里应是 , 或 }（第 1 行第 5 列）"},
      {"JSON 里的值太多：一次最多 1000 个", "JSON 里的值太多：一次最多 1000 个"},
  };
  for (const auto& [english, chinese] : cases) {
    EXPECT_EQ(reader_text_zh(english), chinese) << english;
  }
}

// Whatever the page or an agent sends, what they read back is Chinese.
TEST(ReaderTextZh, RealReaderErrorsLeaveNoEnglish) {
  // Member and variant names, and what the client sent ("Bold", "x").
  const std::string names = " text style mapping entries Placeholder Partial Stars Bold x ";
  const std::string bodies[] = {
      "{}",
      R"({"text":1})",
      R"({"text":"a","style":"Bold"})",
      R"({"text":"a","mapping":{}})",
      R"({"text":"a","whitelist":"x"})",
      R"({"text":"a"} {"text":"b"})",
      R"({"text":)",
      std::string(300, '[') + std::string(300, ']'),
      R"({"text":"a\q"})",
      "[1,]",
      R"({"text":"a",})",
      "{\"text\":\"\x01\"}",
      R"({"text":1e999})",
  };
  for (const std::string& body : bodies) {
    auto read = read_text_req_from_body(body);
    ASSERT_FALSE(read.ok()) << body;
    const std::string text = body_error_zh(read.error());
    EXPECT_FALSE(has_english_words(text, names)) << body << " -> " << text;
  }
  auto settings = read_settings_from_value(json(nullptr));
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(reader_text_zh(settings.error().plain()), "类型不对：应为对象，收到的是空值 null");
  auto member = read_text_req_from_body(R"({"text":1})");
  ASSERT_FALSE(member.ok());
  EXPECT_EQ(body_error_zh(member.error()),
            "位置 text：类型不对：应为文字，收到的是整数 1（第 1 行第 9 列）");
}

// Only the system's own English links drop out of an error's chain.
TEST(ReadableText, DropsTheSystemsEnglishLinks) {
  const Error not_utf8 = io_error_with_static_context(
      std::make_error_code(std::errc::illegal_byte_sequence), "文件不是 UTF-8 文本");
  EXPECT_EQ(readable_text(not_utf8), "文件不是 UTF-8 文本");
  const Error nested = error_from_message("Not a zip archive")
                           .with_context("不是 Office 文件")
                           .with_context("打不开 合同.docx");
  EXPECT_EQ(readable_text(nested), "打不开 合同.docx: 不是 Office 文件");
  EXPECT_EQ(readable_text(error_from_message("unknown")), "unknown");
}

}  // namespace
}  // namespace ostrel
