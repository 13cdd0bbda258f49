// Fuzz target for the Office readers. The input is cut at NUL bytes into
// the parts of a Word, a PowerPoint and an Excel package (the last with a
// table and a pivot cache); each package is written with stored entries
// and read back. Besides "no crash, no hang, no
// leak" it checks what the writer relies on: anchors ascending, inside the
// text and without overlap; each run's slice resolving to its stretch of
// text; each cell's slice being one whole cell element. A package that
// reads is then masked with spans taken from the input's first bytes,
// written, checked and restored: none of that may fail but through an
// error value. That road costs several times the reading, so it is taken
// by one input in eight (chosen by the input's bytes, so that a run
// repeats); under libFuzzer its packages are written with stored entries.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "detect/link_spans.h"
#include "formats/load.h"
#include "formats/masking.h"
#include "formats/ooxml_reader.h"
#include "formats/xml_text.h"
#include "formats/zip_archive.h"
#include "fuzz_sampling.h"
#include "text/text_view.h"

namespace {

using namespace ostrel;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_anchors(const Document& doc) {
  const TextView view = build_text_view(doc.text);
  check(view.repaired == nullptr);
  std::size_t end = 0;
  for (const TextAnchor& a : doc.package().anchors) {
    check(a.char_start >= end && a.char_end() <= view.size());
    end = a.char_end();
    const auto part = doc.package().parts.find(a.part);
    check(part != doc.package().parts.end());
    check(a.byte_start <= a.byte_end && a.byte_end <= part->second.size());
    const std::string_view slice =
        std::string_view(part->second).substr(a.byte_start, a.byte_end - a.byte_start);
    if (a.tag == AnchorTag::Run) {
      check(xml_unescape(slice) == view_substring(view, a.char_start, end));
    } else {
      check(slice.starts_with("<c") && (slice.ends_with("/>") || slice.ends_with("</c>")));
      check(a.char_len > 0);
    }
  }
  if (doc.package().shared_strings)
    check(doc.package().parts.count(*doc.package().shared_strings) == 1);
}

// Spans from pairs of input bytes: often overlapping, reversed or past the
// text, as the writer must survive.
void mask_and_restore(const Document& doc, std::string_view input) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i + 1 < input.size() && i < 32; i += 2) {
    const auto a = static_cast<unsigned char>(input[i]);
    const auto b = static_cast<unsigned char>(input[i + 1]);
    spans.push_back({a, std::size_t{a} + b % 24, static_cast<Kind>(b % kKindCount), Source::Rule});
  }
  Mapping mapping;
  auto masked = mask_document(doc, spans, detect_link_spans(doc.package().link_texts), mapping);
  if (!masked.ok()) return;
  auto back = read_ooxml(doc.kind, masked->bytes);
  check(back.ok());
  auto restored = restore_document(*back, mapping);
  check(restored.ok());
  // The input read as a masked copy: its own notes of what its cells held.
  check(restore_document(doc, mapping).ok());
}

void put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// The pieces as a package of stored entries, written here rather than by the
// product's writer: libzip's writing took more than the reading under test.
std::string stored_package(const std::vector<std::string_view>& names,
                           const std::vector<std::string_view>& pieces) {
  std::string out;
  std::string directory;
  std::size_t count = 0;
  for (; count < names.size() && count < pieces.size(); ++count) {
    const std::string_view name = names[count];
    const std::string_view bytes = pieces[count];
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    const auto offset = static_cast<uint32_t>(out.size());
    const auto size = static_cast<uint32_t>(bytes.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);      // version needed
    put(out, 0, 2);       // flags
    put(out, 0, 2);       // stored
    put(out, 0, 2);       // 00:00:00
    put(out, 0x0021, 2);  // 1980-01-01
    put(out, crc, 4);
    put(out, size, 4);
    put(out, size, 4);
    put(out, static_cast<uint32_t>(name.size()), 2);
    put(out, 0, 2);
    out.append(name);
    out.append(bytes);
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0x0021, 2);
    put(directory, crc, 4);
    put(directory, size, 4);
    put(directory, size, 4);
    put(directory, static_cast<uint32_t>(name.size()), 2);
    put(directory, 0, 2);  // extra
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, offset, 4);
    directory.append(name);
  }
  const auto directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, static_cast<uint32_t>(count), 2);
  put(out, static_cast<uint32_t>(count), 2);
  put(out, static_cast<uint32_t>(directory.size()), 4);
  put(out, directory_offset, 4);
  put(out, 0, 2);
  return out;
}

void read_as(FileKind kind, const std::vector<std::string_view>& names,
             const std::vector<std::string_view>& pieces, std::string_view input) {
  LoadLimits limits;
  limits.max_text_bytes = 1 << 20;
  auto doc = load_office_document(kind, "", stored_package(names, pieces), limits);
  if (!doc.ok()) return;
  check_anchors(*doc);
  if (fuzz::one_in_eight(input)) mask_and_restore(*doc, input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return ostrel::fuzz::write_stored_packages();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', from);
    pieces.push_back(input.substr(from, nul == std::string_view::npos ? nul : nul - from));
    if (nul == std::string_view::npos) break;
    from = nul + 1;
  }
  // Then an object's preview picture, a package inside and the root
  // relationships, which may name a thumbnail.
  read_as(FileKind::Word,
          {"word/document.xml", "word/header1.xml", "word/comments.xml", "word/footer2.xml",
           "word/_rels/document.xml.rels", "word/media/image1.emf", "word/embeddings/Sheet.xlsx",
           "_rels/.rels"},
          pieces, input);
  read_as(FileKind::PowerPoint,
          {"ppt/slides/slide2.xml", "ppt/slides/slide10.xml", "ppt/notesSlides/notesSlide1.xml",
           "ppt/comments/comment1.xml"},
          pieces, input);
  // The sheet's table and a pivot cache: the parts that copy its cells;
  // the sheet list, whose renamed names the formulas follow.
  read_as(FileKind::Excel,
          {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet2.xml",
           "xl/worksheets/_rels/sheet1.xml.rels", "xl/tables/table1.xml",
           "xl/pivotCache/pivotCacheDefinition1.xml", "xl/workbook.xml"},
          pieces, input);
  return 0;
}
