// Packages that the tests write from hand-written XML, and the byte patches
// that break them in the ways a hostile file would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "formats/load.h"
#include "formats/ooxml_reader.h"
#include "formats/zip_archive.h"

namespace ostrel::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string make_package(const Entries& entries, ZipMethod method = ZipMethod::Deflate) {
  std::vector<ZipEntryToWrite> files;
  for (const auto& [name, bytes] : entries) files.push_back({name, bytes});
  auto zip = write_zip(files, method);
  return zip ? std::move(*zip) : std::string();
}

inline Result<Document> read_package(FileKind kind, const Entries& entries,
                                     const LoadLimits& limits = {}) {
  return read_ooxml(kind, make_package(entries), limits);
}

// The same through the loader, as a file is opened: its link texts come
// with it.
inline Result<Document> load_package(FileKind kind, const Entries& entries,
                                     const LoadLimits& limits = {}) {
  return load_office_document(kind, "", make_package(entries), limits);
}

// One entry of a written package; a package that does not open or lacks the
// entry fails the test.
inline std::string package_entry(const std::string& package, const std::string& name) {
  const auto zip = read_zip(package, {});
  EXPECT_TRUE(zip.ok());
  if (!zip.ok()) return {};
  for (std::size_t i = 0; i < zip->names.size(); ++i) {
    if (zip->names[i] == name) return zip->bytes[i];
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

inline std::string word_body(const std::string& body) {
  return "<w:document><w:body>" + body + "</w:body></w:document>";
}

inline std::string word_paragraph(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

inline void put_u16(std::string& zip, std::size_t at, uint16_t v) {
  zip[at] = static_cast<char>(v & 0xFF);
  zip[at + 1] = static_cast<char>(v >> 8);
}

inline void put_u32(std::string& zip, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Sets a field in every local header and every central-directory record:
// offsets are those of the local header; the central record has them 2
// bytes further on.
inline void patch_all_headers(std::string& zip, std::size_t local_offset, uint32_t value,
                              int width) {
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 4)) {
    width == 2 ? put_u16(zip, at + local_offset, static_cast<uint16_t>(value))
               : put_u32(zip, at + local_offset, value);
  }
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    width == 2 ? put_u16(zip, at + local_offset + 2, static_cast<uint16_t>(value))
               : put_u32(zip, at + local_offset + 2, value);
  }
}

constexpr std::size_t kMethodField = 8;
constexpr std::size_t kUncompressedSizeField = 22;

}  // namespace ostrel::testing
