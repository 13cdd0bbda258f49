#include "formats/compound_file.h"

#include <algorithm>
#include <limits>

#include "formats/little_endian.h"
#include "text/codecs.h"

namespace ostrel {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kMaxDifatSectors = 10'000;
constexpr uint32_t kMiniSectorSize = 64;
constexpr std::size_t kDirEntrySize = 128;
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Sector n lies at (n + 1) × size; offsets in 64 bits so that no sector
// number can wrap.
bool sector_inside(std::string_view bytes, uint32_t sector_size, uint32_t sector) {
  const uint64_t begin = (static_cast<uint64_t>(sector) + 1) * sector_size;
  return begin + sector_size <= bytes.size();
}
std::string_view sector_bytes(std::string_view bytes, uint32_t sector_size, uint32_t sector) {
  return bytes.substr((static_cast<std::size_t>(sector) + 1) * sector_size, sector_size);
}

// Calls `take` with each sector of the chain from `start`. The walk stops at
// a sector outside the file, at a number outside the FAT, at the end mark,
// at a sector it has met before (a loop, which `looped` then tells), or
// once `take` returns false.
template <typename Take>
void for_each_chain_sector(std::string_view bytes, uint32_t sector_size,
                           const std::vector<uint32_t>& fat, uint32_t start, Take take,
                           bool* looped = nullptr) {
  if (start >= kEndOfChain || sector_size == 0) return;
  std::vector<bool> seen(fat.size(), false);
  uint32_t sector = start;
  for (;;) {
    if (!sector_inside(bytes, sector_size, sector)) break;
    if (!take(sector) || sector >= fat.size()) break;
    seen[sector] = true;
    sector = fat[sector];
    if (sector >= kEndOfChain) break;
    if (sector < seen.size() && seen[sector]) {
      if (looped != nullptr) *looped = true;
      break;
    }
  }
}

// The bytes of a chain, cut to `limit`, and whether the chain ran into
// itself.
struct ChainBytes {
  std::string bytes;
  bool looped = false;
};

ChainBytes walk_chain(std::string_view bytes, uint32_t sector_size,
                      const std::vector<uint32_t>& fat, uint32_t start, uint64_t limit) {
  // Counted first, so the bytes are copied once into room of their size.
  ChainBytes out;
  uint64_t length = 0;
  for_each_chain_sector(
      bytes, sector_size, fat, start,
      [&](uint32_t) {
        length += sector_size;
        return length < limit;
      },
      &out.looped);
  out.bytes.reserve(static_cast<std::size_t>(std::min(length, limit)));
  // Only the part of the last sector within `limit`: a whole one would
  // pass the room reserved and copy the stream once more.
  for_each_chain_sector(bytes, sector_size, fat, start, [&](uint32_t sector) {
    const uint64_t room = limit - out.bytes.size();
    out.bytes.append(
        sector_bytes(bytes, sector_size, sector)
            .substr(0, static_cast<std::size_t>(std::min<uint64_t>(room, sector_size))));
    return out.bytes.size() < limit;
  });
  return out;
}

// The header's 109 FAT sector numbers, then those of the DIFAT chain. Only
// numbers of sectors inside the file are kept (the others would be skipped
// anyway), and the walk stops once it names as many FAT sectors as the
// file's sectors need: a looping chain of 64 KiB sectors would otherwise
// list 163 million numbers.
std::vector<uint32_t> difat_list(std::string_view bytes, uint32_t sector_size,
                                 uint64_t file_sectors) {
  const uint64_t per_fat_sector = sector_size / 4;
  const uint64_t wanted = (file_sectors + per_fat_sector - 1) / per_fat_sector;
  std::vector<uint32_t> list;
  auto take = [&](uint32_t n) {
    if (n < kEndOfChain && sector_inside(bytes, sector_size, n)) list.push_back(n);
  };
  for (uint32_t i = 0; i < kHeaderDifatEntries && list.size() < wanted; ++i)
    take(u32_at(bytes, 76 + 4 * i));
  uint32_t next = u32_at(bytes, 68);
  const uint64_t max_sectors = std::min<uint64_t>(kMaxDifatSectors, file_sectors);
  for (uint64_t walked = 0; walked < max_sectors && list.size() < wanted; ++walked) {
    if (next >= kEndOfChain || !sector_inside(bytes, sector_size, next)) break;
    const std::string_view s = sector_bytes(bytes, sector_size, next);
    for (uint32_t i = 0; i + 1 < sector_size / 4 && list.size() < wanted; ++i)
      take(u32_at(s, 4 * i));
    next = u32_at(s, sector_size - 4);
  }
  return list;
}

DirEntry read_dir_entry(std::string_view e, uint32_t sector_size) {
  DirEntry d;
  const std::size_t name_len = std::min<std::size_t>(u16_at(e, 64), 64);
  if (name_len >= 2) d.name = decode_utf16_lossy(collect_u16_units_le(e.substr(0, name_len - 2)));
  d.entry_type = static_cast<uint8_t>(e[66]);
  d.start = u32_at(e, 116);
  d.size = u32_at(e, 120);
  if (sector_size != 512) d.size |= static_cast<uint64_t>(u32_at(e, 124)) << 32;
  return d;
}

ChainBytes read_mini_chain(const CompoundFile& file, uint32_t start, uint64_t size) {
  ChainBytes out;
  if (start >= kEndOfChain) return out;
  out.bytes.reserve(static_cast<std::size_t>(std::min<uint64_t>(size, file.mini_stream.size())));
  std::vector<bool> seen(file.mini_fat.size(), false);
  uint32_t sector = start;
  while (out.bytes.size() < size) {
    const uint64_t begin = static_cast<uint64_t>(sector) * kMiniSectorSize;
    if (begin + kMiniSectorSize > file.mini_stream.size()) break;
    out.bytes.append(file.mini_stream, static_cast<std::size_t>(begin), kMiniSectorSize);
    if (sector >= file.mini_fat.size()) break;
    seen[sector] = true;
    sector = file.mini_fat[sector];
    if (sector >= kEndOfChain) break;
    if (sector < seen.size() && seen[sector]) {
      out.looped = true;
      break;
    }
  }
  if (out.bytes.size() > size) out.bytes.resize(static_cast<std::size_t>(size));
  return out;
}

Error damaged_stream_error(std::string_view name) {
  return error_from_message("文件已损坏：" + std::string(name) + " 不完整");
}

}  // namespace

