// Reflow of text taken from PDF pages: one paragraph per line. Lines are
// cleaned (letter-spaced headings closed up, page numbers dropped) and each
// pair of neighbours is kept apart, joined directly (Chinese) or joined with
// a space (two Latin words). The boxed road carries every character's box to
// its new place so found spans can still be blacked out on the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/pdf_text.h"

namespace ostrel {

// The source index of a character the reflow inserted (a break or a space).
inline constexpr std::size_t kInsertedChar = static_cast<std::size_t>(-1);

enum class LineJoin : uint8_t { Break = 0, Direct = 1, Space = 2 };

// One character of a line with its index in the source text.
using LineChar = std::pair<char32_t, std::size_t>;
using Line = std::vector<LineChar>;

struct ReflowResult {
  std::string text;
  std::vector<std::size_t> index_map;  // one per character of text
};

PdfText build_pdf_document(const PdfText& pdf);
ReflowResult reflow_pdf_text(std::string_view text);
std::string reflow_plain_text(std::string_view text);

// Plain road: the cleaned line, or nothing when it is dropped.
std::optional<std::u32string> clean_reflow_line(std::u32string_view line);
std::u32string collapse_letter_spacing(std::u32string_view line);
bool looks_tabular(std::u32string_view line);
std::vector<LineJoin> plan_line_joins(const std::vector<std::u32string>& lines);
LineJoin decide_line_joins(std::u32string_view cur, std::u32string_view next,
                           std::size_t full_width);

}  // namespace ostrel
