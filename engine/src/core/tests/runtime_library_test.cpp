#include "core/runtime_library.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

// A library whose pages went back still runs: its code and constants are
// read in again from the file, and its written data was left alone.
TEST(RuntimeLibrary, ReleasedPagesAreReadAgainOnUse) {
  auto lib = open_runtime_library("libz.so.1");
  ASSERT_TRUE(lib.ok()) << lib.error().full();
  auto version = find_runtime_function(*lib, "zlibVersion");
  ASSERT_TRUE(version.ok());
  auto zlib_version = reinterpret_cast<const char* (*)()>(*version);
  const std::string before = zlib_version();
  release_library_pages(*lib);
  EXPECT_EQ(zlib_version(), before);
  auto crc = find_runtime_function(*lib, "crc32");
  ASSERT_TRUE(crc.ok());
  auto crc32 =
      reinterpret_cast<unsigned long (*)(unsigned long, const unsigned char*, unsigned)>(*crc);
  EXPECT_EQ(crc32(0, reinterpret_cast<const unsigned char*>("abc"), 3), 0x352441C2ul);
  release_library_pages(nullptr);  // nothing to do
  close_runtime_library(*lib);
}

}  // namespace
}  // namespace ostrel
