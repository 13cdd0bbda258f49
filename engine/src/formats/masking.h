// Masking and restoring a loaded document: spans and a mapping become
// replacements of its text, the writer puts them into the file, and a
// masked package is read back to make sure no masked text stayed in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "document/document.h"
#include "formats/scrub.h"
#include "formats/zip_archive.h"
#include "mask/mapping.h"
#include "text/text_view.h"

namespace ostrel {

struct MaskedDocument {
  std::string bytes;
  std::string text;
};

struct RestoredDocument {
  std::string bytes;
  std::size_t restored = 0;  // placeholders of the body text
  // Texts outside the body that got placeholders back: links, document
  // properties, part titles, sheet names.
  std::size_t restored_elsewhere = 0;
};

// `link_spans` are those of the package's link texts (Document::link_texts),
// found once with the document's spans; a text and a PDF file have none.
// The mapping keeps what was added even when writing or the check fails.
Result<MaskedDocument> mask_document(const Document& doc, const std::vector<Span>& spans,
                                     const LinkSpans& link_spans, Mapping& mapping);

// mask_document in two steps, for a caller that masks documents one after
// another with one mapping and should hold the mapping no longer than it
// must. The first gives the placeholders and masks the package's links,
// both of which add to the mapping; the second zips the package and reads
// it back, from what the first kept alone, on any thread and at any later
// time. The document may be gone by then.
struct MaskDraft {
  FileKind kind = FileKind::Text;
  std::string text;                      // masked
  std::vector<ZipEntryToWrite> entries;  // of an Office package, written
  std::vector<std::string> originals;    // distinct, for the read-back check
};
MaskDraft draft_masking(const Document& doc, const std::vector<Span>& spans,
                        const LinkSpans& link_spans, Mapping& mapping);
Result<MaskedDocument> finish_masking(MaskDraft draft);
Result<RestoredDocument> restore_document(const Document& doc, const Mapping& mapping);

// Spans in start order (stable), each cut at TAB, LF and CR, the pieces
// trimmed of white space and replaced; a span starting inside the last
// replacement or outside the text is skipped.
std::vector<Replacement> mask_replacements(const TextView& view, const std::vector<Span>& spans,
                                           Mapping& mapping);

// Longest original first (stable), a pair equal to the one before dropped.
std::vector<LinkPair> link_pairs(const TextView& view,
                                 const std::vector<Replacement>& replacements);
void dedupe_adjacent_pairs(std::vector<LinkPair>& pairs);

std::vector<Replacement> collect_restore_replacements(const TextView& view, const Mapping& mapping);

// How many times more the written file shows the replaced originals than
// the masked text does, counted over `originals`.
Result<std::size_t> count_leftover_originals(FileKind kind, const std::string& bytes,
                                             const std::string& masked_text,
                                             const std::vector<std::string>& originals);
Error leftover_originals_error(std::size_t surplus);

}  // namespace ostrel
