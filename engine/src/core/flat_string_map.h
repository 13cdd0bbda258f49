// Hash tables for tables that only grow, such as the partial masks of a
// document that may hand out tens of thousands of them. Entries keep their
// numbers for the life of a table, and nothing stored ever moves: a table
// grows without copying its keys or entries over again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The open-addressing part: entry numbers by hash. What an entry's key is
// stays with the owner, which says whether entry `e` holds the key looked
// for; the slots keep half of each hash, so a miss rarely asks.
class HashSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint64_t hash(std::string_view key);

  // The entry whose key `same(e)` recognises among those of hash `h`, or
  // kNone; `slot` is set to where a new entry of that key goes.
  template <typename Same>
  uint32_t find(uint64_t h, Same&& same, std::size_t& slot) const {
    slot = 0;
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    const uint64_t tag = h >> 32;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
      const uint64_t word = slots_[i];
      if (word == 0) {
        slot = i;
        return kNone;
      }
      const auto entry = static_cast<uint32_t>(word) - 1;
      if ((word >> 32) == tag && same(entry)) return entry;
    }
  }
  // Adds entry number size() of hash `h` at the `slot` that find() gave
  // for it, and returns its number.
  uint32_t add(uint64_t h, std::size_t slot);

  // Once the table is far larger than the cache, a lookup waits for
  // memory: asking for a key's slot early lets that wait overlap other
  // work, or another table's wait.
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(h)]);
  }

  std::size_t size() const { return tags_.size(); }
  void clear();

 private:
  // The slot where a key of hash `h` starts looking: the top bits of the
  // hash, which the slot keeps.
  std::size_t home(uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
  void place(uint64_t word);
  void grow();

  // Per slot: the high half of the key's hash, then its entry number plus
  // one; 0 is an empty slot.
  std::vector<uint64_t> slots_;
  // Per entry: the high half of its key's hash, which is all that growing
  // reads.
  std::vector<uint32_t> tags_;
  // 64 minus the number of bits of a slot number.
  unsigned shift_ = 64;
};

// A map from strings to 32-bit values: keys live in a few large buffers
// and entries in a few large arrays, so an entry costs no allocation of
// its own.
class FlatStringMap {
 public:
  static constexpr uint32_t kNone = HashSlots::kNone;

  // The entry number of `key`, or kNone.
  uint32_t find(std::string_view key) const;
  // The entry number of `key`, and whether it was added now with `value`
  // (an entry already there keeps its value).
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value) {
    return try_insert(key, value, hash(key));
  }

  // A key's hash, for the two calls below (see HashSlots::prefetch).
  static uint64_t hash(std::string_view key) { return HashSlots::hash(key); }
  void prefetch(uint64_t h) const { slots_.prefetch(h); }
  std::pair<uint32_t, bool> try_insert(std::string_view key, uint32_t value, uint64_t h);

  std::string_view key(uint32_t entry) const {
    const Entry& e = at(entry);
    return std::string_view(key_blocks_[e.block]).substr(e.offset, e.length);
  }
  uint32_t value(uint32_t entry) const { return at(entry).value; }
  void set_value(uint32_t entry, uint32_t value) { at(entry).value = value; }

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return size() == 0; }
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

  HashSlots slots_;
  // Keys, in blocks filled up to their reserved size and then left alone;
  // a key longer than a block gets a block of its own.
  std::vector<std::string> key_blocks_;
  std::vector<std::vector<Entry>> entry_blocks_;
};

}  // namespace ostrel
