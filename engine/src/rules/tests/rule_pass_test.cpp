#include "rules/rule_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "rules/addresses.h"
#include "rules/blocks.h"
#include "rules/contacts.h"
#include "rules/digit_runs.h"
#include "rules/english_text.h"
#include "rules/identifiers_labelled.h"
#include "rules/later_blocks.h"
#include "rules/quantities_scan.h"
#include "rules/quantities_text.h"
#include "rules/reference_numbers.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "rules/tests/candidate_strings.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

using testing::describe_all;

std::vector<std::string> pass_of(std::string_view text) {
  TextView view = build_text_view(text);
  return describe_all(view, detect_by_rules(view));
}

constexpr std::string_view kMixed =
    "住址：北京市朝阳区建国路88号院3号楼2单元501室，联系人：张三，电话13812345678，"
    "身份证号11010519491231002X，邮箱zhang.san@example.com，在建行北京分行办理。\n"
    "出 席：王五、赵六\n王总、李总都来了，车牌京A12345。";

TEST(RulePass, EmptyTextGivesNothing) {
  EXPECT_TRUE(pass_of("").empty());
}

// Candidates come in block order, not text order: the digit runs are first.
TEST(RulePass, CandidatesFollowTheBlockOrder) {
  std::vector<std::string> found = pass_of("北京市朝阳区建国路88号，电话13812345678");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "Phone 15 26 13812345678");
  EXPECT_EQ(found[1], "Address 0 12 北京市朝阳区建国路88号");
}

TEST(RulePass, MixedTextFindsEachKind) {
  std::vector<std::string> found = pass_of(kMixed);
  const std::string expected_in_order[] = {
      "Phone 36 47 13812345678",  // step 1
      "IdNumber 52 70 11010519491231002X",
      "Email 73 94 zhang.san@example.com",                     // step 3
      "LicensePlate 127 134 京A12345",                         // step 6
      "Address 3 15 北京市朝阳区建国路88号",                   // step 11
      "Person 31 33 张三",                                     // step 12
      "Person 116 118 王总",                                   // step 16
      "Org 96 102 建行北京分行",                               // step 25
      "Address 3 26 北京市朝阳区建国路88号院3号楼2单元501室",  // step 28
      "Person 110 112 王五",                                   // step 30
      "Person 113 115 赵六",
  };
  std::size_t at = 0;
  for (const std::string& e : expected_in_order) {
    auto it = std::find(found.begin() + static_cast<std::ptrdiff_t>(at), found.end(), e);
    ASSERT_NE(it, found.end()) << "missing or out of order: " << e;
    at = static_cast<std::size_t>(it - found.begin());
  }
}

TEST(RulePass, RepeatedAndConcurrentCallsAgree) {
  // Several threads reach the empty pattern cells together; each gets the
  // same list as a later single call.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r] { r = pass_of(kMixed); });
  for (auto& t : threads) t.join();
  std::vector<std::string> single = pass_of(kMixed);
  for (const auto& r : results) EXPECT_EQ(r, single);
  EXPECT_EQ(pass_of(kMixed), single);
}

TEST(RulePass, EverySpanIsARuleSpanInsideTheText) {
  TextView view = build_text_view(kMixed);
  for (const Span& s : detect_by_rules(view)) {
    EXPECT_EQ(s.source, Source::Rule);
    EXPECT_LT(s.start, s.end);
    EXPECT_LE(s.end, view.size());
  }
}

