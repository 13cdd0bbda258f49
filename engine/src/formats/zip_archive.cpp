/*
 * Reads an Office package held in memory through libzip into parallel vectors of entry names and
 * inflated bytes, and writes entries back into an in-memory archive. Reading takes two passes. The
 * first checks the entry count, the declared sizes against the inflated-bytes limit and duplicate
 * names, then charges job memory; the second inflates each entry, refusing any that outgrows its
 * declaration. Writing fills a buffer source that is kept past zip_close and read back; build_zip
 * takes its method from a process-wide atomic.
 */
#include "formats/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

#include "core/job_control.h"
#include "formats/xml_text.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

struct ArchiveCloser {
  // zip_discard closes without writing anything, which fits archives opened read-only.
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

Error zip_error_of(zip_error_t* err) {
  return error_from_zip(zip_error_strerror(err));
}

Error archive_error(zip_t* za) {
  return zip_error_of(zip_get_error(za));
}

ArchivePtr open_in_memory(std::string_view bytes, int flags, zip_error_t* err) {
  // With freep 0 the source neither copies nor frees the bytes, so the caller's buffer must
  // outlive the archive. A source that a failed open did not take is freed here.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, err);
  if (!src) return nullptr;
  zip_t* za = zip_open_from_source(src, flags, err);
  if (!za) zip_source_free(src);
  return ArchivePtr(za);
}

// Reads one entry; more bytes than it declared means the archive lies.
Result<std::string> inflate_entry(zip_t* za, zip_uint64_t index, zip_uint64_t declared) {
  FilePtr file(zip_fopen_index(za, index, 0));
  if (!file) return archive_error(za);
  std::string out;
  // The declared size (within the cap) saves the copies of growing; past
  // 64 MiB it grows with what really arrives, the size being only a promise.
  out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(declared, zip_uint64_t{64} << 20)));
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return zip_error_of(zip_file_get_error(file.get()));
    if (n == 0) break;
    // The check comes before appending, so no more than the declared size is ever held: with 100
    // declared, a first read of 120 bytes is refused before it is copied.
    if (out.size() + static_cast<zip_uint64_t>(n) > declared) return office_open_error();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

Result<ZipContents> read_zip(std::string_view archive, const LoadLimits& limits) {
  // libzip opens zero bytes as an empty archive, which no Office file is.
  if (archive.empty()) return office_open_error();
  zip_error_t err;
  zip_error_init(&err);
  ArchivePtr za = open_in_memory(archive, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  // libzip's reason is dropped, so any archive that will not open gets the same corrupt-file
  // message.
  if (!za) return office_open_error();

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return office_open_error();
  // The count is checked before reserving, so the reservations below are bounded by max_entries.
  if (static_cast<zip_uint64_t>(count) > limits.max_entries) {
    return too_many_entries_error(static_cast<uint64_t>(count), limits);
  }
  ZipContents contents;
  contents.names.reserve(static_cast<std::size_t>(count));
  std::vector<zip_uint64_t> declared(static_cast<std::size_t>(count));
  // Holds views into contents.names, which is complete before they are taken, so no reallocation
  // moves them.
  std::unordered_set<std::string_view> seen;
  zip_uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW gives the stored bytes of each name, with no code page conversion.
    if (zip_stat_index(za.get(), i, ZIP_FL_ENC_RAW, &st) != 0) return archive_error(za.get());
    const char* name = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    // Without a declared size, neither the limit below nor the overrun check in inflate_entry
    // could work.
    if (!name || !(st.valid & ZIP_STAT_SIZE)) return office_open_error();
    contents.names.emplace_back(name);
    declared[i] = st.size;
    // Each entry adds at most max_inflated_bytes + 1, so one entry declaring close to 2^64 bytes
    // cannot wrap the sum back under the limit. With a limit of 100, sizes 60 and 50 reach 110 and
    // are refused.
    total += std::min<zip_uint64_t>(st.size, limits.max_inflated_bytes + 1);
    if (total > limits.max_inflated_bytes) return inflated_too_large_error(limits);
  }
  // A second entry of one name would be the copy that another reader shows
  // and that masking never touched.
  for (const std::string& name : contents.names) {
    if (!seen.insert(name).second) return office_open_error();
  }

  // What the entries will take, counted before a byte is inflated.
  if (auto charged = charge_job_memory(total); !charged) return std::move(charged).error();
  contents.bytes.reserve(contents.names.size());
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    // The stop check runs before entries 0, 64, 128 and so on.
    if (i % 64 == 0) {
      if (auto stop = job_interrupted()) return std::move(*stop);
    }
    auto bytes = inflate_entry(za.get(), i, declared[i]);
    if (!bytes) return std::move(bytes).error();
    contents.bytes.push_back(std::move(*bytes));
  }
  return contents;
}

