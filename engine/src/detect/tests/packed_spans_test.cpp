#include "detect/packed_spans.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Whatever the list holds, it comes back as it was, in its order, with the
// room asked for.
TEST(PackedSpans, GiveBackExactlyWhatTheyTook) {
  const std::vector<std::vector<Span>> lists = {
      {},
      {{0, 3, Kind::Person, Source::Rule},
       {7, 7, Kind::Org, Source::Dict},
       {UINT32_MAX, std::size_t{UINT32_MAX} + 65535, Kind::Custom, Source::Unsure}},
      // Too long for 16 bits, a start past 32 bits, one ending before it
      // starts: kept as they are.
      {{5, 6, Kind::Phone, Source::Rule}, {0, 70000, Kind::Address, Source::Ner}},
      {{std::size_t{1} << 33, (std::size_t{1} << 33) + 2, Kind::Email, Source::Rule}},
      {{9, 4, Kind::Money, Source::User}, {1, 2, Kind::Date, Source::Rule}},
  };
  for (const auto& list : lists) {
    PackedSpans packed(list);
    std::vector<Span> back = packed.unpack(5);
    EXPECT_EQ(back, list);
    EXPECT_GE(back.capacity(), list.size() + 5);
    EXPECT_TRUE(packed.unpack(0).empty());  // given back once
  }
}

}  // namespace
}  // namespace ostrel
