/*
 * Table-driven cases for the place and organisation detectors: estates, bank branches, tribunals,
 * village groups, labelled addresses and street communities. Each expect_cases call runs one
 * detector over short texts and compares the resulting candidate strings, written as kind, start,
 * end and text. Positions count characters, so "地址：阳光小区" gives 3 to 7. Empty lists pin near misses
 * that must yield nothing.
 */
#include "rules/places.h"

#include <gtest/gtest.h>

#include "rules/blocks.h"
#include "rules/tests/candidate_strings.h"

namespace ostrel {
namespace {

using testing::Block;
using testing::BlockCase;
using testing::candidates_of;
using testing::expect_cases;

// A bare estate word, or one after a pronoun or 们, yields nothing. 阳光 in front of 大居民小区 turns the
// same tail into a match from 1 to 8.
TEST(Places, Estates) {
  expect_cases(detect_estates, {
                                   {"地址：阳光小区", {"Address 3 7 阳光小区"}},
                                   // The match opens at the start of the text, so its
                                   // name holds 在 and is dropped.
                                   {"在阳光小区", {}},
                                   {"这个小区", {}},
                                   {"，居民小区", {}},
                                   {"，大居民小区", {}},
                                   {"，阳光大居民小区", {"Address 1 8 阳光大居民小区"}},
                                   {"住“幸福家园”", {"Address 2 6 幸福家园"}},
                                   {"我们的小区", {}},  // 们 in the name
                               });
}

// 外交行为 contains 交行 but must give no bank.
TEST(Places, BankBranchesAndTribunals) {
  expect_cases(detect_bank_branches, {
                                         {"在建行北京分行办理", {"Org 1 7 建行北京分行"}},
                                         {"外交行为", {}},
                                         {"在农行营业", {"Org 1 3 农行"}},
                                         {"信用社", {"Org 0 3 信用社"}},
                                     });
  // A named tribunal is kept after 本院 or after a court name, as in 7 to 11 after XX县人民法院. A
  // numbered one such as 第一法庭, and 少年法庭 directly after 人民法院, give none.
  expect_cases(detect_tribunals, {
                                     {"本院城关人民法庭", {"Org 2 8 城关人民法庭"}},
                                     {"本院第一法庭", {}},
                                     {"人民法院少年法庭", {}},
                                     {"XX县人民法院东城法庭", {"Org 7 11 东城法庭"}},
                                 });
}

// The span runs from the village name through the group number, plus a house number when one
// follows.
TEST(Places, VillageGroups) {
  expect_cases(detect_village_groups, {
                                          {"住在王庄村三组", {"Address 2 7 王庄村三组"}},
                                          {"李家村三组", {}},  // 家 is a cut: no name left
                                          {"王庄村三组5号", {"Address 0 7 王庄村三组5号"}},
                                          {"大王庄村12队", {"Address 0 7 大王庄村12队"}},
                                      });
}

// A value ends before trailing blanks and the newline. Tabs may surround the colon. Placeholder
// values give nothing.
TEST(Places, LabelledAddresses) {
  expect_cases(
      detect_labelled_addresses,
      {
          {"户籍地：北京市朝阳区某街道8号", {"Address 4 15 北京市朝阳区某街道8号"}},
          {"住址：暂无信息", {}},
          {"会议地点：腾讯会议", {}},
          {"办公地点：线上办公", {}},
          {"住址：同上", {}},  // shorter than three characters
          {"考场：第三教学楼", {"Address 3 8 第三教学楼"}},
          {"住址：幸福美好生活", {}},  // no address word, no digit
          {"住址：北京市朝阳区某街道8号   \n下一行", {"Address 3 14 北京市朝阳区某街道8号"}},
          {"现住址\t:\tRoom 8 大楼", {"Address 6 15 Room 8 大楼"}},
          {"住址：ab 12", {}},  // fewer than two CJK characters
      });
}

// Without a name of its own before 路, 片区 gives nothing.
TEST(Places, StreetCommunities) {
  expect_cases(detect_street_communities,
               {
                   {"家住朝阳街道建国社区", {"Address 2 10 朝阳街道建国社区"}},
                   {"位于中山路东段片区", {"Address 2 9 中山路东段片区"}},
                   {"在路片区", {}},
               });
}

}  // namespace
}  // namespace ostrel
