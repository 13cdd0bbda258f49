// Reading the worksheets of a spreadsheet package: one line per row, cells
// TAB-separated at the column their reference names, a blank line after each
// sheet; an anchor on every cell whose value may be rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "pattern/regex.h"

namespace ostrel {

Result<void> read_xlsx(Document& doc, const LoadLimits& limits);

// The visible text of a shared-string item or an inline-string cell: the
// text elements joined, phonetic guides left out.
std::string shared_string_text(std::string_view xml);

struct SheetPartKey {
  uint32_t number = 0;
  std::size_t index = 0;
  auto operator<=>(const SheetPartKey&) const = default;
};
std::optional<SheetPartKey> sheet_part_key(const Document& doc, std::size_t index);

// The r, s and t attributes as written; a later one of a name counts.
struct CellAttributes {
  std::optional<std::string_view> r;
  std::optional<std::string_view> s;
  std::optional<std::string_view> t;
};
void collect_cell_attributes(std::string_view attribute_text, const Match& m, CellAttributes& out);
// The attributes of the first cell element in `element` ("<c ...>").
CellAttributes cell_element_attributes(std::string_view element);
// A cell anchor's attributes as written, read from its element in the
// part (views into `doc`); nothing for a run or an anchor off its part.
CellAttributes anchor_cell_attributes(const Document& doc, const TextAnchor& anchor);

// The value of a number cell's anchor exactly as the cell holds it (a
// formula's cached number included); nothing for other cells.
std::optional<std::string> number_cell_value(const Document& doc, const TextAnchor& anchor);

// The column (A is 0) that a reference's leading letters name; nothing
// without letters or past XFD, where a cell just follows the previous one.
std::optional<std::size_t> reference_column(std::string_view cell_ref);
// The row a reference's digits after its letters name ("B12": 12); nothing
// without digits, with more than seven, or with anything after them.
std::optional<std::size_t> reference_row(std::string_view cell_ref);

// TAB, LF and CR as spaces: a cell's value stays on its line.
std::string flatten_cell_text(std::string_view text);

// A number cell's value as shown: rounded to 15 significant digits when
// that writes it shorter (0.30000000000000004 gives 0.3), else as written.
std::string number_cell_text(std::string_view value);

}  // namespace ostrel
