// The pixel blocks of page pictures made one after another on a thread, as
// a black-out's pages are: the block of a page that is done, handed back,
// becomes the next page's. A fresh block of a page's size is mapped on its
// own and takes a page fault every 4 KiB as it is first written; on some
// virtual machines that costs about 20–35 ms a page at 2 pixels per point,
// more than the page's marks, painting and encoding together, while a
// block in place costs well under a millisecond. One block is kept a
// thread, for as long as the thread runs or until it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// A block of `bytes` bytes, the thread's kept one when it is large enough
// (its bytes then are an earlier page's), else a new one of zeros. For a
// picture that is written whole.
std::vector<uint8_t> page_buffer(std::size_t bytes);

// Keeps `pixels` for the thread's next page_buffer, in place of the block
// it kept before; a block larger than kMostKeptPageBuffer is freed instead.
void keep_page_buffer(std::vector<uint8_t> pixels);
inline constexpr std::size_t kMostKeptPageBuffer = std::size_t{64} << 20;

// Frees the thread's kept block, for a thread that lives on after its
// pages (a pool thread).
void drop_page_buffer();

}  // namespace ostrel
