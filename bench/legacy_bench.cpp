// Loading Office 97-2003 files through load_office_document (conversion to
// a package of the newer format, then the package reader): a .doc of
// 1,000,000 characters in 1,000 pieces, an .xls of 50,000 cells with a long
// shared-string table cut by CONTINUE records, and a .ppt of 500 slides,
// each also four times larger (the time should grow no faster than the
// input). Inputs come from the test writer of the 97-2003 formats.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/load.h"
#include "formats/tests/legacy_builder.h"

namespace {

using namespace ostrel;
using namespace ostrel::legacy_test;

// 1,000 pieces of 1,000 characters per copy: paragraphs of about 50
// characters with a name and a phone number, every tenth piece 8-bit.
std::string word_file(int copies) {
  std::vector<DocPiece> pieces;
  for (int p = 0; p < 1000 * copies; ++p) {
    std::string text;
    const bool eight_bit = p % 10 == 9;
    while (true) {
      std::string para =
          eight_bit ? "Client Zhang San, phone 13812345678, case 2024-" + std::to_string(p) + "\r"
                    : "客户张三，手机13812345678，住址北京市海淀区中关村大街" +
                          std::to_string(p % 100) + "号。\r";
      if (count_chars(text) + count_chars(para) > 1000) break;
      text += para;
    }
    while (count_chars(text) < 1000) text += eight_bit ? "x" : "文";
    pieces.push_back({text, eight_bit});
  }
  return doc_file(pieces);
}

// 5,000 rows of 10 cells per copy: five shared strings and five numbers.
std::string excel_file(int copies) {
  const int rows = 5000 * copies;
  std::vector<std::string> strings;
  std::string cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 5; ++c) {
      strings.push_back("客户" + std::to_string(r) + "-" + std::to_string(c) + " 电话13812345678");
      cells += xls_label_sst(static_cast<uint16_t>(r), static_cast<uint16_t>(c),
                             static_cast<uint32_t>(strings.size() - 1));
    }
    for (int c = 5; c < 10; ++c)
      cells += xls_number(static_cast<uint16_t>(r), static_cast<uint16_t>(c), r * 10.5 + c);
  }
  return xls_file(xls_stream({{"客户", cells}}, xls_xf(0) + xls_sst(strings)));
}

std::string powerpoint_file(int copies) {
  std::vector<std::vector<std::string>> slides;
  std::vector<std::string> notes;
  for (int s = 0; s < 500 * copies; ++s) {
    slides.push_back({"第" + std::to_string(s) + "页 客户回访", "客户张三，手机 13812345678",
                      "地址：北京市海淀区中关村大街1号"});
    notes.push_back("备注：回访张三 " + std::to_string(s));
  }
  return ppt_file(ppt_stream(slides, notes));
}

void load(benchmark::State& state, FileKind kind, const std::string& ext,
          const std::string& bytes) {
  for (auto _ : state) {
    auto doc = load_office_document(kind, ext, bytes);
    if (!doc) state.SkipWithError(doc.error().full().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadDoc(benchmark::State& state) {
  load(state, FileKind::Word, "doc", word_file(static_cast<int>(state.range(0))));
}
void BM_LoadXls(benchmark::State& state) {
  load(state, FileKind::Excel, "xls", excel_file(static_cast<int>(state.range(0))));
}
void BM_LoadPpt(benchmark::State& state) {
  load(state, FileKind::PowerPoint, "ppt", powerpoint_file(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_LoadDoc)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXls)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPpt)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
