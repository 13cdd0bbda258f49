// Compound files (the container of Office 97-2003 documents): a small file
// system of sectors with a FAT, a directory of named streams and a mini
// stream for small ones. Opened from bytes held in memory; streams are
// found by a linear search over the directory.
//
// Everything a chain walk may produce is bounded by the file: the FAT holds
// at most one entry per whole sector of the file, the mini FAT at most one
// per mini sector of the mini stream, and every walk stops at the first
// sector it meets again, so declared sizes of up to 2^64 only end the chain
// concerned. A stream whose chain loops or ends before its declared size is
// damaged, and reading it fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ostrel {

inline constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

struct DirEntry {
  std::string name;
  uint8_t entry_type = 0;  // 1 storage, 2 stream, 5 root storage
  uint32_t start = 0;
  uint64_t size = 0;
};

struct CompoundFile {
  std::string_view bytes;  // the caller keeps the file alive
  uint32_t sector_size = 0;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> mini_fat;
  std::string mini_stream;
  uint32_t mini_cutoff = 0;
  std::vector<DirEntry> directory;
};

Result<CompoundFile> open_compound_file(std::string_view bytes);
Result<std::string> read_stream(const CompoundFile& file, std::string_view name);
bool has_stream(const CompoundFile& file, std::string_view name);

Error missing_stream_error(std::string_view name);

// Whole sectors after the header: the most entries a FAT can usefully hold.
uint64_t file_sector_count(std::size_t file_size, uint32_t sector_size);

}  // namespace ostrel