// Random text made of the characters the blocks react to never yields a
// span outside the text or an empty one.
TEST(RulePass, RandomTextKeepsSpansInsideTheText) {
  const std::u32string alphabet =
      U"0123456789 -—－+xX86·•・某*＊×老小王张欧阳长孙区县市州路号村组街道社区片小区院"
      U"：:\n\t\u3000（）()、，。@.abEG京A挂QQ微信出席姓名电话身份证账号在的和";
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::u32string chars;
    std::size_t len = rng() % 80;
    for (std::size_t i = 0; i < len; ++i) chars += alphabet[rng() % alphabet.size()];
    std::string text = utf8_from_chars(chars);
    if (round % 10 == 0) text += "\xE4\xB8";  // a cut-off character
    TextView view = build_text_view(text);
    for (const Span& s : detect_by_rules(view)) {
      ASSERT_LT(s.start, s.end) << text;
      ASSERT_LE(s.end, view.size()) << text;
    }
  }
}

// A text too large for the dense lists (digits, quantity starts) has its
// number blocks walk the text instead: same candidates either way. Some
// texts are long enough for the index to reserve its lists from samples.
TEST(RulePass, NumberBlocksGiveTheSameWithoutTheDenseLists) {
  const std::vector<std::string> pieces = {"1",
                                           "0",
                                           "8",
                                           "13812345678",
                                           "11010519491231002X",
                                           "2023年",
                                           "6月1日",
                                           "人民币",
                                           "128000元",
                                           "万",
                                           "三",
                                           "十",
                                           "号",
                                           "-",
                                           " ",
                                           "，",
                                           "编号：",
                                           "文号",
                                           "京A",
                                           "第",
                                           "〔2023〕",
                                           "字",
                                           "（",
                                           "）",
                                           "年",
                                           "%",
                                           "．",
                                           ".",
                                           "ABC",
                                           "Z",
                                           "·",
                                           "\n",
                                           "91110105MA01ABCD2X",
                                           "统一社会信用代码",
                                           "LSVAU2180N2183294",
                                           "车架号：",
                                           "MA",
                                           "+86",
                                           "+86 ",
                                           "+8",
                                           "x123",
                                           "X",
                                           "010-12345678",
                                           "12345678,",
                                           "北京市",
                                           "朝阳区",
                                           "建国路",
                                           "88号",
                                           "广东省",
                                           "深圳市",
                                           "南山区",
                                           "街道",
                                           "胡同",
                                           "3号楼",
                                           "浙江",
                                           "John Smith",
                                           "Mr. Li",
                                           "HCA 12/2020",
                                           "Abc",
                                           "E",
                                           "G",
                                           "e",
                                           "D",
                                           "p",
                                           "Ek",
                                           "1234567"};
  std::mt19937 rng(20261215);
  for (int round = 0; round < 306; ++round) {
    // The last rounds are texts of 30,000 pieces.
    std::string text;
    if (round < 300) {
      text = testing::random_text(rng, pieces, 40);
    } else {
      for (int k = 0; k < 30000; ++k) text += pieces[rng() % pieces.size()];
    }
    const TextView view = build_text_view(text);
    for (auto block : {detect_quantities, detect_reference_numbers, detect_identifiers,
                       detect_credit_codes, detect_digit_runs, detect_addresses,
                       detect_number_lists, detect_english, detect_passports}) {
      std::vector<std::vector<std::string>> found;
      for (bool dense : {true, false}) {
        const StartIndex index(view, start_set_table(), dense);
        Candidates out;
        block(view, index, out);
        found.push_back(testing::describe_all(view, out));
      }
      ASSERT_EQ(found[0], found[1]) << (text.size() < 2000 ? text : "a long text");
    }
  }
}

