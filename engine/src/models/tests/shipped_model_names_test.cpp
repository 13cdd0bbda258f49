// The real model of models/ner over texts where it read words, code and
// labels as names: the whole detection pass keeps none of them as a
// person, and the names beside them stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "models/ner_model.h"
#include "models/tests/shipped_engine.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

class ShippedModelNames : public ShippedEngineTest {};

TEST_F(ShippedModelNames, WordsCodeAndLabelsAreNoNames) {
  struct Case {
    std::string text;
    std::vector<std::string> found;      // Person spans that must be there
    std::vector<std::string> not_found;  // texts no Person span may touch
  };
  const std::vector<Case> cases = {
      {"Copyright 2008 Alpha Huang\nPermission is granted to copy this document.",
       {"Alpha Huang"},
       {"Copyright"}},
      {"Copyright (C) 1994-1996, 2003 Free Software Foundation\nCopyright (c) 2011 Jim Meyering",
       {"Jim Meyering"},
       {"Free", "Software", "Foundation", "Copyright"}},
      // An English word is no surname to repeat.
      {"The Stone family met. Alice Stone wrote back.", {}, {"The Stone", "family"}},
      {"\\xeCJK_set_family:n 与 \\xeCJK_font_set 由 xeCJK_ 宏包定义，CJKfamily 和 FullRight "
       "是它的选项。",
       {},
       {"xeCJK_", "CJKfamily", "FullRight"}},
      {"⟨ parameter ⟩ 是参数，LATEX 和 ASCII 都是缩写。", {}, {"parameter", "LATEX", "ASCII"}},
      {"本程序依 License 发布，Copyright 归作者所有。", {}, {"License", "Copyright"}},
      {"Boundary 设为 0，字体选 Times New Roman，Heading 与 Footnote 用默认样式。",
       {},
       {"Boundary", "Roman", "Heading", "Footnote"}},
      {"数据透视表的 Row Labels 列，姓名\tProfession\tAge",
       {},
       {"Row Labels", "Profession", "Age"}},
      {"在终端中使用这个命令，设置路径和网络功能，参考文献中的依赖通常不变。",
       {},
       {"命令", "路径", "网络", "功能", "文献", "依赖", "通常"}},
      {"每个单词最后都要执行一次检查。", {}, {"单词", "最后", "执行"}},
      {"小李 6分钟前 更新了文档。", {}, {"钟前"}},
      {"甲方应于验收后十日内支付乙方货款，乙方亦可要求甲方保证质量。",
       {},
       {"付乙方", "方亦可", "方保"}},
      // Names beside such words stay.
      {"会后，葛明辉带着材料去了税务局。", {"葛明辉"}, {}},
      {"这份报告由 Alice 和 Bob 共同完成。", {"Alice", "Bob"}, {}},
      {"[1] Keith Reckdahl. Using Imported Graphics in LaTeX.", {"Keith Reckdahl"}, {}},
  };
  for (const Case& c : cases) {
    auto spans = detect_with_layout(*engine_, c.text);
    ASSERT_TRUE(spans.ok()) << spans.error().full();
    const std::u32string chars = chars_from_utf8(c.text);
    std::vector<std::string> persons;
    for (const Span& s : *spans) {
      if (s.kind == Kind::Person)
        persons.push_back(
            utf8_from_chars(std::u32string_view(chars).substr(s.start, s.end - s.start)));
    }
    for (const std::string& name : c.found) {
      EXPECT_NE(std::find(persons.begin(), persons.end(), name), persons.end())
          << c.text << " / " << name << " / " << ::testing::PrintToString(persons);
    }
    for (const std::string& word : c.not_found) {
      for (const std::string& p : persons) {
        EXPECT_EQ(p.find(word), std::string::npos)
            << c.text << " / " << word << " / " << ::testing::PrintToString(persons);
        EXPECT_EQ(word.find(p), std::string::npos)
            << c.text << " / " << word << " / " << ::testing::PrintToString(persons);
      }
    }
  }
}

// A Latin name found in full is masked where its surname stands alone,
// but not inside a longer word.
TEST_F(ShippedModelNames, ASurnameAloneIsALaterMention) {
  const std::string text =
      "本书作者 Donald Knuth 是斯坦福大学的教授。Knuth 的书共三卷；Knuthian 一词不是人名。";
  auto spans = detect_with_layout(*engine_, text);
  ASSERT_TRUE(spans.ok()) << spans.error().full();
  const std::u32string chars = chars_from_utf8(text);
  std::vector<bool> masked;
  for (std::size_t at = chars.find(U"Knuth"); at != std::u32string::npos;
       at = chars.find(U"Knuth", at + 1)) {
    bool inside = false;
    for (const Span& s : *spans)
      inside |= s.kind == Kind::Person && s.start <= at && s.end >= at + 5;
    masked.push_back(inside);
  }
  EXPECT_EQ(masked, (std::vector<bool>{true, true, false}));
}

// A word the model took for a name once is not masked in its hundreds of
// other places in a long manual.
TEST_F(ShippedModelNames, OneModelHitIsNotSpreadOverAManual) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "第" + std::to_string(i) + "节：用这个命令排版，命令的参数见下表。\n";
  auto spans = detect_with_layout(*engine_, text);
  ASSERT_TRUE(spans.ok()) << spans.error().full();
  std::size_t persons = 0;
  for (const Span& s : *spans) persons += s.kind == Kind::Person;
  EXPECT_EQ(persons, 0u);
}

}  // namespace
}  // namespace ostrel
