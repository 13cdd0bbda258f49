// Fixed patterns shared by the PDF reflow and the OCR layout: page-number
// lines, list-item starts and field labels. Each is compiled once.
#pragma once

#include "pattern/regex.h"

namespace ostrel {

// A whole line that is only a page number (第 3 页, - 12 -, 3 / 10, Page 2 of 9).
const Regex& page_number_line_regex();
// The same pattern in a cell of its own, for the built-in PDF extractor.
const Regex& page_number_line_regex_2();
// A line that starts a list item (1、, （三）, 十二、, 第十条, ●, 附件).
const Regex& list_item_start_regex();
// A line that starts with a field label and a colon.
const Regex& field_label_regex();

}  // namespace ostrel