// The quantities are found a part of the text at a time; whatever the part, a number running across
// the end of one and a match reaching into the next give the candidates of the whole text.
TEST(RulePass, QuantitiesInPartsGiveTheSameAsInOne) {
  const std::vector<std::string> pieces = {"1",        "0",
                                           "12",       "2023",
                                           "2023年",   "5月6日",
                                           "6月1日",   "人民币",
                                           "RMB",      "$",
                                           "128000元", "3,000",
                                           "万",       "三",
                                           "十",       "个工作日",
                                           "天内",     "%",
                                           "-",        "+",
                                           " ",        "，",
                                           ".",        "2023.05",
                                           "2024-1-2", "二〇二三年五月",
                                           "元",       "March 5, 2024",
                                           "5 days",   "平方米",
                                           "个",       "\t",
                                           "第"};
  std::mt19937 rng(1215);
  for (int round = 0; round < 400; ++round) {
    const std::string text = testing::random_text(rng, pieces, 40);
    const TextView view = build_text_view(text);
    const StartIndex starts(view, start_set_table());
    Candidates whole;
    detect_quantities(view, starts, whole);
    const std::vector<std::string> expected = testing::describe_all(view, whole);
    for (std::size_t part : {1, 2, 3, 7, 16}) {
      Candidates parts;
      detect_quantities_in_parts(view, starts, parts, part);
      ASSERT_EQ(testing::describe_all(view, parts), expected) << part << " " << text;
    }
  }
}

// A large text runs the part-wise blocks over one part at a time. Parts
// far smaller than the pass's own put part ends next to every match, inside
// labels, numbers and names, and amid what a block carries from one match
// to the next: the candidates, their order included, must be those of the
// blocks run one after another over the whole text.
void expect_same_in_parts(std::string_view text, bool list_dense = true) {
  const TextView view = build_text_view(text);
  const std::vector<std::string> whole = describe_all(view, detect_by_rules(view));
  for (std::size_t part : {1, 7, 64, 1000}) {
    ASSERT_EQ(describe_all(view, detect_by_rules_in_parts(view, part, list_dense)), whole)
        << "parts of " << part << ", text: " << (text.size() < 2000 ? text : text.substr(0, 2000));
  }
}

TEST(RulePass, PartsGiveTheCandidatesOfTheWholeTextOnTheGoldenTexts) {
  // The recorded texts of the detection tests, beside this folder's.
  const std::string data = OSTREL_TEST_DATA;
  std::ifstream in(data.substr(0, data.rfind("/rules/")) + "/detect/tests/data/golden_spans.jsonl");
  ASSERT_TRUE(in) << "golden_spans.jsonl is missing";
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    const std::string text = nlohmann::json::parse(line).at("text").get<std::string>();
    if (!seen.insert(text).second) continue;
    expect_same_in_parts(text);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(seen.size(), 1000u);
}

TEST(RulePass, PartsGiveTheCandidatesOfTheWholeTextOnRandomTexts) {
  const std::vector<std::string> pieces = {
      "1", "0", "8", "13812345678", "11010519491231002X", "2023年", "6月1日", "人民币", "128000元",
      "万", "三", "号", "-", " ", "，", "：", "\n", "编号：", "第", "〔2023〕", "（", "）", "年",
      "%", ".", "ABC", "Z", "·", "\n", "91110105MA01ABCD2X", "91350100M000100Y43",
      "统一社会信用代码", "MA", "+86", "x123", "X", "010-12345678", "(010)87654321", "转123",
      "北京市", "朝阳区", "建国路", "88号", "3号楼", "john.smith", "@", "example.com", "a@b.cn",
      "E12345678", "G1234567", "P1234567", "E", "G", "p", "联系人", "姓名", "经办人", "张三", "王",
      "李明", "欧阳", "总经理", "先生", "女士", "12345678901234567", "1234567", "passport",
      "Mr. Li", "John Smith", "京A12345", "12.5%", "5月6日", "2024-1-2", "个工作日", "微信：", "wx",
      "vx", "weixin", "abc_def9", "QQ：", "扣扣", "123456789", "（010）", "(0", "老协", "老协 1234",
      "幸福小区", "阳光家园", "张家村", "三组", "朝阳街道", "和平社区", "路片区", "建行",
      "北京分行", "住址：", "老王", "王先生", "张女士", "的电话", "192.168.1.1", "李经理", "、",
      "本院", "人民法庭", "京政发", "〔2023〕5号", "京公字2023第12号", "合同编号：", "HT", "-",
      "2023-001号", "会议号：123 456 789", "尾号1234", "https://a.cn/x", "www.abc.com",
      "JOHN SMITH", "AB12", "CD34", "中通快递单号：", "YT1234567890", "（12345678）", "5号楼3单元",
      "2栋", "京证字〔2023〕第123号", "粤字", "12345678，", "87654321、", "发票号码：",
      "LSVAU2180N2183294", "房权证字第12345号", "京（2023）朝阳区不动产权第1234567号", "28岁",
      "年龄：35", "汉族", "民族：", "男，", "诊断：高血压", "患有糖尿病", "HIV阳性", "证件号：",
      "护照号：", "E1234567", "姓名\t电话\t身份证号\n", "张三\t13812345678\t11010519491231002X\n",
      "\t", "|", ",", "\r\n", "序号 姓名 电话\n", "1 王五 13900001111\n",
      // Masks of values masked by hand.
      "*", "**", "＊＊", "×", "x", "xx", "XXX", "138****5678", "身份证：", "卡号",
      // Digits and a sign beyond the plane, which the lists do not hold.
      "𝟙𝟚𝟛", "😀"};
  std::mt19937 rng(20261215);
  for (int round = 0; round < 600; ++round) {
    const std::string text = testing::random_text(rng, pieces, round < 500 ? 40 : 400);
    expect_same_in_parts(text, round % 4 != 3);
    if (HasFatalFailure()) return;
  }
}

