// Which formula cells of a masked worksheet held a number. A masked cached
// result is a placeholder, which only a text result ("str") can hold, so
// the masked sheet no longer tells a formula that gave a number from one
// that gave text (a copy of an identity number kept as text). Masking
// notes the first kind in the sheet, as an extension element that
// spreadsheet programs pass over; restoring gives those cells their
// number back, leaves every other formula's result text, and drops the
// note once nothing in it waits to be restored.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel {

using CellRefs = std::set<std::string, std::less<>>;

struct NumberFormulaNote {
  CellRefs refs;
  // The byte range of the note's extension element in the sheet.
  std::optional<std::pair<std::size_t, std::size_t>> at;
};

// The note of a worksheet part; no refs and no range when it has none.
NumberFormulaNote read_number_formula_note(std::string_view sheet);

struct SheetEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};

// The edit that makes the sheet's note hold `refs`: the note read
// replaced, or a new one added at the end of the sheet's extension list;
// with no refs the note goes, with its list when nothing else is in it.
// None when nothing changes or the sheet has no end tag to write before.
std::optional<SheetEdit> number_formula_note_edit(std::string_view sheet,
                                                  const NumberFormulaNote& read,
                                                  const CellRefs& refs);

}  // namespace ostrel
