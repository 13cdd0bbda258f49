// The model's names are kept only where they look like names, and a value
// only the model found is not spread over a whole manual.
#include "detect/model_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/engine.h"
#include "detect/repeated_values.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

std::u32string u32(std::string_view s) {
  return chars_from_utf8(s);
}

// [start, end) of the first occurrence of `part` in `text`, in characters.
std::pair<std::size_t, std::size_t> place_of(const std::string& text, const std::string& part) {
  const std::size_t byte = text.find(part);
  EXPECT_NE(byte, std::string::npos) << part;
  const std::size_t start = chars_from_utf8(text.substr(0, byte)).size();
  return {start, start + chars_from_utf8(part).size()};
}

TEST(ModelNames, CommonWordLists) {
  for (const char* word : {"命令", "路径", "网络", "功能", "文献", "依赖", "通常", "单词", "最后",
                           "执行", "使用", "数学", "文本", "乙方"}) {
    EXPECT_TRUE(is_common_chinese_word(u32(word))) << word;
  }
  // Names the dictionary tags as names, and no single characters or
  // four-character words.
  for (const char* word : {"陶然", "高峰", "黎明", "张伟", "王", "诸葛晓峰"}) {
    EXPECT_FALSE(is_common_chinese_word(u32(word))) << word;
  }
  for (const char* word : {"License", "Copyright", "Boundary", "Roman", "Heading", "Footnote",
                           "Labels", "Profession", "Age", "headings", "parameter"}) {
    EXPECT_TRUE(is_common_english_word(u32(word))) << word;
  }
  for (const char* word : {"Huang", "Reckdahl", "Hoffmann", "Li", "Xu"}) {
    EXPECT_FALSE(is_common_english_word(u32(word))) << word;
  }
}

TEST(ModelNames, LooksLikeANameWhereItStands) {
  struct Case {
    std::string text;
    std::string span;
    bool name;
  };
  const std::vector<Case> cases = {
      // Latin script: the shape of a person's name.
      {"作者 Alpha Huang 于 2008 年", "Alpha Huang", true},
      {"[1] Keith Reckdahl. Using", "Keith Reckdahl", true},
      {"由 L. Schwartz 维护", "L. Schwartz", true},
      {"见 David MacKenzie 的说明", "David MacKenzie", true},
      {"这份报告由 Alice 完成", "Alice", true},
      {"Copyright 2008", "Copyright", false},
      {"调用 xeCJK_ 的宏", "xeCJK_", false},
      {"设置 CJKfamily 字体", "CJKfamily", false},
      {"对齐 FullRight 方式", "FullRight", false},
      {"⟨ parameter ⟩", "⟨ parameter", false},
      {"排版 LATEX 文档", "LATEX", false},
      {"编码 ASCII 字符", "ASCII", false},
      {"字体 Times New Roman 正文", "Times New Roman", false},
      {"列 Row Labels 汇总", "Row Labels", false},
      {"字段 Profession 与 Age", "Profession", false},
      {"选 Perl 脚本", "Perl", false},
      {"丁 Q 的值", "丁 Q", false},
      // Chinese: no common word, no word cut in two.
      {"会后，葛明辉带着材料去了税务局。", "葛明辉", true},
      {"在何平的陪同下", "何平", true},
      {"王大平和郎祺川也参加了", "王大平", true},
      {"业主公孙欣叔家漏水", "公孙欣叔", true},
      // Full names the word list files as rare words; places stay places.
      {"姓名\t手机\n梁建国\t18283814481", "梁建国", true},
      {"江建国已签字", "江建国", true},
      {"前往梁山县", "梁山县", false},
      {"用这个命令查看", "命令", false},
      {"设置路径变量", "路径", false},
      {"更新于6分钟前", "钟前", false},
      {"甲方应支付乙方货款", "付乙方", false},
      {"乙方亦可解除合同", "方亦可", false},
      {"甲方保证所供货物", "方保", false},
      {"36年出生于德都。", "于德都", false},
      {"位于吴窑村东侧", "吴窑村", false},
  };
  for (const Case& c : cases) {
    const TextView view = build_text_view(c.text);
    const auto [start, end] = place_of(c.text, c.span);
    EXPECT_EQ(looks_like_name_here(view, start, end), c.name) << c.text << " / " << c.span;
  }
}

