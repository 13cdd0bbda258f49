#include "resolve/owner_table.h"

#include <algorithm>

namespace ostrel {

OwnerTable::OwnerTable(std::size_t chars)
    : size_(chars), pages_((chars + kPage - 1) / kPage, kAllFree << kTagShift) {}

void OwnerTable::fill(std::size_t start, std::size_t end, int32_t owner) {
  for (std::size_t at = start; at < end;) {
    const std::size_t page = at / kPage;
    const std::size_t to = std::min(end, (page + 1) * kPage);
    fill_in_page(page, at % kPage, to - page * kPage, owner);
    at = to;
  }
}

void OwnerTable::fill_in_page(std::size_t page, std::size_t from, std::size_t to, int32_t owner) {
  uint64_t& word = pages_[page];
  const auto bits = static_cast<uint16_t>(((uint32_t{1} << (to - from)) - 1) << from);
  switch (word >> kTagShift) {
    case kAllFree:
      word = one_owner(owner, bits);
      return;
    case kOneOwner: {
      const auto current = static_cast<int32_t>(word >> kOwnerShift);
      const auto mask = static_cast<uint16_t>(word);
      if (current == owner) {
        word = one_owner(owner, static_cast<uint16_t>(mask | bits));
        return;
      }
      if ((mask & ~bits & 0xFFFF) == 0) {
        word = one_owner(owner, bits);
        return;
      }
      int32_t* e = make_full(word);
      std::fill(e + from, e + to, owner);
      return;
    }
    default:
      std::fill(entries(word) + from, entries(word) + to, owner);
  }
}

int32_t* OwnerTable::make_full(uint64_t& word) {
  if (blocks_ % kChunkBlocks == 0) {
    // Not cleared: make_full writes every entry of a block it hands out.
    chunks_.push_back(std::make_unique_for_overwrite<int32_t[]>(kChunkBlocks * kPage));
  }
  const uint32_t block = blocks_++;
  int32_t* e = chunks_[block / kChunkBlocks].get() + (block % kChunkBlocks) * kPage;
  const bool one = (word >> kTagShift) == kOneOwner;
  const auto owner = static_cast<int32_t>(word >> kOwnerShift);
  for (std::size_t k = 0; k < kPage; ++k) e[k] = one && ((word >> k) & 1) ? owner : kFree;
  word = (kFull << kTagShift) | block;
  return e;
}

void OwnerTable::renumber(const std::vector<int32_t>& new_index) {
  for (uint64_t& word : pages_) {
    switch (word >> kTagShift) {
      case kAllFree:
        break;
      case kOneOwner: {
        const auto owner = static_cast<std::size_t>(static_cast<uint32_t>(word >> kOwnerShift));
        word = one_owner(new_index[owner], static_cast<uint16_t>(word));
        break;
      }
      default:
        for (std::size_t k = 0; k < kPage; ++k) {
          int32_t& e = entries(word)[k];
          if (e != kFree) e = new_index[static_cast<std::size_t>(e)];
        }
    }
  }
}

}  // namespace ostrel
