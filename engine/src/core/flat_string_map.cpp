#include "core/flat_string_map.h"

#include <algorithm>
#include <functional>

namespace ostrel {

uint64_t HashSlots::hash(std::string_view key) {
  return std::hash<std::string_view>{}(key) * 0x9E3779B97F4A7C15ull;
}

uint32_t HashSlots::add(uint64_t h, std::size_t slot) {
  const auto entry = static_cast<uint32_t>(tags_.size());
  tags_.push_back(static_cast<uint32_t>(h >> 32));
  // Filled to at most half, so probe runs stay short.
  if (2 * tags_.size() > slots_.size()) {
    grow();  // places the new entry too
  } else {
    slots_[slot] = (h >> 32 << 32) | (uint64_t{entry} + 1);
  }
  return entry;
}

// Puts a slot word into the first free slot from its home; its key is
// known to be absent.
void HashSlots::place(uint64_t word) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(word);
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = word;
}

// Doubles the slots and places every entry again from its kept hash. The
// slots written are far apart once the table no longer fits in the cache,
// so each is asked for a few entries ahead.
void HashSlots::grow() {
  slots_.assign(slots_.empty() ? std::size_t{64} : slots_.size() * 2, 0);
  shift_ = slots_.size() == 64 ? 64 - 6 : shift_ - 1;
  constexpr std::size_t kAhead = 16;
  const std::size_t n = tags_.size();
  for (std::size_t e = 0; e < n; ++e) {
    if (e + kAhead < n) prefetch(uint64_t{tags_[e + kAhead]} << 32);
    place((uint64_t{tags_[e]} << 32) | (e + 1));
  }
}

void HashSlots::clear() {
  slots_.clear();
  tags_.clear();
  shift_ = 64;
}

uint32_t FlatStringMap::find(std::string_view key) const {
  std::size_t slot = 0;
  return slots_.find(hash(key), [&](uint32_t e) { return this->key(e) == key; }, slot);
}

std::pair<uint32_t, bool> FlatStringMap::try_insert(std::string_view key, uint32_t value,
                                                    uint64_t h) {
  std::size_t slot = 0;
  const uint32_t found = slots_.find(h, [&](uint32_t e) { return this->key(e) == key; }, slot);
  if (found != kNone) return {found, false};
  if (key_blocks_.empty() || key_blocks_.back().size() + key.size() > kKeyBlock) {
    key_blocks_.emplace_back().reserve(std::max(kKeyBlock, key.size()));
  }
  std::string& keys = key_blocks_.back();
  if ((size() & (kEntryBlock - 1)) == 0) entry_blocks_.emplace_back().reserve(kEntryBlock);
  entry_blocks_.back().push_back(Entry{static_cast<uint32_t>(key_blocks_.size() - 1),
                                       static_cast<uint32_t>(keys.size()),
                                       static_cast<uint32_t>(key.size()), value});
  keys.append(key);
  return {slots_.add(h, slot), true};
}

void FlatStringMap::clear() {
  slots_.clear();
  key_blocks_.clear();
  entry_blocks_.clear();
}

}  // namespace ostrel