TEST(ModelNames, LabelsAndTitlesMarkNames) {
  struct Case {
    std::string text;
    std::string span;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"收货人：高兴，电话", "高兴", true}, {"审判长 周五", "周五", true},
      {"高兴老师已通知", "高兴", true},     {"大家都很高兴", "高兴", false},
      {"查找路径", "路径", false},  // a label of one character is none
  };
  for (const Case& c : cases) {
    const TextView view = build_text_view(c.text);
    const auto [start, end] = place_of(c.text, c.span);
    EXPECT_EQ(name_marked_here(view, start, end), c.marked) << c.text;
  }
}

TEST(ModelNames, ModelFindingsThatAreNoNamesGoUnlessSomethingConfirmsThem) {
  const std::string text = "收货人：高兴\n大家都很高兴。用这个命令查看 Copyright Anna Lee";
  const TextView view = build_text_view(text);
  auto at = [&](const std::string& part, std::size_t from_byte, Source source) {
    const std::size_t byte = text.find(part, from_byte);
    const std::size_t start = chars_from_utf8(text.substr(0, byte)).size();
    return Span{start, start + chars_from_utf8(part).size(), Kind::Person, source};
  };
  const Span labelled = at("高兴", 0, Source::Ner);
  const Span plain = at("高兴", text.find("很"), Source::Ner);
  const Span command = at("命令", 0, Source::Ner);
  const Span confirmed = at("命令", 0, Source::Rule);
  const Span copyright = at("Copyright", 0, Source::Unsure);
  const Span anna = at("Anna Lee", 0, Source::Ner);
  const Span org{plain.start, plain.end, Kind::Org, Source::Ner};

  std::vector<Span> spans = {labelled, plain, command, copyright, anna, org};
  drop_unlikely_names(spans, view);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start, labelled.start);
  EXPECT_EQ(spans[1].start, anna.start);
  EXPECT_EQ(spans[2].kind, Kind::Org);

  // A name of the model that runs over a tab into the next cell is judged
  // cell by cell: the name stays, the ordinary word goes.
  const std::string row = "序号\t龙英田\t忠君爱国\t0839";
  const TextView row_view = build_text_view(row);
  const auto [name_start, name_end] = place_of(row, "龙英田");
  std::vector<Span> cells = {{name_start, name_end + 3, Kind::Person, Source::Ner}};
  drop_unlikely_names(cells, row_view);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].start, name_start);
  EXPECT_EQ(cells[0].end, name_end);

  // A rule's name over the model's keeps it; a rule's name that is an
  // ordinary word itself goes, and confirms nothing.
  const std::string gao = "大家都很高兴华说";
  const TextView gao_view = build_text_view(gao);
  const auto [g_start, g_end] = place_of(gao, "高兴");
  spans = {{g_start, g_end, Kind::Person, Source::Ner},
           {g_start, g_end + 1, Kind::Person, Source::Rule}};
  drop_unlikely_names(spans, gao_view);
  EXPECT_EQ(spans.size(), 2u);
  spans = {command, confirmed};
  drop_unlikely_names(spans, view);
  EXPECT_TRUE(spans.empty());
}

