/*
 * Tests the later rule blocks (masked values, number lists and landline extension) by calling each
 * one directly with a view and a StartIndex. It also tests the whole detect_by_rules pass. The run
 * helper turns spans back into substrings paired with their kind, so expectations read as text.
 * The extension test checks that only Landline spans move while a Phone span over the same range
 * stays put.
 */
#include "rules/later_blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/rule_pass.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

// Defaulted equality lets gmock matchers compare results, and operator<< prints each one as
// text/kind in failure messages.
struct Found {
  std::string text;
  Kind kind;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.text << "/" << kind_name(f.kind);
  }
};

// The block is called through a RuleBlock pointer with the same view, StartIndex and output list
// the rule pass would give it. Span positions are characters, so view_substring recovers the
// matched text.
std::vector<Found> run(RuleBlock* block, const std::string& text) {
  TextView view = build_text_view(text);
  const StartIndex starts(view, start_set_table());
  Candidates out;
  block(view, starts, out);
  std::vector<Found> found;
  for (const Span& s : out) found.push_back({view_substring(view, s.start, s.end), s.kind});
  return found;
}

// The kind comes from a context word before the value and from its shape. 回拨 makes 138****5678 a
// Phone while 编码 gives OtherId, and a trailing upper-case X gives CreditCode where lower-case x
// gives IdNumber.
TEST(MaskedValues, KindFromContextAndShape) {
  struct Case {
    const char* text;
    const char* value;
    Kind kind;
  } cases[] = {
      {"身份证号：110105********1234", "110105********1234", Kind::IdNumber},
      {"统一社会信用代码 110105********1234", "110105********1234", Kind::CreditCode},
      {"收款账号 6222****1234", "6222****1234", Kind::BankCard},
      {"联系方式：010****5678", "010****5678", Kind::Phone},
      {"请回拨138****5678", "138****5678", Kind::Phone},
      {"编码010****5678", "010****5678", Kind::OtherId},
      {"持有人11010519****12345X", "11010519****12345X", Kind::CreditCode},
      {"持有人11010519****12345x", "11010519****12345x", Kind::IdNumber},
      {"尾号为12XXX345", "12XXX345", Kind::OtherId},
      {"号码1234××××56", "1234××××56", Kind::OtherId},
  };
  // ElementsAre demands exactly one span, so extra or split matches fail too.
  for (const Case& c : cases) {
    EXPECT_THAT(run(detect_masked_values, c.text), testing::ElementsAre(Found{c.value, c.kind}))
        << c.text;
  }
}

// 身份证号： is five characters, so the value starts at 5; its 18 characters end it at 23.
TEST(MaskedValues, SpanPositions) {
  TextView view = build_text_view("身份证号：110105********1234");
  const StartIndex starts(view, start_set_table());
  Candidates out;
  detect_masked_values(view, starts, out);
  EXPECT_THAT(out, testing::ElementsAre(Span{5, 23, Kind::IdNumber, Source::Rule}));
}

TEST(MaskedValues, Refusals) {
  const char* texts[] = {
      "编号12******",                 // two digits only
      "编号1234x5678*9",              // no run of two stars or three x
      "110105********1234567890123",  // longer than 24: the first 24 touch a digit
  };
  for (const char* text : texts) {
    EXPECT_THAT(run(detect_masked_values, text), testing::IsEmpty()) << text;
  }
  // A context word more than 16 characters before the value has no effect.
  EXPECT_THAT(run(detect_masked_values, "银行卡号码写在这一行前面的十六个字以外6222****12345678"),
              testing::ElementsAre(Found{"6222****12345678", Kind::OtherId}));
  // With the same context word within sixteen characters, the value becomes a BankCard.
  EXPECT_THAT(run(detect_masked_values, "银行卡号码写在这行前面6222****12345678"),
              testing::ElementsAre(Found{"6222****12345678", Kind::BankCard}));
}

