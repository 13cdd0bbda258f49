// Large blocks about to be written whole are filled in by one call: only
// blocks the allocator maps on their own, and the lists made so read the
// same; a range named by its caller is filled in under any policy.
#include "core/allocator_policy.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ostrel {
namespace {

// The share of the whole pages of [p, p + bytes) that are resident.
double resident_share(const void* p, std::size_t bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
  std::vector<unsigned char> marks((to - from) / page);
  if (marks.empty() || mincore(reinterpret_cast<void*>(from), to - from, marks.data()) != 0) {
    return -1;
  }
  std::size_t n = 0;
  for (unsigned char m : marks) n += m & 1;
  return static_cast<double>(n) / static_cast<double>(marks.size());
}

TEST(AllocatorPolicy, OnlyBlocksMappedOnTheirOwnAreFilledIn) {
  // Only glibc's allocator takes the policy (not a sanitizer's).
  if (!give_large_blocks_back()) GTEST_SKIP() << "the allocator keeps its own policy";
  const std::size_t bytes = kMappedBlockLimit * 6;
  void* mapped = std::malloc(bytes);
  ASSERT_NE(mapped, nullptr);
  EXPECT_LT(resident_share(mapped, bytes), 0.1);  // fresh from the system
  fault_in_large_block(mapped, bytes);
  const double share = resident_share(mapped, bytes);
  std::free(mapped);
  // A system without the request leaves the block as it was.
  if (share < 0.1) GTEST_SKIP() << "the system does not fill in pages on request";
  EXPECT_EQ(share, 1.0);

  // Where large blocks stay in the heap nothing is filled in.
  ASSERT_TRUE(keep_large_blocks_in_heap());
  void* kept = std::malloc(bytes);
  ASSERT_NE(kept, nullptr);
  const double before = resident_share(kept, bytes);
  fault_in_large_block(kept, bytes);
  EXPECT_EQ(resident_share(kept, bytes), before);
  std::free(kept);
  ASSERT_TRUE(give_large_blocks_back());

  // Lists: new ones get their size, zeroed; one that already has its
  // block is only resized.
  std::vector<uint32_t> list;
  resize_large_list(list, bytes / sizeof(uint32_t));
  ASSERT_EQ(list.size(), bytes / sizeof(uint32_t));
  for (std::size_t i = 0; i < list.size(); i += 1000) ASSERT_EQ(list[i], 0u);
  std::vector<uint32_t> grown(10, 7);
  resize_large_list(grown, kMappedBlockLimit);
  EXPECT_EQ(grown[9], 7u);
  EXPECT_EQ(grown[10], 0u);
  EXPECT_EQ(grown.size(), kMappedBlockLimit);
}

// A range of a block is filled in whatever the policy, only its whole
// pages, and what was written there stays.
TEST(AllocatorPolicy, FillingInARangeKeepsItsBytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 64;
  void* block =
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(block);
  bytes[0] = 7;
  bytes[page + 1] = 9;  // the second page, written before
  // From the middle of the first page to the middle of the last: the pages
  // between, not those two.
  fill_in_pages(bytes + page / 2, bytes + pages * page - page / 2);
  const double inner = resident_share(bytes + page, (pages - 2) * page);
  const double last = resident_share(bytes + (pages - 1) * page, page);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[page + 1], 9);
  EXPECT_EQ(bytes[2 * page + 5], 0);
  munmap(block, pages * page);
  // A system without the request leaves the block as it was.
  if (inner < 0.5) GTEST_SKIP() << "the system does not fill in pages on request";
  EXPECT_EQ(inner, 1.0);
  EXPECT_EQ(last, 0.0);
}

}  // namespace
}  // namespace ostrel
