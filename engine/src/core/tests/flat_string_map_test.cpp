#include "core/flat_string_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace ostrel {
namespace {

// Random keys, many of them alike and some longer than a block of keys,
// against a standard map: every entry keeps its number, key and value
// through the growing of the table, and copies stand on their own.
TEST(FlatStringMap, AgreesWithAStandardMapWhileGrowing) {
  std::mt19937 rng(7);
  FlatStringMap map;
  std::unordered_map<std::string, uint32_t> want;  // key -> entry number
  std::vector<std::string> keys;
  for (int i = 0; i < 60000; ++i) {
    std::string key;
    switch (rng() % 4) {
      case 0:
        key = std::to_string(rng() % 50000) + "元";
        break;
      case 1:
        key = std::string(rng() % 3, 'x');  // the empty key too
        break;
      case 2:
        // Now and then a key longer than a block of keys.
        key = std::string(rng() % 16 == 0 ? 70000 + rng() % 3 : 1 + rng() % 40,
                          static_cast<char>('a' + rng() % 3));
        break;
      default:
        key = "（" + std::to_string(rng() % 1000) + "）";
    }
    const uint32_t value = rng();
    const auto [entry, added] = map.try_insert(key, value);
    const auto [it, fresh] = want.try_emplace(key, static_cast<uint32_t>(keys.size()));
    ASSERT_EQ(added, fresh) << key.substr(0, 20);
    ASSERT_EQ(entry, it->second);
    if (added) {
      keys.push_back(key);
      ASSERT_EQ(map.value(entry), value);
    }
    if (rng() % 5 == 0) map.set_value(entry, entry);
  }
  ASSERT_EQ(map.size(), keys.size());
  const FlatStringMap copy = map;
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("1元"), FlatStringMap::kNone);
  for (uint32_t e = 0; e < keys.size(); ++e) {
    ASSERT_EQ(copy.key(e), keys[e]);
    ASSERT_EQ(copy.find(keys[e]), e);
  }
  EXPECT_EQ(copy.find("no such key"), FlatStringMap::kNone);
  EXPECT_EQ(map.try_insert("1元", 3), std::make_pair(uint32_t{0}, true));
  EXPECT_EQ(map.find("1元"), 0u);
}

}  // namespace
}  // namespace ostrel
