/*
 * Checks the per-thread block that keep_page_buffer holds and page_buffer hands back. A kept block
 * serves the next request of the same or a slightly smaller size, and it is handed out only once.
 * A larger request, or one under half its size, gets another block whose first byte reads zero.
 * Another thread never gets the block, drop_page_buffer lets it go, and a block over
 * kMostKeptPageBuffer is not kept.
 */
#include "image/page_buffers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ostrel {
namespace {

// Three bytes a pixel of a 1190 × 1684 page: 6,011,880 bytes.
constexpr std::size_t kPage = 3 * 1190 * 1684;

TEST(PageBuffers, AKeptBlockIsTheNextPagesOfAboutItsSize) {
  struct Case {
    const char* name;
    std::size_t next;  // bytes asked after a block of kPage was kept
    bool same_block;
  };
  // One row less (3 × 1190 bytes) still takes the kept block; kPage / 2 − 1 is just under half and
  // gets a new one.
  const std::vector<Case> cases = {
      {"the same size", kPage, true},
      {"a little smaller", kPage - 3 * 1190, true},
      {"larger", kPage + 1, false},
      {"less than half", kPage / 2 - 1, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> page = page_buffer(kPage);
    ASSERT_EQ(page.size(), kPage) << c.name;
    // A mark in the kept block: a new block shows 0 here, so it cannot be the old bytes handed
    // back.
    page[0] = 7;
    const uint8_t* block = page.data();
    keep_page_buffer(std::move(page));
    const std::vector<uint8_t> next = page_buffer(c.next);
    EXPECT_EQ(next.size(), c.next) << c.name;
    EXPECT_EQ(next.data() == block, c.same_block) << c.name;
    if (!c.same_block) EXPECT_EQ(next[0], 0) << c.name;
    // Handed out once: the block after it is a new one.
    EXPECT_NE(page_buffer(c.next).data(), next.data()) << c.name;
  }
}

TEST(PageBuffers, KeptPerThreadAndDropped) {
  std::vector<uint8_t> page = page_buffer(kPage);
  const uint8_t* block = page.data();
  keep_page_buffer(std::move(page));
  // The block belongs to this thread, so a request from another thread gets a different one.
  std::thread([&] { EXPECT_NE(page_buffer(kPage).data(), block); }).join();
  drop_page_buffer();
  std::vector<uint8_t> fresh = page_buffer(kPage);
  // After the drop the next block is a new one, and it reads zero in its middle.
  EXPECT_EQ(fresh[kPage / 2], 0);

  // A block beyond the bound is not kept.
  std::vector<uint8_t> huge = page_buffer(kMostKeptPageBuffer + 1);
  const uint8_t* huge_block = huge.data();
  keep_page_buffer(std::move(huge));
  EXPECT_NE(page_buffer(kMostKeptPageBuffer + 1).data(), huge_block);
}

}  // namespace
}  // namespace ostrel