// The model's Latin names are fitted to the name's own words: the span
// that the model gives (between the brackets) becomes the expected one.
TEST(ModelNames, LatinNamesAreFittedToTheirWords) {
  struct Case {
    std::string text;    // the model's span in [ ]
    std::string fitted;  // what stays of it; empty: nothing
  };
  const std::vector<Case> cases = {
      {"[Mr. Johnson] called.", "Johnson"},
      {"[Prof. Knuth wrote] it.", "Knuth"},
      {"[Written by Philippa Onwuachi], and more.", "Philippa Onwuachi"},
      {"chaired by [Radomir J. Kilbride. Kilbride] opened", "Radomir J. Kilbride"},
      {"Sincerely,\n[E. Lef]èvre\n", "E. Lefèvre"},
      {"[Pernille Agostini]-Wolstenholme\n", "Pernille Agostini-Wolstenholme"},
      {"[Dear Ximena Brannigan],", "Ximena Brannigan"},
      {"by [Ludwig van Beethoven]", "Ludwig van Beethoven"},
      {"[Mr.] ", ""},
      {"obtain [a Kerberos Ticket].", ""},
      {"we [thank Émeric Rainsford] for it", "Émeric Rainsford"},
      {"Ana Brown, [and Bertrand Sandoval]\n", "Bertrand Sandoval"},
      {"I [recommend Hallvard F. Tregarthen], who", "Hallvard F. Tregarthen"},
      {"I have [copied Galen Bishop] on this", ""},
      {"From: [Senna Løvås\nTo]: all", "Senna Løvås"},
      {"Copyright (c) 2019 [Dropbox Paper]\n", ""},
      {"Copyright (c) 2019 [Ottilie Brannigan]\n", "Ottilie Brannigan"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const std::size_t open = text.find('[');
    text.erase(open, 1);
    const std::size_t close = text.find(']');
    text.erase(close, 1);
    const TextView view = build_text_view(text);
    const std::size_t start = chars_from_utf8(text.substr(0, open)).size();
    const std::size_t end = chars_from_utf8(text.substr(0, close)).size();
    std::vector<Span> spans = {{start, end, Kind::Person, Source::Ner}};
    drop_unlikely_names(spans, view);
    std::string got;
    for (const Span& s : spans) got += utf8_from_chars(view.chars.substr(s.start, s.end - s.start));
    EXPECT_EQ(got, c.fitted) << c.text;
  }
}

std::size_t count_at(const std::vector<Span>& spans, const std::u32string& chars,
                     std::u32string_view value) {
  std::size_t n = 0;
  for (const Span& s : spans)
    n += chars.substr(s.start, s.end - s.start) == value && s.kind == Kind::Person;
  return n;
}

TEST(ModelNames, ValuesOnlyTheModelFoundSpreadOnlyWhereTheyStandAndWithinALimit) {
  Engine engine = new_engine();
  auto first_span = [](const std::string& text, const std::string& part, Source source) {
    const auto [start, end] = place_of(text, part);
    return Span{start, end, Kind::Person, source};
  };

  // Three more places: all taken, but not where the value cuts a word.
  std::string text = "方明说好。方明来了。对方明确表示不同意。方明走了。方明";
  TextView view = build_text_view(text);
  std::vector<Span> spans = {first_span(text, "方明", Source::Ner)};
  add_repeated_values(engine, spans, view);
  EXPECT_EQ(count_at(spans, view.chars, U"方明"), 4u);

  // Found once by the model, present a hundred times: spread nowhere.
  text = "林槐说好。";
  for (int i = 0; i < 100; ++i) text += "又见林槐。";
  view = build_text_view(text);
  spans = {first_span(text, "林槐", Source::Ner)};
  add_repeated_values(engine, spans, view);
  EXPECT_EQ(count_at(spans, view.chars, U"林槐"), 1u);

  // Found by a rule as well: spread everywhere.
  const std::size_t second = place_of(text, "又见林槐").first + 2;
  spans = {first_span(text, "林槐", Source::Ner), {second, second + 2, Kind::Person, Source::Rule}};
  add_repeated_values(engine, spans, view);
  EXPECT_EQ(count_at(spans, view.chars, U"林槐"), 101u);
}

}  // namespace
}  // namespace ostrel
