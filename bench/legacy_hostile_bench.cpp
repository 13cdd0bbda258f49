// Hostile 97-2003 files through load_office_document, each in a file of
// several megabytes: a FAT whose stream sector points to itself, a looping
// DIFAT of 64 KiB sectors naming the FAT sector over and over, a
// self-looping directory, Word pieces that overlap, stream sizes declared
// as 2^64, and 256 sheets with two cells at opposite corners. Each must end
// quickly (goal: under 0.2 s) and hold little (goal: peak under 200 MB;
// this binary's own peak is reported as peak_rss_mb).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "formats/load.h"
#include "formats/tests/legacy_builder.h"

namespace {

using namespace ostrel;
using namespace ostrel::legacy_test;

constexpr std::size_t kFiller = 8 << 20;

double peak_rss_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string self_loop_fat() {
  DocStreams d = doc_streams({{"text\r", false}});
  d.word.resize(kFiller, 'x');
  CfbLayout l = build_compound_layout({{"WordDocument", d.word}, {"1Table", d.table}});
  set32(l.bytes, l.sector_offset(l.fat_start) + 4 * l.stream_starts[0], l.stream_starts[0]);
  set32(l.bytes, l.entry_offset(1) + 120, 0xFFFFFFFF);
  return l.bytes;
}

std::string looping_difat() {
  CfbLayout l =
      build_compound_layout({{"WordDocument", std::string(kFiller, 'x')}}, {.sector_shift = 16});
  append_looping_difat(l);
  return l.bytes;
}

std::string looping_directory() {
  CfbLayout l = build_compound_layout({{"Filler", std::string(kFiller, 'x')}});
  set32(l.bytes, l.sector_offset(l.fat_start) + 4 * l.directory_start, l.directory_start);
  return l.bytes;
}

// 1,000 pieces, each covering the whole WordDocument stream.
std::string overlapping_pieces() {
  DocStreams d = doc_streams({{"x", true}});
  d.word.resize(kFiller, 'a');
  std::string plc;
  for (uint32_t k = 0; k <= 1000; ++k) put32(plc, k * static_cast<uint32_t>(kFiller));
  for (int k = 0; k < 1000; ++k) {
    put16(plc, 0);
    put32(plc, 0x40000000);
    put16(plc, 0);
  }
  std::string clx(1, '\x02');
  put32(clx, static_cast<uint32_t>(plc.size()));
  d.table.resize(16);
  d.table += clx + plc;
  set32(d.word, 152 + 270, static_cast<uint32_t>(clx.size() + plc.size()));
  return build_compound_file({{"WordDocument", d.word}, {"1Table", d.table}});
}

std::string huge_sizes() {
  DocStreams d = doc_streams({{"text\r", false}});
  d.word.resize(kFiller, 'x');
  CfbLayout l =
      build_compound_layout({{"WordDocument", d.word}, {"1Table", d.table}}, {.sector_shift = 12});
  for (std::size_t e : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    set32(l.bytes, l.entry_offset(e) + 120, 0xFFFFFFFF);
    set32(l.bytes, l.entry_offset(e) + 124, 0xFFFFFFFF);
  }
  return l.bytes;
}

std::string corner_sheets() {
  std::vector<XlsSheetSpec> sheets;
  for (int i = 0; i < 256; ++i) {
    sheets.push_back({"s" + std::to_string(i), xls_number(0, 0, 1) + xls_number(65535, 255, 2)});
  }
  return xls_file(xls_stream(sheets));
}

void run(benchmark::State& state, FileKind kind, const std::string& bytes) {
  for (auto _ : state) {
    auto doc = load_office_document(kind, "doc", bytes);
    benchmark::DoNotOptimize(doc);
  }
  state.counters["file_mb"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_SelfLoopFat(benchmark::State& s) {
  run(s, FileKind::Word, self_loop_fat());
}
void BM_LoopingDifat64K(benchmark::State& s) {
  run(s, FileKind::Word, looping_difat());
}
void BM_LoopingDirectory(benchmark::State& s) {
  run(s, FileKind::Word, looping_directory());
}
void BM_OverlappingPieces(benchmark::State& s) {
  run(s, FileKind::Word, overlapping_pieces());
}
void BM_SizesOf2To64(benchmark::State& s) {
  run(s, FileKind::Word, huge_sizes());
}
void BM_CornerSheets(benchmark::State& s) {
  run(s, FileKind::Excel, corner_sheets());
}

BENCHMARK(BM_SelfLoopFat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopingDifat64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopingDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlappingPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizesOf2To64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerSheets)->Unit(benchmark::kMillisecond);

}  // namespace
