// Writing a loaded document back after its text was edited: plain text as
// UTF-8; a PDF file, scan or image as a new Word document of its lines; an
// Office package as itself, the edited text put back at its anchors and
// every XML entry cleaned of authors, dates and link data on the way.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "document/document.h"
#include "formats/generated_packages.h"
#include "formats/scrub.h"
#include "formats/zip_archive.h"

namespace ostrel {

Result<std::string> write_document(const Document& doc,
                                   const std::vector<Replacement>& replacements,
                                   LinkRewriter& rewriter);

// The entries of an Office package as write_document zips them: edited,
// cleaned and their links rewritten (which may add to the rewriter's
// mapping). Only for Word, Excel and PowerPoint documents.
std::vector<ZipEntryToWrite> write_package_entries(const Document& doc,
                                                   const std::vector<Replacement>& replacements,
                                                   LinkRewriter& rewriter);

// The texts of a Word, Excel or PowerPoint package's links, field codes,
// tooltips and copies of cell values, as write_package_entries hands them
// to its rewriter, sorted and distinct: what detection reads of a package
// besides its body. None for other kinds. The loader keeps them in
// Document::link_texts. Packages embedded in this one and the texts
// gathered share the document's `limits`: past them, the refusal the
// loader gives for a file too large.
Result<std::vector<std::string>> package_link_texts(const Document& doc,
                                                    const LoadLimits& limits = {});

// One paragraph per line: LF ends a line, a CR before it goes with it, a
// final LF starts no further line.
std::vector<Block> lines_to_paragraphs(std::string_view text);

// The new text of every anchor that a replacement touches, by anchor index.
// Each replacement's text goes whole into the first anchor it touches; in
// later anchors the characters it covers are dropped. Replacements out of
// order, reversed or past the text are skipped.
std::map<std::size_t, std::string> build_edit_table(const Document& doc,
                                                    const std::vector<Replacement>& replacements);

}  // namespace ostrel
