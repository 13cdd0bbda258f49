// One forward walk over the XML of a part read for text: whether it is a
// single well-formed document of the kind Office writes, and where its
// bytes hold words that no reader takes. A part that is not well-formed is
// refused, since what Office would show of it cannot be known; so is one
// with a document type declaration, whose entities could put any text into
// a run while the run's bytes show only "&name;", and one with a CDATA
// section, whose text no reader takes. The walk keeps only the names of the
// open elements (as views into the part), never a tree.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ostrel {

// What stands in a stretch of words that no reader takes.
enum class StrayKind : unsigned char {
  Text,         // character data, still escaped
  Comment,      // the inside of "<!--" … "-->"
  Instruction,  // what follows the target of a processing instruction
};

struct StrayText {
  std::size_t start = 0;  // bytes of the part
  std::size_t end = 0;
  StrayKind kind = StrayKind::Text;
};

// The elements whose character data a part's readers and cleaners take:
// text runs, values and formulas, field codes, and numbers of the layout.
// Character data elsewhere, comments and processing instructions (other
// than the XML declaration) that hold more than white space are stray.
std::span<const std::string_view> taken_text_elements(std::string_view entry_name);

// Refuses the part with "文件已损坏：…" when it is not well-formed, holds a
// document type declaration or a CDATA section, nests deeper than
// kMaxXmlDepth, or when a taken text element holds markup (its text would
// be read in pieces or not at all).
Result<void> check_part_xml(std::string_view entry_name, std::string_view xml);

// Calls `visit` for every stray stretch of a part that check_part_xml
// accepts, in order; on any other part it stops where the walk would fail.
void for_each_stray_text(std::string_view entry_name, std::string_view xml,
                         const std::function<void(const StrayText&)>& visit);

// Refuses a package any of whose XML entries (names ending in ".xml" or
// ".rels", read for text or not, in UTF-8 or UTF-16) holds a document type declaration: Office
// writes none, and its entities would carry words into the copy that no cleaning reads.
Result<void> refuse_document_types(const std::vector<std::string>& entry_names,
                                   const std::vector<std::string>& entry_bytes);

inline constexpr std::size_t kMaxXmlDepth = 10'000;

}  // namespace ostrel
