// The column names of a spreadsheet's tables (xl/tables/tableN.xml) are
// copies of the table's header cells: spreadsheet programs repair a table
// whose names and header cells differ, and a masked header would still
// stand in clear in its column name. Written back after the cells.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "document/document.h"

namespace ostrel {

// `edits` is the writer's edit table (anchor index to new text). Gives the
// new XML of every table part whose column names change: an edited header
// cell's new text becomes its column's name. Names stay unique, compared
// without regard to ASCII case as the programs do; where a new name meets
// one already taken it gets a number ("**2"), and the header cell's text
// in `edits` gets the same, so that both still match.
std::map<std::size_t, std::string> follow_table_headers(const Document& doc,
                                                        std::map<std::size_t, std::string>& edits);

}  // namespace ostrel
