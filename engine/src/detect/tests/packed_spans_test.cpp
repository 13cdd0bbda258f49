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

// Lists appended one after another come back as one list in their order,
// also when a later one does not fit and the whole list turns wide.
TEST(PackedSpans, AppendedListsKeepTheirOrder) {
  const std::vector<Span> small = {{0, 3, Kind::Person, Source::Rule},
                                   {4, 9, Kind::Org, Source::Dict}};
  const std::vector<Span> wide = {{2, 70'002, Kind::Address, Source::Ner}};
  const std::vector<std::vector<std::vector<Span>>> cases = {
      {small, small},
      {small, wide, small},
      {wide, small},
      {{}, small, {}},
  };
  for (const auto& lists : cases) {
    PackedSpans packed;
    std::vector<Span> expected;
    for (std::size_t k = 0; k < lists.size(); ++k) {
      expected.insert(expected.end(), lists[k].begin(), lists[k].end());
      std::vector<Span> copy = lists[k];
      if (k % 2 == 0) {
        packed.append(std::move(copy));
        EXPECT_TRUE(copy.empty());
      } else {
        packed.append(copy);
      }
    }
    // Unpacked after what a list already holds.
    const std::vector<Span> before = {{1, 2, Kind::Date, Source::User}};
    std::vector<Span> out = before;
    packed.unpack_into(out);
    std::vector<Span> joined = before;
    joined.insert(joined.end(), expected.begin(), expected.end());
    EXPECT_EQ(out, joined);
    EXPECT_TRUE(packed.unpack(0).empty());
  }
}

}  // namespace
}  // namespace ostrel
