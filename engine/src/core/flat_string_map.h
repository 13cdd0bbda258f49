// A map from strings to 32-bit values for tables that only grow: keys live
// in one buffer and entries in one array, so an entry costs no allocation
// of its own, and a lookup that misses reads one slot of an open-addressing
// table. Entries keep their numbers for the life of the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

class FlatStringMap {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The entry number of `key`, or kNone.
  uint32_t find(std::string_view key) const;
  // The entry number of `key`, and whether it was added now with `value`
  // (an entry already there keeps its value).
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value);

  std::string_view key(uint32_t entry) const {
    const Entry& e = entries_[entry];
    return std::string_view(keys_).substr(e.offset, e.length);
  }
  uint32_t value(uint32_t entry) const { return entries_[entry].value; }
  void set_value(uint32_t entry, uint32_t value) { entries_[entry].value = value; }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();

 private:
  struct Entry {
    uint64_t hash = 0;
    std::size_t offset = 0;
    uint32_t length = 0;
    uint32_t value = 0;
  };
  static uint64_t hash(std::string_view key);
  // The slot holding `key`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view key, uint64_t h) const;
  void place(uint32_t entry);
  void grow();

  std::string keys_;
  std::vector<Entry> entries_;
  // Per slot: the high half of the key's hash, then its entry number plus
  // one; 0 is an empty slot.
  std::vector<uint64_t> slots_;
};

}  // namespace ostrel
