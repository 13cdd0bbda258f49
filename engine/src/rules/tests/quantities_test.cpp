#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/blocks.h"
#include "rules/quantities_text.h"
#include "rules/tests/candidate_strings.h"
#include "text/text_view.h"

namespace ostrel {
namespace {

using testing::PositionCase;

void expect_cases(const std::vector<PositionCase>& cases) {
  testing::expect_positions(detect_quantities, cases);
}

TEST(Quantities, Money) {
  expect_cases({
      // Currency prefix, then the bare amount, then the large-number step.
      {"人民币100万元整", {"Money 0 9", "Money 3 9", "Number 3 8"}},
      // The rejected match after 第 hides everything inside it.
      {"第3000元", {}},
      {"１０００元", {"Money 0 5"}},
      {"1000元5", {}},
      {"1000元５", {"Money 0 5"}},
      {"a1000元", {}},
      {"x_1000元", {}},
      {"a一千元", {"Money 1 4"}},
      {"一元", {}},
      {"万元", {}},
      {"十元", {"Money 0 2"}},
      {"三万元", {"Money 0 3"}},
      {"叁佰元伍角整", {"Money 0 6"}},
      {"USD 1,250.50", {"Money 0 12", "Number 4 12"}},
      {"5000~8000元/月", {"Money 0 10"}},
      // A long digit run is one amount, not one per digit.
      {"12345678901234567890元", {"Money 0 21"}},
      // Mis-grouped thousands: the match inside the run is rejected and
      // hides the rest.
      {"1234,567元", {}},
      // A bare dollar sign before one digit, or inside a formula, is no
      // amount.
      {"用 $1 引用", {}},
      {"$2^n$", {}},
      {"$10\\times$", {}},
      {"US$1", {"Money 0 4"}},
      {"$15", {"Money 0 3"}},
      {"$1.5", {"Money 0 4"}},
  });
}

TEST(Quantities, Dates) {
  expect_cases({
      {"2023.05", {"Date 0 7"}},
      {"2023.05元", {"Money 0 8"}},
      {"2023.05%", {"Number 0 8"}},
      {"$2023.05", {"Money 0 8"}},
      {"2023.05.06", {"Date 0 10"}},
      {"March 5, 2024", {"Date 0 13"}},
      {"5th March 2024", {"Date 0 14"}},
      {"Sept. 5, 2024", {"Date 0 13"}},
      {"march 5, 2024", {}},
      {"2024年3月5日 14:30", {"Date 0 15", "Date 5 15"}},
      // The period step reads the year as a count of years; the longer date
      // wins in resolution.
      {"二〇二三年五月六日", {"Date 0 9", "Number 0 5"}},
      {"５月６日", {"Date 0 4"}},
      {"2023/5/6", {"Date 0 8"}},
  });
  // The year must start with ASCII 19 or 20.
  for (const std::string& s : testing::positions_of(detect_quantities, "２０２３年５月"))
    EXPECT_EQ(s.rfind("Date", 0), std::string::npos) << s;
}

TEST(Quantities, Numbers) {
  expect_cases({
      {"为期三天", {"Number 2 4"}},
      {"三天", {}},
      {"三天内", {"Number 0 3"}},
      {"30天", {"Number 0 3"}},
      {"30天5", {}},
      {"2023年", {}},
      {"120个村", {"Number 0 5"}},
      {"5个", {}},
      {"增长15%", {"Number 2 5"}},
      {"百分之三十", {"Number 0 5"}},
      {"1.5亿人次", {"Number 0 6"}},
      {"500平方米", {"Number 0 6"}},
      {"within 30 working days", {"Number 7 22"}},
      {"1,234,567", {"Number 0 9"}},
  });
}

TEST(Quantities, TabTables) {
  expect_cases({
      // The zero amount is skipped and the blank line ends the table.
      {"项目\t金额\n甲\t5,000.00\n乙\t0.00\n\n丙\t300", {"Number 8 16", "Money 8 16"}},
      // A line with an amount word and a plain number is data, not a header.
      {"名称\t金额\n合计\t 1200 \n单行\n乙\t300", {"Money 10 14", "Money 21 24"}},
      // No header, no amounts.
      {"甲\t300\n乙\t400", {}},
      // Only the flagged columns count.
      {"编号\t单价\t数量\n7\t12.5\t3", {"Money 11 15"}},
  });
}

}  // namespace
}  // namespace ostrel
