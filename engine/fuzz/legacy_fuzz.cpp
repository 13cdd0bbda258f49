// Fuzz target for the 97-2003 road. The first byte picks the form of the
// rest: 0 raw compound-file bytes (opened, every stream read, all three
// readers run), 1 a Word document (two length bytes, the WordDocument
// stream, then the table stream), 2 a "PowerPoint Document" stream, 3 a
// "Workbook" stream; streams are wrapped into a valid compound file by the
// test writer. Besides "no crash, no hang, no leak" it checks that what the
// compound-file reader holds is bounded by the file, and that whatever a
// reader accepts converts into a package that reads back. The conversion
// costs several times the reading, so one input in eight (chosen by the
// input's bytes, so that a run repeats) converts; the others run the reader
// alone. Under libFuzzer the package is written with stored entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "formats/compound_file.h"
#include "formats/doc_reader.h"
#include "formats/legacy_branch.h"
#include "formats/ooxml_reader.h"
#include "formats/ppt_reader.h"
#include "formats/tests/legacy_builder.h"
#include "formats/xls_reader.h"
#include "formats/zip_archive.h"
#include "fuzz_sampling.h"

namespace {

using namespace ostrel;

void check(bool ok) {
  if (!ok) std::abort();
}

void read_every_stream(std::string_view bytes) {
  auto file = open_compound_file(bytes);
  if (!file) return;
  const uint64_t sectors = file_sector_count(bytes.size(), file->sector_size);
  const uint64_t chain_bound = (sectors + 1) * file->sector_size;
  check(file->fat.size() <= sectors);
  check(file->mini_fat.size() <= file->mini_stream.size() / 64);
  check(file->mini_stream.size() <= chain_bound);
  std::set<std::string> named;
  for (const DirEntry& d : file->directory) {
    if (d.entry_type != 2) continue;
    // A name is read as the first stream of that name; later ones of the
    // same name are never reached by it.
    if (!named.insert(d.name).second) continue;
    // A stream is read whole or refused as damaged, never cut short.
    auto s = read_stream(*file, d.name);
    if (!s) continue;
    check(s->size() == d.size && s->size() <= chain_bound);
  }
}

void read_only(FileKind kind, std::string_view bytes) {
  switch (kind) {
    case FileKind::Word:
      (void)read_doc(bytes);
      break;
    case FileKind::PowerPoint:
      (void)read_ppt(bytes);
      break;
    default:
      (void)read_xls(bytes);
      break;
  }
}

// Whatever a reader accepts, the writer and the package reader take too
// (the one refusal they may give is an empty workbook), and the loader,
// which reads the package's entries without zipping them, reads the same
// document. Inputs off the writing road run the reader alone.
void convert(FileKind kind, std::string_view bytes, bool write) {
  if (!write) {
    read_only(kind, bytes);
    return;
  }
  auto package = convert_legacy_office(kind, bytes);
  auto loaded = load_legacy_office(kind, "", std::string(bytes), {});
  check(loaded.ok() == package.ok());
  if (!package) return;
  auto doc = read_ooxml(kind, std::move(*package));
  check(doc.ok());
  check(loaded->text == doc->text && loaded->package().entry_names == doc->package().entry_names &&
        loaded->package().entry_bytes == doc->package().entry_bytes &&
        loaded->package().parts == doc->package().parts);
}

void run_readers(std::string_view bytes) {
  (void)read_doc(bytes);
  (void)read_ppt(bytes);
  (void)read_xls(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return ostrel::fuzz::write_stored_packages();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool write = fuzz::one_in_eight({reinterpret_cast<const char*>(data), size});
  using legacy_test::build_compound_file;
  switch (data[0] % 4) {
    case 0:
      read_every_stream(input);
      run_readers(input);
      // The readers all ran just now.
      if (write) convert(static_cast<FileKind>(data[0] / 4 % 3), input, true);
      break;
    case 1: {
      if (input.size() < 2) return 0;
      const std::size_t n =
          static_cast<unsigned char>(input[0]) | static_cast<unsigned char>(input[1]) << 8;
      const std::string_view rest = input.substr(2);
      const std::string word(rest.substr(0, n));
      const std::string table(rest.substr(std::min(n, rest.size())));
      convert(FileKind::Word,
              build_compound_file({{"WordDocument", word}, {"1Table", table}, {"0Table", table}}),
              write);
      break;
    }
    case 2:
      convert(FileKind::PowerPoint,
              build_compound_file({{"PowerPoint Document", std::string(input)}}), write);
      break;
    default:
      convert(FileKind::Excel, build_compound_file({{"Workbook", std::string(input)}}), write);
      break;
  }
  return 0;
}
