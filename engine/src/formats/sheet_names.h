// Sheet names that masking changes, and every reference to a renamed
// sheet: a workbook that keeps a sheet per person names them in its sheet
// list, in formulas, in defined names, in hyperlinks and in the ranges of
// charts and pivot caches.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "formats/scrub.h"

namespace ostrel {

// Old name to new name, both plain (not escaped).
using SheetRenames = std::map<std::string, std::string, std::less<>>;

// The names of the sheet list in "xl/workbook.xml", unescaped, in order.
std::vector<std::string> workbook_sheet_names(const Document& doc);

// Each sheet name through the rewriter; the names it changes. Excel allows
// no "[", "]" or "*" in a sheet name, so a placeholder's brackets and the
// stars of a partial mask are written full-width there (restoring reads
// those brackets as well). A new name longer than a sheet name may be or
// equal (in any case) to another sheet's becomes one placeholder for the
// whole old name, or failing that a numbered short name.
SheetRenames sheet_renames(const Document& doc, LinkRewriter& rewriter);

// The entry with the renamed sheets' names and references changed: the
// sheet list and defined names of the workbook, the formulas, hyperlink
// locations and validation lists of sheets, the ranges of charts, the
// source of pivot caches, the formulas of tables, the drawing links into
// the workbook and the part titles of the extended properties.
// Formulas keep their string literals and their references to other
// workbooks; a range of sheets is renamed at both ends. Any other entry,
// or no rename, comes back as it went in.
std::string rename_sheet_references(std::string_view entry_name, std::string xml,
                                    const SheetRenames& renames);

}  // namespace ostrel
