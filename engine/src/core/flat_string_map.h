// A map from strings to 32-bit values for tables that only grow: keys live
// in a few large buffers and entries in a few large arrays, so an entry
// costs no allocation of its own, and a lookup that misses reads one slot
// of an open-addressing table. Entries keep their numbers for the life of
// the map. Neither the keys nor the entries ever move once stored: a table
// of tens of thousands of entries grows without copying them over again.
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
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value) {
    return try_insert(key, value, hash(key));
  }

  // A key's hash, for the two calls below. Once the table is far larger
  // than the cache, a lookup waits for memory: asking for the key's slot
  // early lets that wait overlap other work, or another table's wait.
  static uint64_t hash(std::string_view key);
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(h)]);
  }
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value, uint64_t h);

  std::string_view key(uint32_t entry) const {
    const Entry& e = at(entry);
    return std::string_view(key_blocks_[e.block]).substr(e.offset, e.length);
  }
  uint32_t value(uint32_t entry) const { return at(entry).value; }
  void set_value(uint32_t entry, uint32_t value) { at(entry).value = value; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  struct Entry {
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t value = 0;
  };
  static constexpr unsigned kEntryBlockBits = 12;
  static constexpr std::size_t kEntryBlock = std::size_t{1} << kEntryBlockBits;
  static constexpr std::size_t kKeyBlock = std::size_t{64} << 10;

  const Entry& at(uint32_t entry) const {
    return entry_blocks_[entry >> kEntryBlockBits][entry & (kEntryBlock - 1)];
  }
  Entry& at(uint32_t entry) {
    return entry_blocks_[entry >> kEntryBlockBits][entry & (kEntryBlock - 1)];
  }
  // The slot where a key of hash `h` starts looking: the top bits of the
  // hash, which the slot keeps, so that growing needs neither the keys nor
  // their hashes.
  std::size_t home(uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  // The slot holding `key`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view key, uint64_t h) const;
  // Stores a new key and entry.
  void add(std::string_view key, uint32_t value);
  void place(uint64_t slot);
  void grow();

  // Keys, in blocks filled up to their reserved size and then left alone;
  // a key longer than a block gets a block of its own.
  std::vector<std::string> key_blocks_;
  std::vector<std::vector<Entry>> entry_blocks_;
  std::size_t size_ = 0;
  // Per slot: the high half of the key's hash, then its entry number plus
  // one; 0 is an empty slot.
  std::vector<uint64_t> slots_;
  // Per entry: the high half of its key's hash, which is all that growing
  // reads.
  std::vector<uint32_t> tags_;
  // 64 minus the number of bits of a slot number.
  unsigned shift_ = 64;
};

}  // namespace ostrel
