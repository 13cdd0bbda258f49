#include "rules/addresses.h"

#include <gtest/gtest.h>

#include "rules/blocks.h"
#include "rules/tests/candidate_strings.h"

namespace ostrel {
namespace {

using testing::BlockCase;
using testing::candidates_of;

// Patterns run in the order province or city first, district first, city
// first; each match of six characters or more is a candidate.
TEST(Addresses, ThreePatternsInOrder) {
  const std::vector<BlockCase> cases = {
      // 院 cannot open a room tail, so all three stop at the house number.
      {"住址：北京市朝阳区建国路88号院3号楼2单元501室",
       {"Address 3 15 北京市朝阳区建国路88号", "Address 3 15 北京市朝阳区建国路88号",
        "Address 3 15 北京市朝阳区建国路88号"}},
      // At most five characters before 区: the district pattern starts at 海.
      {"上海市浦东新区世纪大道100号2001室",
       {"Address 0 20 上海市浦东新区世纪大道100号2001室",
        "Address 1 20 海市浦东新区世纪大道100号2001室",
        "Address 0 20 上海市浦东新区世纪大道100号2001室"}},
      // 住 and 在 are stop characters.
      {"他住在海淀区中关村大街27号", {"Address 3 14 海淀区中关村大街27号"}},
      // 和 is a stop character: the province pattern restarts at 呼和浩特.
      {"内蒙古自治区呼和浩特市新城区中山东路8号",
       {"Address 6 20 呼和浩特市新城区中山东路8号", "Address 8 20 浩特市新城区中山东路8号",
        "Address 8 20 浩特市新城区中山东路8号"}},
      // The number must follow the road word directly for patterns 2 and 3.
      {"成都市武侯区人民南路四段12号", {"Address 0 15 成都市武侯区人民南路四段12号"}},
      {"在北京3号", {}},  // four characters are too few
      {"地址是上海", {}},
      {"请寄往深圳市南山区科技园", {}},
      {"杭州西湖区文三路90号东部软件园2号楼301室",
       {"Address 0 11 杭州西湖区文三路90号", "Address 0 11 杭州西湖区文三路90号"}},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(candidates_of(detect_addresses, c.text), c.expected) << c.text;
  }
}

TEST(Addresses, RoomTailFollowsTheEndWord) {
  EXPECT_EQ(candidates_of(detect_addresses, "深圳南山大厦3栋1201室。"),
            std::vector<std::string>{"Address 0 13 深圳南山大厦3栋1201室"});
  EXPECT_EQ(candidates_of(detect_addresses, "广州天河路385号B座12层"),
            (std::vector<std::string>{"Address 0 14 广州天河路385号B座12层"}));
}

}  // namespace
}  // namespace ostrel
