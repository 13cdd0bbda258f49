// Lines of real manuals, licences and letters that once gave findings no
// reader would mask: an address run on into the next line's first word,
// the digits of two lines read as one number, a label found inside a longer
// word, typeface and colour names, a counting sequence, an alphabet, a
// section number. Each line gives exactly the spans listed, and nothing
// where none is listed, by the rules alone and with the shipped NER model,
// with and without the layout repair.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

struct Line {
  std::string text;
  std::vector<std::string> spans;  // "Kind text", in order of start
};

const std::vector<Line>& lines() {
  static const std::vector<Line> table = {
      // An address ends with its line when the next begins new text.
      {"旧版见 https://code.google.com/p/zhspacing/.\nNow zhspacing is part of it.",
       {"Url https://code.google.com/p/zhspacing/"}},
      {"命令 \\zhs@restorefont.\nWhen switching fonts, call it again.", {}},
      {"下载 https://tug.org/texlive/\n2020年3月发布",
       {"Url https://tug.org/texlive/", "Date 2020年3月"}},
      {"Format: https://www.debian.org/doc/copyright-format/1.0/\nUpstream-Name: opencv",
       {"Url https://www.debian.org/doc/copyright-format/1.0/"}},
      {"详见 https://example.org/ucx/pull/7865.\n## 新功能",
       {"Url https://example.org/ucx/pull/7865"}},
      {"Sincerely,\nLyla Olson\nEverette.Will71@hotmail.com",
       {"Person Lyla Olson", "Email Everette.Will71@hotmail.com"}},
      // ... and goes on where the line was broken inside it.
      {"联系邮箱：pv5_i2z@sina.\ncom）", {"Email pv5_i2z@sina.\ncom"}},
      // Two landlines on two lines stay two.
      {"010 6278 5001\n010 6278 5001", {"Landline 010 6278 5001", "Landline 010 6278 5001"}},
      {"电话 138 1234 5678\n010 6278 5001", {"Phone 138 1234 5678", "Landline 010 6278 5001"}},
      // A label counts only as a word of its own.
      {"IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL OR "
       "CONSEQUENTIAL DAMAGES",
       {}},
      {"THE OUTPUT IS NOT IDENTICAL TO THE INPUT", {}},
      {"SEMIDEFINITE IDEATEMPLATE", {}},
      {"UTF-8的编码与ASCII编码兼容", {}},
      {"The group ID of GROUP will be changed to GID.", {}},
      {"coding: ISO-8859-1", {}},
      {"用户ID：A8812345", {"OtherId A8812345"}},
      {"编号为A1234567", {"OtherId 为A1234567"}},
      // Typefaces, colours and everyday words are no names.
      {"设定基本字体为宋体，标题用黑体。", {}},
      {"颜色名称\n薑黃\n蔚藍\n胭脂", {}},
      {"吉祥止止，虚室生白", {}},
      {"第5章 索引\n5.1 生成索引", {}},
      // A counting sequence and an alphabet are no card and no account.
      {"3 4 5 6 7 8 9 10 20 30 40 100", {}},
      {"示例：abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr", {}},
      {"微信：zhangsan_88", {"WeChat zhangsan_88"}},
      {"加我 vx: zhangsan_88", {"WeChat zhangsan_88"}},
      // Section and catalogue numbers are no addresses.
      {"见 2.1.2.1 节", {}},
      {"EC 1.6.6.2", {}},
      {"地址为 14.3.4.1 的主机", {"Ip 14.3.4.1"}},
  };
  return table;
}

void check_lines(Engine& engine, const char* who) {
  for (const Line& line : lines()) {
    const std::u32string chars = chars_from_utf8(line.text);
    for (const bool layout : {false, true}) {
      Result<std::vector<Span>> spans = detect(engine, line.text, layout);
      ASSERT_TRUE(spans.ok()) << spans.error().full();
      std::vector<std::pair<std::size_t, std::string>> found;
      for (const Span& s : *spans) {
        found.emplace_back(s.start, std::string(kind_name(s.kind)) + " " +
                                        utf8_from_chars(std::u32string_view(chars).substr(
                                            s.start, s.end - s.start)));
      }
      std::sort(found.begin(), found.end());
      std::vector<std::string> texts;
      for (auto& f : found) texts.push_back(std::move(f.second));
      EXPECT_EQ(texts, line.spans) << who << ", layout " << layout << ": " << line.text;
    }
  }
}

TEST(DocumentLines, RulesAlone) {
  Engine engine = new_engine();
  check_lines(engine, "rules");
}

TEST(DocumentLines, WithTheShippedModel) {
  auto model = load_ner_model(std::string(OSTREL_MODELS_DIR) + "/ner", true);
  ASSERT_TRUE(model.ok()) << model.error().full();
  Engine engine = new_engine(std::move(*model));
  check_lines(engine, "shipped model");
}

}  // namespace
}  // namespace ostrel
