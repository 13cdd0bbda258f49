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
#include "core/mapping.h"
#include "formats/document.h"
#include "formats/scrub.h"
#include "text/text_view.h"

namespace ostrel {

struct MaskedDocument {
  std::string bytes;
  std::string text;
};

struct RestoredDocument {
  std::string bytes;
  std::size_t restored = 0;  // placeholders of the body text
};

// The mapping keeps what was added even when writing or the check fails.
Result<MaskedDocument> mask_document(const Document& doc, const std::vector<Span>& spans,
                                     Mapping& mapping);
Result<RestoredDocument> restore_document(const Document& doc, const Mapping& mapping);

// Spans in start order (stable), each cut at TAB, LF and CR, the pieces
// trimmed of white space and replaced; a span starting inside the last
// replacement or outside the text is skipped.
std::vector<Replacement> mask_replacements(const TextView& view, const std::vector<Span>& spans,
                                           Mapping& mapping);

// The link pair of one replacement; none for a one-character original.
std::optional<LinkPair> next_masked_pair(const TextView& view, const Replacement& replacement);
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