Result<ZipContents> contents_of_entries(std::vector<ZipEntryToWrite> entries,
                                        const LoadLimits& limits) {
  // An empty list is refused, as an empty archive is in read_zip.
  if (entries.empty()) return office_open_error();
  if (entries.size() > limits.max_entries) {
    return too_many_entries_error(static_cast<uint64_t>(entries.size()), limits);
  }
  uint64_t total = 0;
  std::unordered_set<std::string_view> seen;
  for (const ZipEntryToWrite& entry : entries) {
    // This is the same clamped sum as in read_zip, counted on real sizes. The views in seen point
    // into entries, whose names are not moved until the loop below.
    total += std::min<uint64_t>(entry.bytes.size(), limits.max_inflated_bytes + 1);
    if (total > limits.max_inflated_bytes) return inflated_too_large_error(limits);
    if (!seen.insert(entry.name).second) return office_open_error();
  }
  if (auto charged = charge_job_memory(total); !charged) return std::move(charged).error();
  ZipContents contents;
  contents.names.reserve(entries.size());
  contents.bytes.reserve(entries.size());
  for (ZipEntryToWrite& entry : entries) {
    contents.names.push_back(std::move(entry.name));
    contents.bytes.push_back(std::move(entry.bytes));
  }
  return contents;
}

Result<std::string> write_zip(const std::vector<ZipEntryToWrite>& entries, ZipMethod method) {
  std::vector<ZipEntryRef> refs;
  refs.reserve(entries.size());
  // The refs are views into entries, which outlive the call; the entries get ZipDosTime's default
  // date.
  for (const ZipEntryToWrite& entry : entries) refs.push_back({entry.name, entry.bytes});
  return write_zip_refs(refs, method);
}

Result<std::string> write_zip_refs(const std::vector<ZipEntryRef>& entries, ZipMethod method,
                                   ZipDosTime dated) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!sink) {
    Error e = zip_error_of(&err);
    zip_error_fini(&err);
    return e;
  }
  // The archive frees its source on close; keep it to read the bytes back.
  zip_source_keep(sink);
  // ZIP_TRUNCATE starts from an empty archive rather than reading the empty sink as one.
  zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &err);
  if (!za) {
    Error e = zip_error_of(&err);
    zip_error_fini(&err);
    zip_source_free(sink);
    return e;
  }
  zip_error_fini(&err);
  // S_IFREG | 0644 in the high half, as Unix archivers write it; the time
  // goes in as DOS fields because the mtime call converts through local time.
  constexpr zip_uint32_t kRegularFile0644 = zip_uint32_t{0100644} << 16;
  // Discards the unfinished archive, then drops the reference that zip_source_keep added.
  auto fail = [&](Error e) {
    zip_discard(za);
    zip_source_free(sink);
    return e;
  };
  for (const ZipEntryRef& entry : entries) {
    // The bytes are not copied but read when zip_close writes the archive, so the caller's entries
    // must stay alive until then.
    zip_source_t* data = zip_source_buffer(za, entry.bytes.data(), entry.bytes.size(), 0);
    if (!data) return fail(archive_error(za));
    // A guessed UTF-8 name would go out without the UTF-8 flag, and
    // archivers would list it in their legacy code page.
    const std::string name(entry.name);
    const zip_flags_t encoding = is_valid_utf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
    const zip_int64_t index = zip_file_add(za, name.c_str(), data, encoding);
    if (index < 0) {
      // A source that zip_file_add refused still belongs to the caller.
      zip_source_free(data);
      return fail(archive_error(za));
    }
    const bool stored = method == ZipMethod::Store;
    // Level 0 goes with Store and level 6 with Deflate; any failed setting ends the whole write.
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 6) != 0 ||
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(index), dated.time, dated.date, 0) !=
            0 ||
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         kRegularFile0644) != 0) {
      return fail(archive_error(za));
    }
  }
  // zip_close does the compressing and writing; when it fails the archive is still open, so fail
  // discards it.
  if (zip_close(za) != 0) return fail(archive_error(za));

  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(sink, &st) != 0 || zip_source_open(sink) != 0) {
    Error e = zip_error_of(zip_source_error(sink));
    zip_source_free(sink);
    return e;
  }
  // The sink is read back in one call, and a short read counts as a failure.
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t n = zip_source_read(sink, out.data(), out.size());
  zip_source_close(sink);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    Error e = zip_error_of(zip_source_error(sink));
    zip_source_free(sink);
    return e;
  }
  zip_source_free(sink);
  return out;
}

namespace {
// Relaxed ordering is used because this value orders no other data.
std::atomic<ZipMethod> build_method{ZipMethod::Deflate};
}  // namespace

Result<std::string> build_zip(const std::vector<ZipEntryToWrite>& entries) {
  return write_zip(entries, build_method.load(std::memory_order_relaxed));
}

void set_build_zip_method(ZipMethod method) {
  build_method.store(method, std::memory_order_relaxed);
}

}  // namespace ostrel
