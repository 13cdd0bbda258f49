#include "models/tensor_space.h"

#include <sys/mman.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

namespace ostrel {
namespace {

// Blocks in the range are whole pages, so that a free block's pages can be
// given back exactly.
constexpr std::size_t kPage = 4096;
// Smaller blocks (shapes, scalars, the small tensors of the last layers)
// come from the process's allocator: one of them kept across runs would
// split the range where large tensors come and go.
constexpr std::size_t kSmallBlock = std::size_t{256} << 10;

// Huge pages for the range where the system has them: a detection first
// writes about 200 MB of it, one fault per 2 MiB instead of one per page
// (on some virtual machines a 4 KiB fault costs tens of microseconds, over
// a second for that first page). Only a hint; a range refused stays as it
// is.
void prefer_huge_pages(void* at, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  if (bytes > 0) madvise(at, bytes, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

void* heap_block(std::size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, TensorSpace::kAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return p;
}

}  // namespace

TensorSpace::TensorSpace(std::size_t bytes) {
  bytes = bytes / kPage * kPage;
  if (bytes == 0) return;
  // Addresses only. Where the system counts every writable private page
  // against a commit limit (vm.overcommit_memory=2) it ignores
  // MAP_NORESERVE, and a writable range would be charged whole in every
  // process that binds the runtime; pages without access are charged
  // nothing, so the range is opened up only as far as blocks reach.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<char*>(p);
  size_ = bytes;
  prefer_huge_pages(base_, size_);
}

// Blocks still handed out are unmapped with the range: their holders must
// have given them back first. The process's own space is never destroyed.
TensorSpace::~TensorSpace() {
  if (base_) munmap(base_, size_);
}

void* TensorSpace::allocate(std::size_t bytes) {
  if (bytes < kSmallBlock || !base_ || bytes > size_) return heap_block(bytes);
  const std::size_t need = (bytes + kPage - 1) / kPage * kPage;
  std::lock_guard<std::mutex> guard(lock_);
  // Best fit among the free blocks, the lowest of equal ones.
  auto best = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second >= need && (best == free_.end() || it->second < best->second)) best = it;
  }
  // No free block ends at the top: release lowers the top instead.
  const std::size_t at = best != free_.end() ? best->first : top_;
  if (best == free_.end()) {
    if (need > size_ - at) return heap_block(bytes);  // the range is full: the rest from the heap
    // Pages up to touched_ are open already; beyond it they are opened
    // here, and where the system refuses (its commit limit reached) the
    // block comes from the heap, which fails the same way or finds room.
    if (at + need > touched_ &&
        mprotect(base_ + touched_, at + need - touched_, PROT_READ | PROT_WRITE) != 0) {
      return heap_block(bytes);
    }
  }
  // The only step that allocates comes first, so that a failure leaves
  // the books as they were. The caller may be the runtime, through a C
  // callback: nothing may throw from here.
  try {
    used_.emplace(at, need);
  } catch (...) {
    if (best == free_.end() && at + need > touched_) touched_ = at + need;  // opened above
    return nullptr;
  }
  if (best != free_.end()) {
    // What is left of the hole keeps its map node under a new offset.
    const std::size_t left = best->second - need;
    auto node = free_.extract(best);
    if (left > 0) {
      node.key() = at + need;
      node.mapped() = left;
      free_.insert(std::move(node));
    }
  } else {
    top_ = at + need;
    if (top_ > touched_) touched_ = top_;
  }
  in_use_ += need;
  return base_ + at;
}

void TensorSpace::release(void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block);
  if (!base_ || p < base_ || p >= base_ + size_) {
    std::free(block);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto found = used_.find(static_cast<std::size_t>(p - base_));
  if (found == used_.end()) return;  // not ours to free: never handed out
  std::size_t at = found->first;
  std::size_t length = found->second;
  used_.erase(found);
  in_use_ -= length;
  // Neighbours merge into an existing node where there is one, so that
  // only a block with no free neighbour needs a new one.
  auto next = free_.lower_bound(at);
  std::optional<decltype(free_)::node_type> reuse;
  if (next != free_.end() && at + length == next->first) {
    length += next->second;
    auto after = std::next(next);
    reuse = free_.extract(next);
    next = after;
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == at) {
      at = before->first;
      length += before->second;
      if (reuse) reuse.reset();
      reuse = free_.extract(before);
    }
  }
  if (at + length == top_) {
    top_ = at;  // the pages above stay resident until give_back
    return;
  }
  if (reuse) {
    reuse->key() = at;
    reuse->mapped() = length;
    free_.insert(std::move(*reuse));
    return;
  }
  // Called from the runtime's C callback: nothing may throw. Without room
  // for its entry the block stays out of the books, its addresses lost
  // until the space goes, which beats failing the free.
  try {
    free_.emplace(at, length);
  } catch (...) {
  }
}

std::size_t TensorSpace::give_back() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!base_) return 0;
  std::size_t released = 0;
  for (const auto& [at, length] : free_) {
    if (madvise(base_ + at, length, MADV_DONTNEED) == 0) released += length;
  }
  if (touched_ > top_) {
    // Mapped anew without access, the pages above the top go back and stop
    // counting against the commit limit; allocate opens them again.
    void* closed = mmap(base_ + top_, touched_ - top_, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (closed != MAP_FAILED) {
      prefer_huge_pages(base_ + top_, touched_ - top_);  // a new mapping: the hint again
      released += touched_ - top_;
      touched_ = top_;
    } else if (madvise(base_ + top_, touched_ - top_, MADV_DONTNEED) == 0) {
      released += touched_ - top_;  // still open, so touched_ stays
    }
  }
  return released;
}

std::size_t TensorSpace::in_use() const {
  std::lock_guard<std::mutex> guard(lock_);
  return in_use_;
}

std::size_t TensorSpace::touched() const {
  std::lock_guard<std::mutex> guard(lock_);
  return touched_;
}

}  // namespace ostrel
