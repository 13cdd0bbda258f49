// Fuzz target for the Office readers. The input is cut at NUL bytes into
// the parts of a Word, a PowerPoint and an Excel package (the last with a
// table and a pivot cache); each package is written with stored entries
// and read back. Besides "no crash, no hang, no
// leak" it checks what the writer relies on: anchors ascending, inside the
// text and without overlap; each run's slice resolving to its stretch of
// text; each cell's slice being one whole cell element. A package that
// reads is then masked with spans taken from the input's first bytes,
// written, checked and restored: none of that may fail but through an
// error value. That writing road deflates every part, which costs far more
// than the reading under the sanitizers, so it is taken by one input in
// eight (chosen by the input's bytes, so that a run repeats).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/masking.h"
#include "formats/ooxml_reader.h"
#include "formats/xml_text.h"
#include "formats/zip_archive.h"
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
  for (const TextAnchor& a : doc.anchors) {
    check(a.char_start >= end && a.char_end() <= view.size());
    end = a.char_end();
    const auto part = doc.parts.find(a.part);
    check(part != doc.parts.end());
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
  if (doc.shared_strings) check(doc.parts.count(*doc.shared_strings) == 1);
}

// zlib's state for each deflated part is half a megabyte: a fresh mapping,
// cleared, under AddressSanitizer. The readers need none of it.
bool takes_writing_road(std::string_view input) {
  uint32_t h = 2166136261u;
  for (const char c : input) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % 8 == 0;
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
  auto masked = mask_document(doc, spans, mapping);
  if (!masked.ok()) return;
  auto back = read_ooxml(doc.kind, masked->bytes);
  check(back.ok());
  auto restored = restore_document(*back, mapping);
  check(restored.ok());
}

void read_as(FileKind kind, const std::vector<std::string_view>& names,
             const std::vector<std::string_view>& pieces, std::string_view input) {
  std::vector<ZipEntryToWrite> entries;
  for (std::size_t i = 0; i < names.size() && i < pieces.size(); ++i) {
    entries.push_back({std::string(names[i]), std::string(pieces[i])});
  }
  auto zip = write_zip(entries, ZipMethod::Store);
  check(zip.ok());
  LoadLimits limits;
  limits.max_text_bytes = 1 << 20;
  auto doc = read_ooxml(kind, std::move(*zip), limits);
  if (!doc.ok()) return;
  check_anchors(*doc);
  if (takes_writing_road(input)) mask_and_restore(*doc, input);
}

}  // namespace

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
  read_as(FileKind::Word,
          {"word/document.xml", "word/header1.xml", "word/comments.xml", "word/footer2.xml"},
          pieces, input);
  read_as(FileKind::PowerPoint,
          {"ppt/slides/slide2.xml", "ppt/slides/slide10.xml", "ppt/notesSlides/notesSlide1.xml",
           "ppt/comments/comment1.xml"},
          pieces, input);
  // The sheet's table and a pivot cache: the parts that copy its cells.
  read_as(FileKind::Excel,
          {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet2.xml",
           "xl/worksheets/_rels/sheet1.xml.rels", "xl/tables/table1.xml",
           "xl/pivotCache/pivotCacheDefinition1.xml"},
          pieces, input);
  return 0;
}
