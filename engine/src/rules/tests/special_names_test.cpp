#include "rules/special_names.h"

#include <gtest/gtest.h>

#include "rules/blocks.h"
#include "rules/tests/candidate_strings.h"

namespace ostrel {
namespace {

using testing::Block;
using testing::BlockCase;
using testing::candidates_of;
using testing::expect_cases;

TEST(SpecialNames, MaskedNamesNeedAPartyWordAGenderOrARepeat) {
  expect_cases(detect_masked_names,
               {
                   {"原告张某明", {"Person 2 5 张某明"}},
                   {"张某明，男，汉族", {"Person 0 3 张某明"}},
                   {"张某明,女", {"Person 0 3 张某明"}},
                   {"他说张某明来过", {}},
                   {"张某明来过，张某明走了", {"Person 0 3 张某明", "Person 6 9 张某明"}},
                   {"原告：某公司，被告李*华", {"Person 9 12 李*华"}},
                   {"被告人王×军", {"Person 3 6 王×军"}},
                   {"王某称", {}},  // 称 follows: 王某 is the name, not 王某称
                   {"李某在", {}},
                   {"张某某", {}},
                   {"某张某明", {}},
                   // The party word must stand right before the name.
                   {"法定代表人张某明", {"Person 5 8 张某明"}},
                   {"原告一张某明", {}},
               });
}

TEST(SpecialNames, DottedTransliteratedNames) {
  expect_cases(detect_dotted_names,
               {
                   {"阿依古丽·买买提", {"Person 0 8 阿依古丽·买买提"}},
                   {"证人买买提·艾力说", {"Person 2 8 买买提·艾力"}},  // trimmed to the letters
                   {"张三·李四", {}},
                   {"艾力·买买", {"Person 0 5 艾力·买买"}},
                   {"艾力·买", {}},    // a part of one character
                   {"艾力·张买", {}},  // three of four letters are usual ones: too few
                   {"阿依古丽·张买买提", {"Person 0 9 阿依古丽·张买买提"}},  // seven of eight
                   {"扎西•顿珠・次仁", {"Person 0 8 扎西•顿珠・次仁"}},
               });
}

TEST(SpecialNames, AttendanceLines) {
  expect_cases(
      detect_attendance_names,
      {
          {"出 席：张三、李四、王五", {"Person 4 6 张三", "Person 7 9 李四", "Person 10 12 王五"}},
          {"出席：张三（记录）、李四", {"Person 3 5 张三", "Person 10 12 李四"}},
          {"出席：张三丰李", {}},  // glued to more Han text
          {"列席人员： 王五 赵六", {"Person 6 8 王五", "Person 9 11 赵六"}},
          {"记录：宿舍长", {}},    // stop word
          {"会议记录：张三", {}},  // the label must open the line
          {"纪要\n  主持：刘洋\r\n", {"Person 8 10 刘洋"}},
      });
}

}  // namespace
}  // namespace ostrel
