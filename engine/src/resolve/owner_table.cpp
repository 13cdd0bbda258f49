#include "resolve/owner_table.h"

#include <algorithm>

namespace ostrel {

namespace {

// Bit k of `mask` to bit 2k.
uint32_t spread(uint16_t mask) {
  uint32_t x = mask;
  x = (x | (x << 8)) & 0x00FF00FFu;
  x = (x | (x << 4)) & 0x0F0F0F0Fu;
  x = (x | (x << 2)) & 0x33333333u;
  x = (x | (x << 1)) & 0x55555555u;
  return x;
}

constexpr uint32_t kLowBits = 0x55555555u;

}  // namespace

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
      if (pairs_ < kMaxPairs) {
        if (pairs_ % kChunkPairs == 0) {
          // Not cleared: both owners of a pair are written before it is
          // read. A page takes a pair at most once, so a short text's
          // first chunk holds one pair per page, not a whole chunk.
          pair_chunks_.push_back(
              std::make_unique_for_overwrite<int32_t[]>(2 * std::min(kChunkPairs, pages_.size())));
        }
        const uint32_t index = pairs_++;
        const uint32_t choice = spread(static_cast<uint16_t>(mask & ~bits)) | 2 * spread(bits);
        word = (kTwoOwners << kTagShift) | (uint64_t{index} << kPairShift) | choice;
        int32_t* p = pair(word);
        p[0] = current;
        p[1] = owner;
        return;
      }
      int32_t* e = make_full(word);
      std::fill(e + from, e + to, owner);
      return;
    }
    case kTwoOwners:
      fill_shared_page(word, from, to, owner, bits);
      return;
    default:
      std::fill(entries(word) + from, entries(word) + to, owner);
  }
}

void OwnerTable::fill_shared_page(uint64_t& word, std::size_t from, std::size_t to, int32_t owner,
                                  uint16_t bits) {
  int32_t* p = pair(word);
  const uint32_t range = spread(bits);
  // What the two owners keep outside [from, to).
  const auto rest = static_cast<uint32_t>(word) & ~(3 * range);
  const uint32_t first_keeps = rest & kLowBits & ~(rest >> 1);
  const uint32_t second_keeps = (rest >> 1) & kLowBits & ~rest;
  uint32_t code = 0;
  if (p[0] == owner) {
    code = 1;
  } else if (p[1] == owner) {
    code = 2;
  } else if (first_keeps == 0) {
    code = 1;
  } else if (second_keeps == 0) {
    code = 2;
  } else {
    int32_t* e = make_full(word);
    std::fill(e + from, e + to, owner);
    return;
  }
  p[code - 1] = owner;
  word = (word & ~uint64_t{0xFFFFFFFF}) | rest | code * range;
}

int32_t* OwnerTable::make_full(uint64_t& word) {
  if (blocks_ % kChunkBlocks == 0) {
    // Not cleared: make_full writes every entry of a block it hands out.
    // A page turns full at most once, so a short text's first chunk holds
    // one block per page.
    chunks_.push_back(
        std::make_unique_for_overwrite<int32_t[]>(std::min(kChunkBlocks, pages_.size()) * kPage));
  }
  const uint32_t block = blocks_++;
  int32_t* e = chunks_[block / kChunkBlocks].get() + (block % kChunkBlocks) * kPage;
  if ((word >> kTagShift) == kTwoOwners) {
    const int32_t* p = pair(word);
    for (std::size_t k = 0; k < kPage; ++k) {
      const auto which = static_cast<unsigned>(word >> (2 * k)) & 3;
      e[k] = which == 0 ? kFree : p[which - 1];
    }
  } else {
    const bool one = (word >> kTagShift) == kOneOwner;
    const auto owner = static_cast<int32_t>(word >> kOwnerShift);
    for (std::size_t k = 0; k < kPage; ++k) e[k] = one && ((word >> k) & 1) ? owner : kFree;
  }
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
      case kTwoOwners: {
        // A place whose owner has lost every character keeps a stale
        // number; only the places in use are renumbered.
        const auto choice = static_cast<uint32_t>(word);
        int32_t* p = pair(word);
        if (choice & kLowBits & ~(choice >> 1)) p[0] = new_index[static_cast<std::size_t>(p[0])];
        if ((choice >> 1) & kLowBits & ~choice) p[1] = new_index[static_cast<std::size_t>(p[1])];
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
