// The resolution's compact per-character tables against plain arrays.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "resolve/owner_table.h"
#include "resolve/span_coverage.h"

namespace ostrel {
namespace {

// Random fills, also over other owners (which resolution never does, but
// the table must not lose track of), pages left alone, renumbering.
TEST(OwnerTable, MatchesAPlainTable) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 1 + rng() % 200;
    OwnerTable table(size);
    std::vector<int32_t> plain(size, OwnerTable::kFree);
    int32_t owners = 0;
    auto renumber = [&] {
      std::vector<int32_t> new_index(owners);
      for (int32_t k = 0; k < owners; ++k) new_index[k] = owners - 1 - k;
      table.renumber(new_index);
      for (int32_t& o : plain) {
        if (o != OwnerTable::kFree) o = new_index[o];
      }
    };
    for (int step = 0; step < 30; ++step) {
      const std::size_t a = rng() % size;
      // Short spans as well, so that pages are shared by two and by more.
      const std::size_t b = std::min(size, a + 1 + rng() % (round % 3 == 0 ? 6 : 40));
      // Mostly a new owner; now and then an earlier one grows or takes over.
      const int32_t owner = owners == 0 || rng() % 3 != 0 ? owners++ : rng() % owners;
      table.fill(a, b, owner);
      std::fill(plain.begin() + a, plain.begin() + b, owner);
      // Resolution fills again after renumbering.
      if (step == 15 && round % 4 == 1) renumber();
    }
    if (round % 2 == 0 && owners > 0) renumber();
    ASSERT_EQ(table.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(table[i], plain[i]) << "round " << round << " position " << i;
      EXPECT_EQ(table.is_free(i), plain[i] == OwnerTable::kFree);
    }
  }
}

// Spans added and removed at random, up to many deep at one character,
// and every range and class mask asked.
TEST(SpanCoverage, MatchesPlainCounts) {
  const Kind kinds[] = {Kind::Phone, Kind::Person, Kind::Org, Kind::Address, Kind::Money};
  std::mt19937 rng(9);
  for (int round = 0; round < 200; ++round) {
    const std::size_t size = 1 + rng() % 80;
    std::vector<Span> live;
    for (int i = 0; i < 6; ++i) {
      const std::size_t a = rng() % size;
      live.push_back({a, std::min(size, a + 1 + rng() % 30), kinds[rng() % 5], Source::Rule});
    }
    SpanCoverage coverage(size, live);
    for (int step = 0; step < 40; ++step) {
      if (!live.empty() && rng() % 3 == 0) {
        const std::size_t k = rng() % live.size();
        coverage.remove(live[k]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        // Often the same range again, so that counts pass two and three.
        const std::size_t a = rng() % 2 ? 0 : rng() % size;
        const Span s{a, std::min(size, a + 1 + rng() % 30), kinds[rng() % 5], Source::Rule};
        coverage.add(s);
        live.push_back(s);
      }
      std::vector<std::array<int, 3>> plain(size, {0, 0, 0});
      for (const Span& s : live) {
        for (std::size_t i = s.start; i < s.end; ++i) ++plain[i][SpanCoverage::class_of(s.kind)];
      }
      for (uint8_t mask = 1; mask <= SpanCoverage::kAnyKind; ++mask) {
        for (std::size_t a = 0; a < size; a += 1 + rng() % 5) {
          const std::size_t b = std::min(size + 2, a + rng() % 12);
          bool expected = false;
          for (std::size_t i = a; i < b && i < size; ++i) {
            for (int k = 0; k < 3; ++k) expected |= (mask & (1 << k)) && plain[i][k] > 0;
          }
          ASSERT_EQ(coverage.any(a, b, mask), expected)
              << "round " << round << " step " << step << " [" << a << ", " << b << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
