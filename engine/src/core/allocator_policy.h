// How the process's allocator treats large blocks. By default glibc maps
// every block above a small threshold on its own and unmaps it on free, and
// it gives the top of the heap back whenever a call frees more than about
// twice its largest block. A document load that builds tens of megabytes
// then pays the kernel's page faults for all of them again on the next
// call, and a four times larger input costs far more than four times the
// time. Keeping large blocks in the heap makes the cost follow the input.
// The command-line tools and the benchmarks set it.
#pragma once

#include <cstddef>
#include <vector>

namespace ostrel {

// Blocks up to this size come from the heap, and freed memory at the top
// of the heap stays up to this size.
inline constexpr std::size_t kHeapBlockLimit = std::size_t{256} << 20;

// The server does not set it: its requests run on pool threads, whose
// arenas map blocks above 64 MiB on their own anyway, and blocks kept in
// those arenas raised the peak of a 50 MB mask from 6.2 to 8.4 times the
// body (and it held 236 MB after). It trims after large requests instead
// (see BlockingPool), and sets the opposite policy below; a large Office
// file then pays its page faults on every request (about one and a half
// times the CPU of a .doc of 4 million characters, bench/mask_file_scaling.sh),
// which is why the readers size their large lists ahead and keep few copies.
//
// Sets the policy once, at start-up, before other threads allocate. Returns
// false where the allocator does not take the settings (not glibc); the
// process then runs with its allocator's defaults.
bool keep_large_blocks_in_heap();

// Blocks above this size are mapped on their own and unmapped on free, and
// free memory above it at the top of a heap goes back at once.
inline constexpr std::size_t kMappedBlockLimit = std::size_t{4} << 20;

// The server's policy. By default glibc raises both thresholds as large
// blocks are freed, up to 32 MiB for a block and 64 MiB of free heap top,
// so a large request's heaps keep tens of megabytes of freed lists
// resident while later steps map new ones: on a 50 MB upload that was up
// to 1.4 times the file in the later steps of resolution. Fixed thresholds
// give every large list's memory back when it is freed. Same calling rules as
// keep_large_blocks_in_heap; of the two, the later call holds.
bool give_large_blocks_back();

// Gives the whole pages inside [begin, end) of a block the caller holds
// back to the system, for a large list read once from front to back: its
// resident size then shrinks as it is read, not only when it is freed. The
// bytes there read as zero afterwards; the block is still freed as usual.
// Under keep_large_blocks_in_heap the pages stay (the bytes are left as
// they were), as the heap would only fault them in again.
void release_pages(const void* begin, const void* end);

// Has the system fill in, with one call, the pages of a block the caller
// has just allocated and is about to write whole. Written afresh, a block
// of tens of megabytes otherwise takes a page fault every 4 KiB, and on
// some virtual machines each costs tens of microseconds: a 26 MB page image
// took 135–225 ms of CPU to fault in, against 30–40 ms so. Only blocks the
// allocator maps on their own are filled: at least kMappedBlockLimit under
// give_large_blocks_back (a block in a heap shares its pages with others,
// and a heap's freed pages are mostly resident already). Elsewhere, and
// where the system cannot, nothing changes. The bytes are zero either way.
void fault_in_large_block(const void* data, std::size_t bytes);

// Has the system fill in, with one call, the whole pages of [begin, end),
// part of a block the caller holds and is about to write, whatever the
// policy: a list that grows by steps of known size (a document's
// characters, page by page) then takes one call a step rather than a fault
// every 4 KiB, without filling in room it may never use. The bytes are left
// as they were; where the system cannot, nothing changes.
void fill_in_pages(const void* begin, const void* end);

// Asks the system to back the whole 2 MiB stretches of [begin, end), part
// of a large block the caller holds and will fill, with huge pages where it
// offers them on request: a list of tens of megabytes then takes a fault
// every 2 MiB rather than every 4 KiB (on virtual machines that pay tens of
// microseconds a fault, most of the cost of writing it). The block's
// memory may round up to the huge pages it touches. Only stretches of
// kMappedBlockLimit and more, which a server maps on their own; where the
// system cannot, nothing changes.
void prefer_huge_pages(const void* begin, const void* end);

// `list`, empty, resized to `n` value-initialised elements in a block of
// its own made ready by fault_in_large_block before the first write.
template <typename T>
void resize_large_list(std::vector<T>& list, std::size_t n) {
  if (list.empty() && list.capacity() < n) {
    list.reserve(n);
    fault_in_large_block(list.data(), list.capacity() * sizeof(T));
  }
  list.resize(n);
}

// glibc keeps what a large step freed in its heaps, fragmented between
// small blocks still in use, and those pages stay resident until the heap
// top is reached; this gives the whole free pages back to the system. It
// walks every heap, so it is called only after large steps. Under
// keep_large_blocks_in_heap it does nothing: that process keeps freed
// memory for the next large call, which would otherwise fault every page in
// again (about a seventh of the time of an 8 MB detection).
void give_back_freed_memory();

}  // namespace ostrel
