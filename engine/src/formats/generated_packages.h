// New Office packages written from plain content: a Word document from
// paragraphs and tables (the masked copy of a PDF file, scan or image, and
// the converted form of a Word 97-2003 file), a presentation from slide
// texts and a workbook from sheets of cells. Every part is one line of
// UTF-8 XML with nothing between its elements.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "formats/zip_archive.h"

namespace ostrel {

struct Paragraph {
  std::string text;  // LF gives a line break
};
struct Table {
  std::vector<std::vector<std::string>> rows;  // rows may differ in length
};
using Block = std::variant<Paragraph, Table>;

struct SheetText {
  std::string text;
};
struct SheetNumber {
  double value = 0;
};
struct SheetEmpty {};
using SheetCell = std::variant<SheetText, SheetNumber, SheetEmpty>;

struct Sheet {
  std::string name;
  std::vector<std::vector<SheetCell>> rows;
};

using SlideTexts = std::vector<std::string>;

Result<std::string> build_docx(const std::vector<Block>& blocks);
Result<std::string> build_pptx(const std::vector<SlideTexts>& slides);
Result<std::string> build_xlsx(const std::vector<Sheet>& sheets);
// The same packages' entries before they are zipped, in archive order.
std::vector<ZipEntryToWrite> docx_entries(const std::vector<Block>& blocks);
std::vector<ZipEntryToWrite> pptx_entries(const std::vector<SlideTexts>& slides);
Result<std::vector<ZipEntryToWrite>> xlsx_entries(const std::vector<Sheet>& sheets);

// Ready for XML content and attribute values: invalid characters dropped,
// then "&", "<", ">" and the double quote escaped.
std::string xml_text(std::string_view text);
// Without C0 controls other than TAB and LF, C1 controls, U+FFFE and
// U+FFFF: what XML cannot carry, CR and the invisible rest.
std::string strip_xml_invalid_chars(std::string_view text);

std::string docx_runs(std::string_view text);
// Without []:*?/\ and at most 31 characters.
std::string sanitize_sheet_name(std::string_view name);
std::string theme_color_elements();

// Column letters of a zero-based column: A … Z, AA … ZZ, AAA …
std::string column_letters(std::size_t column);
// The shortest decimal form that reads back as the value, never with an
// exponent.
std::string plain_number(double value);

}  // namespace ostrel
