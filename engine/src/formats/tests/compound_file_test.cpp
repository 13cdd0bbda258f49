#include "formats/compound_file.h"

#include <gtest/gtest.h>

#include "legacy_builder.h"

namespace ostrel {
namespace {

using namespace legacy_test;

std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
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
  // 4096-byte sectors: all eight bytes count; a size past the chain gives
  // the chain (two sectors), nothing reserved from the declared size.
  CfbLayout big = build_compound_layout({{"S", data}}, {.sector_shift = 12});
  set32(big.bytes, big.entry_offset(1) + 124, 1);
  auto f = open_compound_file(big.bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->directory[1].size, (uint64_t{1} << 32) + 5000);
  EXPECT_EQ(read_stream(*f, "S")->size(), 8192u);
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

TEST(CompoundFile, SelfLoopingFatStopsAfterOneRoundPerEntry) {
  CfbLayout l = build_compound_layout({{"S", pattern(4096, 5)}});
  const uint32_t start = l.stream_starts[0];
  set32(l.bytes, l.sector_offset(l.fat_start) + 4 * start, start);
  set32(l.bytes, l.entry_offset(1) + 120, 0xFFFFFFFF);
  auto f = open_compound_file(l.bytes);
  ASSERT_TRUE(f);
  expect_bounded(*f);
  const uint64_t repeats =
      std::min<uint64_t>(f->fat.size(), file_sector_count(l.bytes.size(), 512)) + 1;
  EXPECT_EQ(read_stream(*f, "S")->size(), repeats * 512);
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

TEST(CompoundFile, SelfLoopingDirectoryIsBounded) {
  CfbLayout l = build_compound_layout({{"S", "data"}});
  set32(l.bytes, l.sector_offset(l.fat_start) + 4 * l.directory_start, l.directory_start);
  auto f = open_compound_file(l.bytes);
  ASSERT_TRUE(f);
  expect_bounded(*f);
  EXPECT_EQ(*read_stream(*f, "S"), "data");
}

TEST(CompoundFile, ChainsLeavingTheFileEndEarly) {
  CfbLayout l = build_compound_layout({{"S", pattern(2048, 6)}});
  set32(l.bytes, l.sector_offset(l.fat_start) + 4 * l.stream_starts[0], 0x00FFFFFF);
  auto f = open_compound_file(l.bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(*read_stream(*f, "S"), pattern(2048, 6).substr(0, 512));
}

}  // namespace
}  // namespace ostrel