// The only mask of a text, a run of x's or a masking sign, met in a part
// of its own or across part ends, still lets the masked value be found.
TEST(RulePass, LoneMaskFoundInAnyPart) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {{"卡号：6222xxx1234", "6222xxx1234"},
                        {"很长的一段话。卡号：6222XXXX1234", "6222XXXX1234"},
                        {"6222**1234", "6222**1234"},
                        {"证件号：110105×××××1234，", "110105×××××1234"},
                        {"电话 138＊＊＊＊5678", "138＊＊＊＊5678"}};
  for (const Case& c : cases) {
    const TextView view = build_text_view(c.text);
    const std::vector<std::string> whole = describe_all(view, detect_by_rules(view));
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [&](const std::string& d) {
      return d.ends_with(" " + c.value);
    })) << c.text;
    expect_same_in_parts(c.text);
    expect_same_in_parts(c.text, false);
  }
}

// A walk beside the pass reads each part right after the part's blocks,
// and reads the whole text in the end, a short text in one go.
TEST(RulePass, CompanionReadsEachPartInTurn) {
  struct Recorder : PassCompanion {
    std::vector<std::size_t> ends;
    void run_to(std::size_t to) override { ends.push_back(to); }
  };
  const TextView view = build_text_view("联系人：张三，电话13812345678。\n序号 姓名\n1 王五\n");
  const std::size_t n = view.size();
  ASSERT_EQ(n, 33u);
  struct Case {
    std::size_t part;
    std::vector<std::size_t> ends;
  };
  const Case cases[] = {{7, {7, 14, 21, 28, 33}}, {10, {10, 20, 30, 33}}, {33, {33}}, {1000, {33}}};
  for (const Case& c : cases) {
    Recorder recorder;
    const std::vector<Span> found = detect_by_rules_in_parts(view, c.part, true, &recorder);
    EXPECT_EQ(recorder.ends, c.ends) << c.part;
    EXPECT_EQ(describe_all(view, found), describe_all(view, detect_by_rules(view))) << c.part;
  }
  Recorder recorder;
  detect_by_rules(view, 0, &recorder);
  EXPECT_EQ(recorder.ends, std::vector<std::size_t>{n});
  const TextView empty = build_text_view("");
  Recorder none;
  detect_by_rules(empty, 0, &none);
  EXPECT_EQ(none.ends, std::vector<std::size_t>{0});
}

}  // namespace
}  // namespace ostrel