uint64_t file_sector_count(std::size_t file_size, uint32_t sector_size) {
  if (sector_size == 0 || file_size / sector_size == 0) return 0;
  return file_size / sector_size - 1;
}

Error missing_stream_error(std::string_view name) {
  return error_from_message("文件里缺少 " + std::string(name));
}

Result<CompoundFile> open_compound_file(std::string_view bytes) {
  if (bytes.size() < 512 || !bytes.starts_with(kCompoundFileSignature)) {
    return error_from_message("不是 Office 97-2003 文件");
  }
  const uint16_t shift = u16_at(bytes, 30);
  if (shift < 7 || shift > 16) return error_from_message("文件头已损坏");
  CompoundFile file;
  file.bytes = bytes;
  file.sector_size = uint32_t{1} << shift;
  file.mini_cutoff = u32_at(bytes, 56);
  const uint64_t file_sectors = file_sector_count(bytes.size(), file.sector_size);

  for (uint32_t fat_sector : difat_list(bytes, file.sector_size, file_sectors)) {
    const std::string_view s = sector_bytes(bytes, file.sector_size, fat_sector);
    for (uint32_t i = 0; i < file.sector_size / 4 && file.fat.size() < file_sectors; ++i) {
      file.fat.push_back(u32_at(s, 4 * i));
    }
  }

  const ChainBytes dir_chain =
      walk_chain(bytes, file.sector_size, file.fat, u32_at(bytes, 48), kNoLimit);
  if (dir_chain.looped) return error_from_message("文件目录已损坏");
  const std::string& dir = dir_chain.bytes;
  for (std::size_t at = 0; at + kDirEntrySize <= dir.size(); at += kDirEntrySize) {
    file.directory.push_back(
        read_dir_entry(std::string_view(dir).substr(at, kDirEntrySize), file.sector_size));
  }
  const auto root = std::find_if(file.directory.begin(), file.directory.end(),
                                 [](const DirEntry& d) { return d.entry_type == 5; });
  if (root == file.directory.end()) return error_from_message("文件目录已损坏");

  ChainBytes mini = walk_chain(bytes, file.sector_size, file.fat, root->start, root->size);
  if (mini.looped) return damaged_stream_error("小扇区流");
  file.mini_stream = std::move(mini.bytes);
  const uint32_t first_mini_fat = u32_at(bytes, 60);
  if (first_mini_fat < kEndOfChain) {
    const ChainBytes chain =
        walk_chain(bytes, file.sector_size, file.fat, first_mini_fat, kNoLimit);
    if (chain.looped) return damaged_stream_error("小扇区表");
    const std::string& table = chain.bytes;
    const std::size_t entries =
        std::min(table.size() / 4, file.mini_stream.size() / kMiniSectorSize);
    file.mini_fat.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) file.mini_fat[i] = u32_at(table, 4 * i);
  }
  return file;
}

namespace {
const DirEntry* find_stream(const CompoundFile& file, std::string_view name) {
  for (const DirEntry& d : file.directory) {
    if (d.entry_type == 2 && d.name == name) return &d;
  }
  return nullptr;
}
}  // namespace

bool has_stream(const CompoundFile& file, std::string_view name) {
  return find_stream(file, name) != nullptr;
}

Result<std::string> read_stream(const CompoundFile& file, std::string_view name) {
  const DirEntry* d = find_stream(file, name);
  if (!d) return missing_stream_error(name);
  ChainBytes chain = d->size < file.mini_cutoff
                         ? read_mini_chain(file, d->start, d->size)
                         : walk_chain(file.bytes, file.sector_size, file.fat, d->start, d->size);
  // A chain that loops or ends before the stream does holds other
  // streams' bytes or none: what it gives is not the stream.
  if (chain.looped || chain.bytes.size() < d->size) return damaged_stream_error(name);
  return std::move(chain.bytes);
}

}  // namespace ostrel
