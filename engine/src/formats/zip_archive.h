// The only file that knows libzip: reading an Office package held in memory
// entry by entry under the load limits, and writing one back into memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "document/document.h"

namespace ostrel {

struct ZipContents {
  std::vector<std::string> names;  // raw bytes, as stored
  std::vector<std::string> bytes;  // inflated content, same order
};

// Every entry in archive order. Refuses, before inflating anything, an
// archive that is empty, unreadable, has too many entries, two entries of
// one name, or declares more content than the limit; and refuses an entry
// that inflates past its declared size.
Result<ZipContents> read_zip(std::string_view archive, const LoadLimits& limits);

enum class ZipMethod { Store, Deflate };

struct ZipEntryToWrite {
  std::string name;
  std::string bytes;
};

// What read_zip gives for an archive of `entries`, under the same limits
// and refusals, without the archive: a package made in memory only to be
// read again (a converted 97-2003 file) is neither deflated nor inflated,
// nor held three times over on its way.
Result<ZipContents> contents_of_entries(std::vector<ZipEntryToWrite> entries,
                                        const LoadLimits& limits);

// An entry whose name and bytes the caller keeps alive while writing.
struct ZipEntryRef {
  std::string_view name;
  std::string_view bytes;
};

// An archive of the entries in the given order, names byte for byte (marked
// as UTF-8 when they are valid UTF-8 beyond ASCII), each dated `dated`
// (1980-01-01 00:00:00 unless given), a regular file of mode 0644, no
// archive comment (Deflate at level 6).
Result<std::string> write_zip(const std::vector<ZipEntryToWrite>& entries, ZipMethod method);
// An entry's date and time in MS-DOS form (local wall time, two-second
// steps), for archives handed to people rather than packages.
struct ZipDosTime {
  uint16_t date = 0x0021;  // 1980-01-01
  uint16_t time = 0;
};
Result<std::string> write_zip_refs(const std::vector<ZipEntryRef>& entries, ZipMethod method,
                                   ZipDosTime dated = {});

// What every package the system delivers is written with: Deflate.
Result<std::string> build_zip(const std::vector<ZipEntryToWrite>& entries);

// Makes build_zip store its entries instead, for the fuzz targets only. Each
// deflated entry costs zlib a fresh state of about 400 KB, which under
// AddressSanitizer is a mapping of its own, faulted in, cleared and unmapped:
// many times the reading the targets are there to exercise. The package
// reader takes both methods, so the writing road is checked the same way.
void set_build_zip_method(ZipMethod method);

}  // namespace ostrel