// Only a run of at least three numbers of eight or more digits counts, each emitted as OtherId.
// The separators 、, -, ; and ， all join the run, while two numbers alone give nothing.
TEST(NumberLists, ThreeOrMoreLongNumbers) {
  EXPECT_THAT(
      run(detect_number_lists, "账号12345678、23456789、34567890。"),
      testing::ElementsAre(Found{"12345678", Kind::OtherId}, Found{"23456789", Kind::OtherId},
                           Found{"34567890", Kind::OtherId}));
  EXPECT_THAT(run(detect_number_lists, "账号12345678、23456789。"), testing::IsEmpty());
  EXPECT_THAT(
      run(detect_number_lists, "12345678 - 12345699; 223456789 ，334567890"),
      testing::ElementsAre(Found{"12345678", Kind::OtherId}, Found{"12345699", Kind::OtherId},
                           Found{"223456789", Kind::OtherId}, Found{"334567890", Kind::OtherId}));
  // Short numbers break the list.
  EXPECT_THAT(run(detect_number_lists, "12345678、1234567、34567890、45678901"),
              testing::IsEmpty());
}

// The span 2..14 covers 010-12345678. The extension must follow directly: 转123 adds four
// characters, giving 18, and （分机1234） adds eight including the closing bracket, giving 22.
TEST(ExtendLandlines, MovesOnlyLandlineEnds) {
  struct Case {
    const char* text;
    std::size_t start, end;
    std::size_t want_end;
  } cases[] = {
      {"电话010-12345678转123", 2, 14, 18},
      {"电话010-12345678 ext. 12，", 2, 14, 22},
      {"电话010-12345678-1234567", 2, 14, 14},  // the hyphen starts no extension here
      {"电话010-12345678（分机1234）", 2, 14, 22},
      {"电话010-12345678，转123", 2, 14, 14},  // must follow directly
      {"电话010-12345678x99", 2, 14, 17},
      {"电话010-12345678", 2, 14, 14},
  };
  for (const Case& c : cases) {
    TextView view = build_text_view(c.text);
    // Both spans share one range; only out[0], the Landline, may have its end moved.
    Candidates out = {{c.start, c.end, Kind::Landline, Source::Rule},
                      {c.start, c.end, Kind::Phone, Source::Rule}};
    const StartIndex starts(view, start_set_table());
    extend_landlines(view, starts, out);
    EXPECT_EQ(out[0].end, c.want_end) << c.text;
    EXPECT_EQ(out[1].end, c.end) << c.text;
  }
}

// Each example through the whole rule pass: the span is among the
// candidates, whatever the other blocks add around it.
TEST(RulePassExamples, TablesReferencesAndIdentifiers) {
  struct Case {
    const char* text;
    Span want;
  } cases[] = {
      {"身份证号：110105********1234", {5, 23, Kind::IdNumber, Source::Rule}},
      {"电话010-12345678转123", {2, 18, Kind::Landline, Source::Rule}},
      {"（2023）京01民初123号", {0, 15, Kind::CaseNo, Source::Rule}},
      {"依据国办发〔2023〕12号", {2, 14, Kind::DocNo, Source::Rule}},
      {"尾号1234", {2, 6, Kind::BankCard, Source::Rule}},
      {"型号AB1234CD", {2, 10, Kind::OtherId, Source::Rule}},
      {"3栋2单元501室", {0, 9, Kind::Address, Source::Rule}},
      {"年龄：35岁", {3, 6, Kind::Age, Source::Rule}},
      {"民族：汉族", {3, 5, Kind::Ethnicity, Source::Rule}},
      {"诊断：高血压，", {3, 6, Kind::Health, Source::Rule}},
      {"1M8GDM9AXKP042788", {0, 17, Kind::Vin, Source::Rule}},
  };
  // Contains lets other blocks add spans around the expected one.
  for (const Case& c : cases) {
    TextView view = build_text_view(c.text);
    EXPECT_THAT(detect_by_rules(view), testing::Contains(c.want)) << c.text;
  }
  // With a wrong check character, no block in the pass emits a Vin span.
  TextView wrong_check = build_text_view("1M8GDM9A1KP042788");
  EXPECT_THAT(detect_by_rules(wrong_check),
              testing::Not(testing::Contains(testing::Field(&Span::kind, Kind::Vin))));
}

}  // namespace
}  // namespace ostrel
