// Identifiers broken at a line end: whether the end of one line and the
// start of the next make one whole e-mail address, URL or checked number
// that neither piece is alone. The layout repair of typed text and the
// readers of table cells on text and recognised pages join lines on these
// answers, so that an identifier is found across the break and nothing is
// made up across it.
#pragma once

#include <string_view>

namespace ostrel {

// A mark after the number of an item: 1) 2. 3、 4． 5）.
bool is_item_mark(char32_t c);

// "姓名：…": a short CJK label and a colon within the first 10 characters.
bool is_label_line(std::u32string_view line);

// A number at the end of `line` that continues at the start of `next`:
// the two pieces make one checked identifier (a mobile number, a resident
// identity number, a card number) that neither piece is alone, so that a
// mobile number is never run into a date on the next line. In one table
// cell (`same_cell`) the first line may pass a check alone.
bool number_continues(std::u32string_view line, std::u32string_view next, bool same_cell = false);

// An e-mail address or a URL broken at the end of `line`: the join gives
// an address across the break that the line alone does not hold whole. In
// one table cell the line may hold a whole address already ("a@b.co" over
// "m"): the cell says the rest belongs to it.
bool address_continues(std::u32string_view line, std::u32string_view next, bool same_cell = false);

// Whether the last piece of a table cell's line, `line`, and the line the
// cell wraps onto, `next`, make one whole identifier across the break: an
// e-mail address or URL, or a number that passes its check and that neither
// piece is alone. Both are the cell's own text, without the other cells.
bool cell_line_continues(std::u32string_view line, std::u32string_view next);

}  // namespace ostrel
