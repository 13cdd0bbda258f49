// The packed candidate list of resolution against a plain stable sort.
#include "resolve/candidate_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "resolve/steps.h"

namespace ostrel {
namespace {

// Read front to back as ownership reads it, giving pages back on the way:
// every candidate comes in priority order and unchanged, whether the list
// was packed or kept wide (one candidate too long for 16 bits).
TEST(SortedCandidates, PriorityOrderReadOnceWhilePagesGoBack) {
  std::mt19937 rng(11);
  for (const bool with_long_one : {false, true}) {
    std::vector<Span> spans;
    for (std::size_t i = 0; i < 150'000; ++i) {
      const std::size_t a = rng() % 5'000'000;
      spans.push_back(Span{a, a + rng() % 40, static_cast<Kind>(rng() % kKindCount),
                           static_cast<Source>(rng() % kSourceCount)});
    }
    if (with_long_one) spans.push_back(Span{7, 70'007, Kind::Address, Source::Rule});
    std::vector<Span> expected = spans;
    std::stable_sort(expected.begin(), expected.end(), span_priority_less);

    SortedCandidates sorted(std::move(spans));
    EXPECT_TRUE(spans.empty());
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      sorted.release_before(i);
      ASSERT_EQ(sorted[i], expected[i]) << "candidate " << i;
      if (i + 24 < expected.size()) {
        ASSERT_EQ(sorted[i + 24], expected[i + 24]);
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
