// The tensor space on its own: where blocks land, how freed neighbours
// merge, which pages go back to the system, and blocks the range cannot
// hold.
#include "models/tensor_space.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/huge_pages_flag.h"

namespace ostrel {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % TensorSpace::kAlignment == 0;
}

// How many pages of [p, p + bytes) are resident.
std::size_t resident_pages(const void* p, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> marks((bytes + page - 1) / page);
  if (mincore(const_cast<void*>(p), bytes, marks.data()) != 0) return SIZE_MAX;
  std::size_t n = 0;
  for (unsigned char m : marks) n += m & 1;
  return n;
}

TEST(TensorSpace, FreedNeighboursMergeAndTheBestFitIsTaken) {
  TensorSpace space(64 * kMiB);
  ASSERT_TRUE(space.reserved());
  char* a = static_cast<char*>(space.allocate(1 * kMiB));
  char* b = static_cast<char*>(space.allocate(2 * kMiB));
  char* c = static_cast<char*>(space.allocate(1 * kMiB));
  char* d = static_cast<char*>(space.allocate(4 * kMiB));
  char* e = static_cast<char*>(space.allocate(1 * kMiB));
  for (char* p : {a, b, c, d, e}) ASSERT_TRUE(p && aligned(p));
  EXPECT_EQ(b, a + 1 * kMiB);
  EXPECT_EQ(d, c + 1 * kMiB);
  EXPECT_EQ(space.in_use(), 9 * kMiB);

  space.release(a);
  space.release(b);
  space.release(d);
  EXPECT_EQ(space.in_use(), 2 * kMiB);
  // Neither a nor b holds 3 MiB alone: only merged are they a better fit
  // than the 4 MiB hole at d.
  EXPECT_EQ(space.allocate(3 * kMiB), a);
  // A block of 2 MiB takes the hole at d rather than growing the range,
  // and the 2 MiB left of it are the next one's.
  EXPECT_EQ(space.allocate(2 * kMiB), d);
  EXPECT_EQ(space.allocate(2 * kMiB), d + 2 * kMiB);
  // With no hole left, blocks come from above the highest one.
  EXPECT_EQ(space.allocate(1 * kMiB), e + 1 * kMiB);
}

TEST(TensorSpace, ABlockFreedAtTheTopLowersIt) {
  TensorSpace space(64 * kMiB);
  char* a = static_cast<char*>(space.allocate(1 * kMiB));
  char* b = static_cast<char*>(space.allocate(1 * kMiB));
  char* c = static_cast<char*>(space.allocate(1 * kMiB));
  space.release(b);
  space.release(c);  // merges with b and reaches the top
  // A larger block than either starts where b was, not above c.
  EXPECT_EQ(space.allocate(5 * kMiB), b);
  EXPECT_EQ(space.touched(), static_cast<std::size_t>(b + 5 * kMiB - a));
}

TEST(TensorSpace, GivingBackReleasesFreePagesAndKeepsUsedOnes) {
  TensorSpace space(64 * kMiB);
  char* kept = static_cast<char*>(space.allocate(2 * kMiB));
  char* freed = static_cast<char*>(space.allocate(2 * kMiB));
  char* top = static_cast<char*>(space.allocate(2 * kMiB));
  std::memset(kept, 7, 2 * kMiB);
  std::memset(freed, 8, 2 * kMiB);
  std::memset(top, 9, 2 * kMiB);
  space.release(freed);
  space.release(top);  // lowers the top below both freed blocks
  // Freed pages stay resident for the next run until they are given back.
  EXPECT_GT(resident_pages(freed, 4 * kMiB), 0u);

  EXPECT_EQ(space.give_back(), 4 * kMiB);
  EXPECT_EQ(resident_pages(freed, 4 * kMiB), 0u);
  EXPECT_EQ(resident_pages(kept, 2 * kMiB),
            2 * kMiB / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  for (std::size_t i = 0; i < 2 * kMiB; i += 4096) ASSERT_EQ(kept[i], 7);
  EXPECT_EQ(space.touched(), 2 * kMiB);
  EXPECT_EQ(space.give_back(), 0u);  // nothing is free any more

  // A free hole below a used block goes back too.
  char* again = static_cast<char*>(space.allocate(1 * kMiB));
  char* above = static_cast<char*>(space.allocate(1 * kMiB));
  std::memset(again, 1, 1 * kMiB);
  std::memset(above, 2, 1 * kMiB);
  space.release(again);
  EXPECT_EQ(space.give_back(), 1 * kMiB);
  EXPECT_EQ(resident_pages(again, 1 * kMiB), 0u);
  EXPECT_EQ(above[0], 2);
}

TEST(TensorSpace, BlocksTheRangeCannotHoldComeFromTheHeap) {
  TensorSpace space(4 * kMiB);
  char* in = static_cast<char*>(space.allocate(3 * kMiB));
  char* over = static_cast<char*>(space.allocate(3 * kMiB));  // 1 MiB is left
  char* huge = static_cast<char*>(space.allocate(8 * kMiB));
  char* small = static_cast<char*>(space.allocate(100));
  for (char* p : {in, over, huge, small}) ASSERT_TRUE(p && aligned(p));
  EXPECT_EQ(space.in_use(), 3 * kMiB);  // only the first is in the range
  std::memset(over, 1, 3 * kMiB);
  std::memset(huge, 2, 8 * kMiB);
  std::memset(small, 3, 100);
  space.release(over);
  space.release(huge);
  space.release(small);
  space.release(nullptr);
  space.release(in);
  EXPECT_EQ(space.in_use(), 0u);
  EXPECT_EQ(space.allocate(4 * kMiB), in);  // the whole range is free again

  // Without a reservation every block is the heap's.
  TensorSpace none(0);
  EXPECT_FALSE(none.reserved());
  void* p = none.allocate(2 * kMiB);
  ASSERT_NE(p, nullptr);
  std::memset(p, 4, 2 * kMiB);
  none.release(p);
  EXPECT_EQ(none.give_back(), 0u);
}

// Bytes of [from, from + bytes) that the process's map shows writable.
std::size_t writable_bytes(const void* from, std::size_t bytes) {
  const auto lo = reinterpret_cast<uintptr_t>(from);
  const uintptr_t hi = lo + bytes;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::size_t total = 0;
  while (std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[1] != 'w') continue;
    const uintptr_t a = std::max<uintptr_t>(start, lo);
    const uintptr_t b = std::min<uintptr_t>(end, hi);
    if (a < b) total += b - a;
  }
  return total;
}

