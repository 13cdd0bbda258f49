/*
 * Table tests of keep_org_span, which judges an Org span by its own text, the text around it and
 * the given person starts, and of the college-name tests. run_cases builds each case's text, takes
 * the span over the needle's first occurrence and compares the verdict.
 */
#include "resolve/org_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "resolve/tests/fixture.h"

namespace ostrel {
namespace {

struct Case {
  const char* text;
  const char* needle;  // the span's text (first occurrence)
  bool keep;
  // Org unless a case names another kind.
  Kind kind = Kind::Org;
};

// The same person starts go to every case; none by default.
void run_cases(const std::vector<Case>& cases, const std::vector<std::size_t>& person_starts = {}) {
  for (const Case& c : cases) {
    Doc doc(c.text);
    Span span = doc.span(c.needle, c.kind);
    EXPECT_EQ(keep_org_span(span, doc.view(), person_starts), c.keep)
        << c.needle << " in " << c.text;
  }
}

// State bodies, province governments and bare college names go; a company behind a province name
// and a college inside a university's name stay.
TEST(OrgFilter, StateBodiesProvincesAndColleges) {
  run_cases({
      {"教育部", "教育部", false},
      {"教育部门", "教育部门", true},
      {"中央党校（国家行政学院）", "中央党校（国家行政学院）", false},
      {"广东省人民政府", "广东省人民政府", false},
      {"浙江省教育厅", "浙江省教育厅", false},
      {"新疆维吾尔自治区人民政府", "新疆维吾尔自治区人民政府", false},
      {"广东省委组织部", "广东省委组织部", false},
      {"广东省华远有限公司", "广东省华远有限公司", true},
      {"计算机学院", "计算机学院", false},
      {"马克思主义学院", "马克思主义学院", false},
      {"新学院", "新学院", false},  // without its first character it is 学院
      {"华远大学计算机学院", "华远大学计算机学院", true},
      {"化学化工学院", "化学化工学院", false},
      {"教育部", "教育部", true, Kind::Person},  // other kinds are never touched
      {"微信", "微信", true, Kind::Address},
  });
}

// Platform names go unless the words around them, such as working, joining or being hired there,
// say someone works there.
TEST(OrgFilter, PlatformsUnlessSomeoneWorksThere) {
  run_cases({
      {"微信", "微信", false},
      {"他在微信工作", "微信", true},
      {"apple", "apple", false},
      {"APPLE", "APPLE", false},
      {"Apple Pay", "Apple Pay", false},
      {"ApplePay", "ApplePay", true},  // the entry matches only with its space
      {"跳槽到京东", "京东", true},
      {"美团的骑手", "美团", true},
      {"在抖音上班", "抖音", true},
      {"去美团当骑手", "美团", true},
      {"抖音当实习生", "抖音", true},
      {"抖音当天", "抖音", false},
      {"抖音当实习的", "抖音", true},
      {"我在抖音看到", "抖音", false},
  });
  Doc doc("京东的张三说");
  Span jd = doc.span("京东", Kind::Org);
  // Character 3 is 张, the start of a person just after 京东的; with it the platform is kept, without
  // it dropped.
  const std::vector<std::size_t> starts = {3};
  EXPECT_TRUE(keep_org_span(jd, doc.view(), starts));
  EXPECT_FALSE(keep_org_span(jd, doc.view(), {}));
}

// A college name is a run of known discipline words ending in 学院.
TEST(OrgFilter, CollegeNameCutIsGreedy) {
  EXPECT_TRUE(is_college_name("学院"));
  EXPECT_TRUE(is_college_name("计算机科学与技术学院"));
  EXPECT_TRUE(is_college_name("外国语学院"));
  // The longest word that fits is taken: 政治与公共事务管理, not 政治.
  EXPECT_TRUE(is_college_name("政治与公共事务管理学院"));
  EXPECT_FALSE(is_college_name("计算机"));
  EXPECT_FALSE(is_college_name("华远学院"));
  // The loose test also takes a name with a first character to drop, as 新计算机学院 shows.
  EXPECT_FALSE(is_college_name_loose("华远大学计算机学院"));
  EXPECT_TRUE(is_college_name_loose("新计算机学院"));
  EXPECT_FALSE(is_college_name_loose(""));
}

}  // namespace
}  // namespace ostrel
