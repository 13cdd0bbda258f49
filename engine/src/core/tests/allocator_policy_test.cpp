// Large lists whose first write may take huge pages: only blocks the
// allocator maps on their own are advised, and the contents are the same.
#include "core/allocator_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/tests/huge_pages_flag.h"

namespace ostrel {
namespace {

TEST(AllocatorPolicy, OnlyListsMappedOnTheirOwnAskForHugePages) {
  if (!testing::system_has_huge_pages()) GTEST_SKIP() << "no transparent huge pages";
  // Only glibc's allocator takes the policy (not a sanitizer's).
  if (!give_large_blocks_back()) GTEST_SKIP() << "the allocator keeps its own policy";
  struct Case {
    std::size_t bytes;
    bool huge;
  };
  // Below the mapped-block limit the block lies in a heap shared with other
  // blocks, whose mapping is left as it is.
  for (const Case c : {Case{kMappedBlockLimit * 6, true}, Case{kMappedBlockLimit + 4096, true},
                       Case{kMappedBlockLimit / 2, false}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint32_t> list;
    resize_large_list(list, c.bytes / sizeof(uint32_t));
    ASSERT_EQ(list.size(), c.bytes / sizeof(uint32_t));
    for (std::size_t i = 0; i < list.size(); i += 1000) ASSERT_EQ(list[i], 0u);
    EXPECT_EQ(testing::asked_for_huge_pages(list.data() + list.size() / 2), c.huge);
  }
  // A list that already has its block is only resized.
  std::vector<uint32_t> grown(10, 7);
  resize_large_list(grown, kMappedBlockLimit);
  EXPECT_EQ(grown[9], 7u);
  EXPECT_EQ(grown[10], 0u);
  EXPECT_EQ(grown.size(), kMappedBlockLimit);

  // Where large blocks stay in the heap nothing is advised.
  ASSERT_TRUE(keep_large_blocks_in_heap());
  std::vector<uint32_t> kept;
  resize_large_list(kept, kMappedBlockLimit * 2);
  EXPECT_EQ(testing::asked_for_huge_pages(kept.data() + kept.size() / 2), false);
  ASSERT_TRUE(give_large_blocks_back());
}

}  // namespace
}  // namespace ostrel
