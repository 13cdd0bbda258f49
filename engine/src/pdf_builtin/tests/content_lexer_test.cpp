#include "pdf_builtin/content_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// Each operator as "op(operands)", operands written as n:NUM s:TEXT /NAME
// [..] for arrays, ? for anything else.
std::string describe(const ContentLexer& lex, const ContentOperand& o);

std::string describe_items(const ContentLexer& lex, const ContentOperand& o) {
  std::string out = "[";
  for (std::size_t i = 0; i < o.count; ++i) {
    if (i) out += ' ';
    out += describe(lex, lex.array_item(o.first + i));
  }
  return out + "]";
}

std::string describe(const ContentLexer& lex, const ContentOperand& o) {
  switch (o.kind) {
    case ContentOperand::Kind::Number: {
      std::string n = std::to_string(o.number);
      while (n.back() == '0') n.pop_back();
      if (n.back() == '.') n.pop_back();
      return "n:" + n;
    }
    case ContentOperand::Kind::String:
      return "s:" + o.text;
    case ContentOperand::Kind::Name:
      return o.text;
    case ContentOperand::Kind::Array:
      return describe_items(lex, o);
    case ContentOperand::Kind::Other:
      return "?";
  }
  return "";
}

std::string run(const std::string& content) {
  ContentLexer lex(content);
  std::string out;
  while (lex.next()) {
    if (!out.empty()) out += ' ';
    out += std::string(lex.op()) + "(";
    for (std::size_t i = 0; i < lex.operand_count(); ++i) {
      if (i) out += ',';
      out += describe(lex, lex.operand(i));
    }
    out += ")";
  }
  return out;
}

TEST(ContentLexer, ReadsOperatorsAndOperands) {
  struct Case {
    std::string content, expected;
  };
  const std::vector<Case> cases = {
      {"BT /F1 12 Tf 72 760.5 Td (Hi) Tj ET", "BT() Tf(/F1,n:12) Td(n:72,n:760.5) Tj(s:Hi) ET()"},
      // Number forms; a malformed one is an operator, as readers treat it.
      {"-.5 +3 4. 0.25 x", "x(n:-0.5,n:3,n:4,n:0.25)"},
      {"1.2.3 Tw", "1.2.3() Tw()"},
      // Literal strings: escapes, octal, balanced parentheses, line ends.
      {R"((a\(b\)c\\ \101\60x (in) \q) Tj)", R"(Tj(s:a(b)c\ A0x (in) q))"},
      {"(a\\\nb\r\nc) Tj", "Tj(s:ab\nc)"},
      // Hex strings ignore white space and pad an odd last digit.
      {"<48 65 6c6C 6> Tj", "Tj(s:Hell`)"},
      // Names decode #xx.
      {"/A#20B Do", "Do(/A B)"},
      // TJ arrays; an inner array or dictionary is kept as an unknown item.
      {"[(a) -250 (b) [1 2] <</K 1>>] TJ", "TJ([s:a n:-250 s:b ? ?])"},
      // Dictionaries, true/false/null and comments are operands, not operators.
      {"/P <</MCID 0 /A [1 (x)]>> BDC true null % note Tj\nEMC", "BDC(/P,?) EMC(?,?)"},
      // Strays are stepped over.
      {") } > ] (ok) Tj", "Tj(s:ok)"},
      // An unterminated string ends the content.
      {"(never closed Tj", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.content), c.expected) << c.content;
}

TEST(ContentLexer, SkipsInlineImagesWholeEvenWithOperatorBytesInside) {
  // The binary data holds "Tj", "(" and an "EI" glued to other bytes; only a
  // stand-alone EI ends it.
  const std::string content =
      std::string("q BI /W 4 /H 1 /BPC 8 /CS /G ID ") + "(Tj\xffXEI\x01" + " EI Q (after) Tj";
  EXPECT_EQ(run(content), "q() Q() Tj(s:after)");
  EXPECT_EQ(run("BI /W 1 ID \x01\x02"), "");
}

TEST(ContentLexer, KeepsTheFirstOperandsOfAVeryLongList) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += std::to_string(i) + " ";
  content += "op";
  ContentLexer lex(content);
  ASSERT_TRUE(lex.next());
  ASSERT_EQ(lex.operand_count(), ContentLexer::kMaxOperands);
  EXPECT_EQ(lex.operand(63).number, 63);
  EXPECT_FALSE(lex.next());
}

}  // namespace
}  // namespace ostrel
