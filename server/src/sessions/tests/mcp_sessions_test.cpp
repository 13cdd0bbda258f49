#include "sessions/mcp_sessions.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "core/tests/sanitizer_build.h"
#include "mask/mapping.h"

namespace ostrel {
namespace {

using Clock = McpSessions::Clock;
using namespace std::chrono_literals;

// A mapping with `n` entries of its own.
uint64_t fill(McpSessionUse& use, int n) {
  std::lock_guard lock(use->mutex);
  for (int i = 0; i < n; ++i) {
    use->mapping.entries["[人名" + std::to_string(i + 1) + "]"] = "某人" + std::to_string(i);
  }
  return mcp_session_bytes(*use);
}

TEST(McpSessionsTest, IdleSessionsExpireButNotWhileACallHoldsThem) {
  McpSessions sessions;
  const auto t0 = Clock::now();
  std::string a = sessions.open(t0);
  std::string b = sessions.open(t0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 32u);
  McpSessionUse held = sessions.use(b, t0);
  ASSERT_TRUE(held);
  EXPECT_FALSE(sessions.use("0123456789abcdef0123456789abcdef", t0));

  sessions.expire(t0 + 4h - 1s, 4h);
  EXPECT_EQ(sessions.size(), 2u);
  sessions.expire(t0 + 4h, 4h);
  EXPECT_FALSE(sessions.contains(a));
  EXPECT_TRUE(sessions.contains(b));  // a call works in it
  held = McpSessionUse();
  sessions.expire(t0 + 4h, 4h);
  EXPECT_EQ(sessions.size(), 0u);
  EXPECT_EQ(sessions.total_bytes(), 0u);
}

TEST(McpSessionsTest, RoomIsMadeFromUnusedThenLeastRecentlyUsed) {
  McpSessions sessions;
  const auto t0 = Clock::now();
  std::string old_masked = sessions.open(t0);
  std::string unused = sessions.open(t0 + 1s);
  std::string recent = sessions.open(t0 + 2s);
  std::string busy = sessions.open(t0 + 3s);
  uint64_t one_entry = 0;
  for (const std::string& id : {old_masked, recent}) {
    McpSessionUse use = sessions.use(id, id == old_masked ? t0 + 4s : t0 + 5s);
    one_entry = fill(use, 1);
    sessions.charge(use, one_entry);
  }
  sessions.set_cap(sessions.total_bytes() + 1000);

  McpSessionUse working = sessions.use(busy, t0 + 6s);
  McpSessionUse other_call = sessions.use(recent, t0 + 6s);
  uint64_t big = fill(working, 60);
  sessions.charge(working, big);
  // The session that never masked anything goes first, then the one used
  // longest ago; one another call holds stays.
  EXPECT_FALSE(sessions.contains(unused));
  EXPECT_FALSE(sessions.contains(old_masked));
  EXPECT_TRUE(sessions.contains(recent));
  EXPECT_TRUE(sessions.contains(busy));
  EXPECT_EQ(sessions.charged(working), big);
  // Past the cap with nothing left to drop, the session keeps its count.
  other_call = McpSessionUse();
  uint64_t bigger = fill(working, 200);
  sessions.charge(working, bigger);
  EXPECT_FALSE(sessions.contains(recent));
  EXPECT_EQ(sessions.total_bytes(), bigger);
  EXPECT_GE(sessions.charged(working), sessions.cap());

  EXPECT_TRUE(sessions.close(busy));
  EXPECT_FALSE(sessions.close(busy));
  // A count for a session closed meanwhile changes nothing.
  sessions.charge(working, 1);
  EXPECT_EQ(sessions.total_bytes(), 0u);
}

// The charge is what the mapping really takes on the heap, not a part of
// it: the cap is only as good as the count. Tables filled as masking fills
// them (texts of several kinds, each given a placeholder and remembered),
// small and large.
TEST(McpSessionsTest, TheChargeCoversWhatTheMappingTakes) {
  if (ostrel::testing::sanitized_build())
    GTEST_SKIP() << "the sanitizer's allocator keeps no glibc heap figures";
  const Kind kinds[] = {Kind::Person, Kind::Phone, Kind::Email, Kind::Address};
  for (int n : {10, 1'000, 20'000}) {
    SCOPED_TRACE(n);
    const std::size_t before = mallinfo2().uordblks;
    auto session = std::make_unique<McpSession>();
    for (int i = 0; i < n; ++i) {
      const Kind kind = kinds[i % 4];
      placeholder_for(session->mapping, kind, "原文" + std::to_string(i) + "@example.com");
    }
    const std::size_t taken = mallinfo2().uordblks - before;
    const uint64_t charged = mcp_session_bytes(*session);
    EXPECT_GE(charged, taken);
    // And not so far over that the cap would hold far fewer sessions.
    EXPECT_LE(charged, taken * 3 / 2 + 4096);
  }
}

}  // namespace
}  // namespace ostrel
