#include "formats/compound_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "legacy_builder.h"

namespace ostrel {
namespace {

using namespace legacy_test;

std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

uint32_t u32_of(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Every table is bounded by the file, whatever the file says.
void expect_bounded(const CompoundFile& f) {
  const uint64_t sectors = file_sector_count(f.bytes.size(), f.sector_size);
  EXPECT_LE(f.fat.size(), sectors);
  EXPECT_LE(f.mini_fat.size(), f.mini_stream.size() / 64);
  EXPECT_LE(f.mini_stream.size(), (sectors + 1) * f.sector_size);
  EXPECT_LE(f.directory.size(), (sectors + 1) * f.sector_size / 128);
}

TEST(CompoundFile, HeaderChecks) {
  std::string file = build_compound_file({{"A", "x"}});
  EXPECT_EQ(open_compound_file(file.substr(0, 511)).error().plain(), "不是 Office 97-2003 文件");
  std::string wrong = file;
  wrong[7] = 0;
  EXPECT_EQ(open_compound_file(wrong).error().plain(), "不是 Office 97-2003 文件");
  for (uint16_t shift : {6, 17}) {
    std::string bad = file.substr(0, 512);
    set16(bad, 30, shift);
    EXPECT_EQ(open_compound_file(bad).error().plain(), "文件头已损坏") << shift;
  }
  CfbLayout no_root = build_compound_layout({{"A", "x"}});
  no_root.bytes[no_root.entry_offset(0) + 66] = 1;
  EXPECT_EQ(open_compound_file(no_root.bytes).error().plain(), "文件目录已损坏");
}

TEST(CompoundFile, StreamsFromRegularAndMiniSectors) {
  // At the cutoff a stream lies in regular sectors; one byte less, in the
  // mini stream. Both read back whole, with their neighbours intact.
  const std::string at_cutoff = pattern(4096, 1), below = pattern(4095, 2), tiny = pattern(70, 3);
  const std::string file =
      build_compound_file({{"Big", at_cutoff}, {"Small", below}, {"Tiny", tiny}, {"Empty", ""}});
  auto f = open_compound_file(file);
  ASSERT_TRUE(f) << f.error().full();
  EXPECT_EQ(*read_stream(*f, "Big"), at_cutoff);
  EXPECT_EQ(*read_stream(*f, "Small"), below);
  EXPECT_EQ(*read_stream(*f, "Tiny"), tiny);
  EXPECT_EQ(*read_stream(*f, "Empty"), "");
  EXPECT_EQ(read_stream(*f, "tiny").error().plain(), "文件里缺少 tiny");
  expect_bounded(*f);
}

TEST(CompoundFile, SizeWidthFollowsSectorSize) {
  const std::string data = pattern(5000, 4);
  // 4096-byte sectors: all eight bytes count; a size past the chain is a
  // stream cut short, nothing reserved from the declared size.
  CfbLayout big = build_compound_layout({{"S", data}}, {.sector_shift = 12});
  set32(big.bytes, big.entry_offset(1) + 124, 1);
  auto f = open_compound_file(big.bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->directory[1].size, (uint64_t{1} << 32) + 5000);
  EXPECT_EQ(read_stream(*f, "S").error().plain(), "文件已损坏：S 不完整");
  // 512-byte sectors: the high four bytes are ignored.
  CfbLayout small = build_compound_layout({{"S", data}});
  set32(small.bytes, small.entry_offset(1) + 124, 0xFFFFFFFF);
  f = open_compound_file(small.bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(*read_stream(*f, "S"), data);
}

TEST(CompoundFile, NamesAndDuplicates) {
  const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234";
  CfbLayout l = build_compound_layout({{"Same", "first"},
                                       {"Same", "second"},
                                       {"Zero", "z", 2, 0},
                                       {"One", "o", 2, 1},
                                       {name31, "long", 2, 100},
                                       {"名字", "han"}});
  auto f = open_compound_file(l.bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(*read_stream(*f, "Same"), "first");
  EXPECT_EQ(f->directory[3].name, "");
  EXPECT_EQ(f->directory[4].name, "");
  EXPECT_EQ(f->directory[5].name, name31);  // 100 taken as 64: all 31 units, no NUL
  EXPECT_EQ(*read_stream(*f, name31), "long");
  EXPECT_EQ(*read_stream(*f, "名字"), "han");
}

// A chain that runs into itself or ends before its stream does gives
// bytes that are not the stream: reading it fails, in bounded time and
// memory whatever size the directory declares.
TEST(CompoundFile, DamagedChainsAreRefused) {
  struct Case {
    const char* what;
    std::string data;
    std::function<void(CfbLayout&)> damage;
    std::string open_error;  // empty: opens, and reading S fails
  };
  auto fat_entry = [](CfbLayout& l, uint32_t sector) {
    return l.sector_offset(l.fat_start) + 4 * sector;
  };
  const std::vector<Case> cases = {
      {"self-looping FAT, size 2^32 - 1", pattern(4096, 5),
       [&](CfbLayout& l) {
         set32(l.bytes, fat_entry(l, l.stream_starts[0]), l.stream_starts[0]);
         set32(l.bytes, l.entry_offset(1) + 120, 0xFFFFFFFF);
       },
       ""},
      {"loop back to the first sector", pattern(8192, 7),
       [&](CfbLayout& l) {
         set32(l.bytes, fat_entry(l, l.stream_starts[0] + 1), l.stream_starts[0]);
       },
       ""},
      {"chain leaving the file", pattern(8192, 6),
       [&](CfbLayout& l) { set32(l.bytes, fat_entry(l, l.stream_starts[0]), 0x00FFFFFF); }, ""},
      {"mini FAT looping", pattern(300, 8),
       [&](CfbLayout& l) {
         // The mini FAT's first sector lies after the mini stream's one.
         const uint32_t mini_fat = u32_of(l.bytes, 60);
         set32(l.bytes, l.sector_offset(mini_fat) + 4, 1);
       },
       ""},
      {"mini FAT cut short", pattern(300, 9),
       [&](CfbLayout& l) {
         const uint32_t mini_fat = u32_of(l.bytes, 60);
         set32(l.bytes, l.sector_offset(mini_fat), 0xFFFFFFFE);
       },
       ""},
      {"self-looping directory", "data",
       [&](CfbLayout& l) { set32(l.bytes, fat_entry(l, l.directory_start), l.directory_start); },
       "文件目录已损坏"},
  };
  for (const Case& c : cases) {
    CfbLayout l = build_compound_layout({{"S", c.data}});
    c.damage(l);
    auto f = open_compound_file(l.bytes);
    if (!c.open_error.empty()) {
      ASSERT_FALSE(f) << c.what;
      EXPECT_EQ(f.error().plain(), c.open_error) << c.what;
      continue;
    }
    ASSERT_TRUE(f) << c.what << ": " << f.error().full();
    expect_bounded(*f);
    auto stream = read_stream(*f, "S");
    ASSERT_FALSE(stream) << c.what;
    EXPECT_EQ(stream.error().plain(), "文件已损坏：S 不完整") << c.what;
  }
}

TEST(CompoundFile, LoopingDifatOfLargeSectorsStaysSmall) {
  // One DIFAT sector of 64 KiB that names the FAT sector 16383 times and
  // then itself: unbounded, the FAT would take a gigabyte.
  CfbLayout l = build_compound_layout({{"S", "data"}}, {.sector_shift = 16});
  append_looping_difat(l);
  auto f = open_compound_file(l.bytes);
  ASSERT_TRUE(f) << f.error().full();
  expect_bounded(*f);
  EXPECT_EQ(*read_stream(*f, "S"), "data");
}

}  // namespace
}  // namespace ostrel