// Writable private pages count against the commit limit where the system
// keeps one, reserved or not: only the pages blocks have reached may be
// open, and those above the top close again when given back.
TEST(TensorSpace, OnlyThePagesBlocksReachedAreWritable) {
  TensorSpace space(64 * kMiB);
  char* a = static_cast<char*>(space.allocate(2 * kMiB));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(writable_bytes(a, 64 * kMiB), 2 * kMiB);
  char* b = static_cast<char*>(space.allocate(3 * kMiB));
  std::memset(b, 5, 3 * kMiB);
  EXPECT_EQ(writable_bytes(a, 64 * kMiB), 5 * kMiB);
  space.release(b);
  // Freed at the top, the pages stay open for the next run until given back.
  EXPECT_EQ(writable_bytes(a, 64 * kMiB), 5 * kMiB);
  EXPECT_EQ(space.give_back(), 3 * kMiB);
  EXPECT_EQ(writable_bytes(a, 64 * kMiB), 2 * kMiB);
  EXPECT_EQ(space.touched(), 2 * kMiB);
  // Reached again, they open again and read as zeros.
  char* again = static_cast<char*>(space.allocate(1 * kMiB));
  ASSERT_EQ(again, b);
  EXPECT_EQ(again[0], 0);
  again[1 * kMiB - 1] = 1;
  EXPECT_EQ(writable_bytes(a, 64 * kMiB), 3 * kMiB);
}

TEST(TensorSpace, TheRangeAsksForHugePagesAlsoAfterAGiveBack) {
  if (!testing::system_has_huge_pages()) GTEST_SKIP() << "no transparent huge pages";
  TensorSpace space(64 * kMiB);
  char* a = static_cast<char*>(space.allocate(2 * kMiB));
  char* b = static_cast<char*>(space.allocate(8 * kMiB));
  ASSERT_TRUE(a && b);
  std::memset(b, 3, 8 * kMiB);
  EXPECT_EQ(testing::asked_for_huge_pages(b + 4 * kMiB), true);
  // The pages above the top are mapped anew by the give-back.
  space.release(b);
  EXPECT_EQ(space.give_back(), 8 * kMiB);
  char* again = static_cast<char*>(space.allocate(8 * kMiB));
  ASSERT_EQ(again, b);
  EXPECT_EQ(again[4 * kMiB], 0);
  EXPECT_EQ(testing::asked_for_huge_pages(again + 4 * kMiB), true);
}

// Runs side by side allocate and free at once: no block may overlap
// another, and all the range is free when they are done.
TEST(TensorSpace, ThreadsSideBySideGetBlocksOfTheirOwn) {
  TensorSpace space(256 * kMiB);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&space, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<std::pair<unsigned char*, std::size_t>> held;
      for (int step = 0; step < 300; ++step) {
        if (held.size() < 4 && random() % 3 != 0) {
          const std::size_t bytes = (random() % 2048 + 1) * 1024;  // 1 KiB to 2 MiB
          auto* p = static_cast<unsigned char*>(space.allocate(bytes));
          ASSERT_NE(p, nullptr);
          std::memset(p, t + 1, bytes);
          held.emplace_back(p, bytes);
        } else if (!held.empty()) {
          const auto [p, bytes] = held.back();
          held.pop_back();
          for (std::size_t i = 0; i < bytes; i += 512) ASSERT_EQ(p[i], t + 1);
          ASSERT_EQ(p[bytes - 1], t + 1);
          space.release(p);
        }
        if (step % 50 == 0) space.give_back();
      }
      for (auto& h : held) space.release(h.first);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(space.in_use(), 0u);
  space.give_back();
  EXPECT_EQ(space.touched(), 0u);
}

}  // namespace
}  // namespace ostrel
