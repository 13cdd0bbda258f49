// Loading Office packages through load_document: a 100-page Word document,
// a 50,000-cell sheet, each also four times larger (the time should grow no
// faster than the input), and a hostile 5 MB sheet of <row> without </row>
// at both sizes. Reports MB/s of XML.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/load.h"
#include "formats/zip_archive.h"

namespace {

using namespace ostrel;

struct BenchFile {
  std::string path;
  std::size_t xml_bytes = 0;
  BenchFile() = default;
  BenchFile(BenchFile&& other) noexcept = default;
  ~BenchFile() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

BenchFile write_package(const std::string& name, const std::vector<ZipEntryToWrite>& entries) {
  BenchFile file;
  file.path = (std::filesystem::temp_directory_path() /
               ("ostrel-office-bench-" + std::to_string(::getpid()) + "-" + name))
                  .string();
  for (const auto& e : entries) file.xml_bytes += e.bytes.size();
  auto zip = write_zip(entries, ZipMethod::Deflate);
  if (!zip) std::abort();
  std::ofstream(file.path, std::ios::binary) << *zip;
  return file;
}

// 3,000 paragraphs of 3 runs (9,000 runs, 120,000 characters) and 20
// tables of 5 x 4 cells, per copy.
BenchFile word_document(int copies) {
  std::string body = "<w:document><w:body>";
  for (int c = 0; c < copies; ++c) {
    for (int p = 0; p < 3000; ++p) {
      body += "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>";
      for (int r = 0; r < 3; ++r) {
        body += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">";
        if (r == 0)
          body += "第" + std::to_string(p % 1000) + "段";  // about 40 characters a paragraph
        body += "甲方张三&amp;电话13812";
        body += "</w:t></w:r>";
      }
      body += "</w:p>";
      if (p % 150 == 0) {
        body += "<w:tbl>";
        for (int row = 0; row < 5; ++row) {
          body += "<w:tr>";
          for (int cell = 0; cell < 4; ++cell) {
            body +=
                "<w:tc><w:p><w:r><w:t>李四" + std::to_string(cell) + "</w:t></w:r></w:p></w:tc>";
          }
          body += "</w:tr>";
        }
        body += "</w:tbl>";
      }
    }
  }
  body += "</w:body></w:document>";
  return write_package("doc" + std::to_string(copies) + ".docx",
                       {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", body}});
}

// 5,000 rows of 10 cells per copy, half of them shared strings.
BenchFile sheet(int copies) {
  std::string strings = "<sst>";
  for (int i = 0; i < 1000; ++i) strings += "<si><t>员工" + std::to_string(i) + "</t></si>";
  strings += "</sst>";
  std::string xml = "<worksheet><sheetData>";
  const int rows = 5000 * copies;
  for (int r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      if (c % 2 == 0) {
        xml += "<c r=\"" + ref + "\" s=\"1\" t=\"s\"><v>" + std::to_string((r + c) % 1000) +
               "</v></c>";
      } else {
        xml += "<c r=\"" + ref + "\"><v>1381234" + std::to_string(1000 + r % 9000) + ".5</v></c>";
      }
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return write_package("sheet" + std::to_string(copies) + ".xlsx",
                       {{"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", xml}});
}

// Rows that never close, each start of which a lazy pattern would rescan
// to the end: 5 MB, and 20 MB for the scaling.
BenchFile hostile_sheet(int copies) {
  std::string xml = "<worksheet><sheetData>";
  while (xml.size() < static_cast<std::size_t>(copies) * 5'000'000)
    xml += "<row><c r=\"A1\"><v>1</v>";
  xml += "</row>";
  return write_package("hostile" + std::to_string(copies) + ".xlsx",
                       {{"xl/worksheets/sheet1.xml", xml}});
}

void load_loop(benchmark::State& state, const BenchFile& file) {
  for (auto _ : state) {
    auto doc = load_document(file.path, nullptr, {});
    if (!doc) {
      state.SkipWithError(doc.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc->text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.xml_bytes));
  state.counters["xml_MB"] = static_cast<double>(file.xml_bytes) / 1e6;
}

void BM_Word(benchmark::State& state) {
  static const BenchFile one = word_document(1);
  static const BenchFile four = word_document(4);
  load_loop(state, state.range(0) == 1 ? one : four);
}
BENCHMARK(BM_Word)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Sheet(benchmark::State& state) {
  static const BenchFile one = sheet(1);
  static const BenchFile four = sheet(4);
  load_loop(state, state.range(0) == 1 ? one : four);
}
BENCHMARK(BM_Sheet)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_HostileSheet(benchmark::State& state) {
  static const BenchFile one = hostile_sheet(1);
  static const BenchFile four = hostile_sheet(4);
  load_loop(state, state.range(0) == 1 ? one : four);
}
BENCHMARK(BM_HostileSheet)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
