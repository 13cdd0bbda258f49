/*
 * Checks the layout patterns on sample lines: lines both page-number regexes accept, lines the
 * first one refuses, list-item starts and field labels. It also checks that a RegexCell hit by
 * many threads at once hands every one of them the same compiled pattern.
 */
#include "pattern/layout_patterns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

TEST(LayoutPatterns, PageNumberLines) {
  for (const char* yes :
       {"第 3 页", "第3页 共10页", "  - 12 -  ", "3 / 10", "Page 2 of 9", "第3页，总共10页"}) {
    EXPECT_TRUE(page_number_line_regex().is_match(yes)) << yes;
    EXPECT_TRUE(page_number_line_regex_2().is_match(yes)) << yes;
  }
  for (const char* no : {"见第3页", "第3页内容", "Page 2 of 9 total"}) {
    EXPECT_FALSE(page_number_line_regex().is_match(no)) << no;
  }
}

TEST(LayoutPatterns, ListItemsAndFieldLabels) {
  for (const char* yes :
       {"1、总则", "2.范围", "（三）附则", "十二、其他", "第十条 规定", "● 要点"}) {
    EXPECT_TRUE(list_item_start_regex().is_match(yes)) << yes;
  }
  EXPECT_FALSE(list_item_start_regex().is_match("1000. 元"));
  EXPECT_TRUE(field_label_regex().is_match("姓名：张三"));
  EXPECT_FALSE(field_label_regex().is_match("名：张三"));
  // The label is 21 Han characters: replace swaps all 63 placeholder bytes for 21 three-byte
  // characters, so this checks that a label that long is refused.
  EXPECT_FALSE(field_label_regex().is_match(
      std::string(21 * 3, 'a').replace(0, 63, "一二三四五六七八九十一二三四五六七八九十一") +
      "：x"));
}

TEST(LayoutPatterns, FirstUseFromManyThreadsCompilesOnce) {
  static RegexCell cell;
  std::atomic<const Regex*> seen{nullptr};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      const Regex* r = &cell.get("\\d+号");
      const Regex* expected = nullptr;
      // A failed exchange leaves the first stored pointer in expected, so only a different address
      // counts; that would mean a second Regex was compiled.
      if (!seen.compare_exchange_strong(expected, r) && expected != r) ++mismatches;
      if (!r->is_match("3号")) ++mismatches;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace ostrel
