#include "rules/person_names.h"

#include <gtest/gtest.h>

#include "rules/blocks.h"
#include "rules/rule_context.h"
#include "rules/tests/candidate_strings.h"

namespace ostrel {
namespace {

using testing::Block;
using testing::BlockCase;
using testing::candidates_of;
using testing::expect_cases;

TEST(PersonNames, AfterFieldLabels) {
  expect_cases(detect_labelled_names, {
                                          {"姓名：张三，电话", {"Person 3 5 张三"}},
                                          {"经办人：张建丰", {"Person 4 7 张建丰"}},
                                          {"原告张某", {"Person 2 4 张某"}},
                                          {"联系人: 王小明", {"Person 5 8 王小明"}},
                                          {"监护人:王", {}},     // no given name
                                          {"申请人:于是", {}},   // stop word
                                          {"收件人：和平", {}},  // stop word
                                          {"姓名：欧阳娜娜", {"Person 3 7 欧阳娜娜"}},
                                          {"持卡人 李四的", {"Person 4 6 李四"}},
                                          {"委托人金名现委托石玉为我的代理人", {"Person 3 5 金名"}},
                                          {"委托人路改毛现委托", {"Person 3 6 路改毛"}},
                                          {"委托人签字：霍东", {}},  // 签 is no surname
                                          // Payment labels, with a surname that is
                                          // also a word (安).
                                          {"收款人：安磊", {"Person 4 6 安磊"}},
                                          {"已向收款人安磊汇出", {"Person 5 7 安磊"}},
                                          {"付款人：安然", {"Person 4 6 安然"}},
                                          {"收款人：张伟", {"Person 4 6 张伟"}},
                                          // A party's name ends where Chinese does; a
                                          // company after the colon is none.
                                          {"乙方：安磊", {"Person 3 5 安磊"}},
                                          {"乙方：安磊（身份证号见附件）", {"Person 3 5 安磊"}},
                                          {"甲方：华为技术有限公司", {}},
                                          {"甲方代表：王五", {"Person 5 7 王五"}},
                                          // A bookkeeper: a frequent surname, and the
                                          // name ends before a word of its own.
                                          {"甲方会计安然负责对账。", {"Person 4 6 安然"}},
                                          {"出纳王小明已付款", {"Person 2 5 王小明"}},
                                          {"会计师事务所负责审计", {}},
                                          {"会计王明确认了", {}},
                                      });
}

TEST(PersonNames, AfterRoleWordsAndAddressing) {
  expect_cases(detect_role_names, {
                                      {"请转给刘建华处理", {"Person 3 6 刘建华"}},
                                      // The third character starts the next word.
                                      {"我已转给庞英处理", {"Person 4 6 庞英"}},
                                      {"46号楼业主唐然家漏水", {"Person 6 8 唐然"}},
                                      {"业主王亚家处理", {"Person 2 5 王亚家"}},
                                      {"业主李明家里有人", {"Person 2 4 李明"}},
                                      {"我叫陈明", {"Person 2 4 陈明"}},
                                      {"患者赵六", {"Person 2 4 赵六"}},
                                      {"给王小二打电话", {}},  // 给 alone addresses nobody
                                      // Ambiguous surname characters are left out here.
                                      {"客户于明", {}},
                                      {"联系欧阳明", {"Person 2 5 欧阳明"}},
                                  });
}

TEST(PersonNames, BeforePossessiveContactWords) {
  expect_cases(detect_possessive_names,
               {
                   {"张三的电话是", {"Person 0 2 张三"}},
                   {"长孙明的电话", {"Person 1 3 孙明"}},  // 长 alone is no surname
                   {"我们学习小组的电话", {}},             // 学习 is a word
                   {"公司的电话", {}},                     // stop word
                   {"李四在人民路", {"Person 0 2 李四"}},
                   {"王五 手机", {"Person 0 2 王五"}},
               });
}

TEST(PersonNames, CourtesyAndTitles) {
  expect_cases(detect_courtesy_names, {
                                          {"王先生", {"Person 0 3 王先生"}},
                                          {"请欧阳女士", {"Person 1 5 欧阳女士"}},
                                          // A full name before the courtesy word
                                          // is taken whole, not its last character.
                                          {"尊敬的郑建国先生：", {"Person 3 6 郑建国"}},
                                          {"宣安排戎女士", {"Person 3 6 戎女士"}},
                                          {"代表人是张三丰先生", {"Person 4 7 张三丰"}},
                                      });
  expect_cases(
      detect_titled_names,
      {
          {"王先生", {"Person 0 3 王先生"}},
          {"赵六王总", {"Person 2 4 王总"}},  // only before 先生, 女士, 小姐
          {"老王说", {"Person 0 2 老王"}},
          {"老张的", {"Person 0 2 老张"}},
          {"老欧阳说", {"Person 0 3 老欧阳"}},  // the whole compound surname
          {"小王", {"Person 0 2 小王"}},
          {"小区很大", {}},
          {"小和", {}},
          {"联系人: 王小明", {"Person 6 8 小明"}},  // 小 + surname at the end
          {"任总", {"Person 0 2 任总"}},
          {"担任经理", {}},
          {"现任总经理", {}},
          {"何总", {"Person 0 2 何总"}},
          {"何总计", {}},
          {"王董事长", {}},  // 王董 is tried first and 事 follows
          {"马工作", {}},
          {"公司的王律师", {"Person 3 6 王律师"}},
          {"王总、李总、张总都来了",
           {"Person 0 2 王总", "Person 3 5 李总", "Person 6 8 张总", "Person 3 5 李总",
            "Person 6 8 张总", "Person 6 8 张总"}},
          {"刘经理、陈经理", {"Person 0 3 刘经理", "Person 4 7 陈经理", "Person 4 7 陈经理"}},
      });
}

TEST(PersonNames, CommonWordEndings) {
  struct Case {
    const char* text;
    std::size_t pos;
    bool ends;
  };
  const Case cases[] = {
      {"由于", 1, true},  {"2周", 1, true},  {"每周", 1, true},
      {"公司", 1, true},  {"学习", 1, true}, {"于是", 0, false},
      {"张于", 1, false}, {"订单", 1, true}, {"王方", 1, false},
  };
  for (const Case& c : cases) {
    TextView view = build_text_view(c.text);
    EXPECT_EQ(ends_in_common_word(view, c.pos), c.ends) << c.text;
  }
}

TEST(PersonNames, CandidateRefusals) {
  struct Case {
    const char* text;
    std::size_t start;
    std::size_t end;
    bool kept;
  };
  const Case cases[] = {
      {"张三", 0, 2, true},    {"宿舍楼", 0, 3, false},  // begins with a stop word
      {"由于明", 1, 3, false},                           // 于 closes 由于
      {"付赔偿", 0, 3, false},                           // ambiguous surname + verb character
      {"付明", 0, 2, true},    {"于", 0, 1, true},       // one character: only the stop tests apply
  };
  for (const Case& c : cases) {
    TextView view = build_text_view(c.text);
    Candidates out;
    push_person_candidate(view, out, c.start, c.end);
    EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.text;
  }
}

TEST(PersonNames, SplitNameParts) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_name_parts("阿依古丽·买买提"), (Parts{"阿依古丽", "买买提"}));
  EXPECT_EQ(split_name_parts("A•B・C"), (Parts{"A", "B", "C"}));
  EXPECT_EQ(split_name_parts("·张·"), (Parts{"", "张", ""}));
  EXPECT_EQ(split_name_parts(""), (Parts{""}));
}

TEST(PersonNames, SurnameChecks) {
  EXPECT_TRUE(is_single_surname(U'王'));
  EXPECT_TRUE(is_single_surname(U'于'));
  EXPECT_FALSE(is_single_surname(U'长'));  // only in 长孙
  EXPECT_FALSE(is_single_surname(U'的'));
  EXPECT_TRUE(starts_with_person_stop_word("于是他"));
  EXPECT_FALSE(starts_with_person_stop_word("于"));
  EXPECT_FALSE(starts_with_person_stop_word("张三"));
}

}  // namespace
}  // namespace ostrel
