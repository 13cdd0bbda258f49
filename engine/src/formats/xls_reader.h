// Excel 97-2003 workbooks: a BIFF8 reader over the "Workbook" stream of the
// compound file, giving each worksheet's cells as numbers and texts (dates
// as ISO text, booleans and errors by name). Hidden sheets are read; chart
// and macro sheets are skipped. Formula cells give their cached result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "formats/generated_packages.h"

namespace ostrel {

// Caps on what a workbook may make us hold; tests lower them.
struct XlsLimits {
  std::size_t max_sheets = 10'000;
  // Width × height of the padded cell areas, summed over the workbook.
  uint64_t max_cells = 5'000'000;
  // Shared strings copied into cells: a string of 65,535 characters named
  // by every cell record would otherwise turn a megabyte into gigabytes.
  uint64_t max_text_bytes = uint64_t{256} << 20;
  uint64_t text_per_stream_byte = 64;  // plus 16 MB
};

Result<std::vector<Sheet>> read_xls(std::string_view bytes, const XlsLimits& limits = {});

Error xls_open_error(std::string_view description);
Error xls_sheet_error(std::string_view sheet, std::string_view description);

// "YYYY-MM-DD" and, when not midnight, " HH:MM:SS" for a serial counted
// from 30 December 1899; none when the serial is not finite or its year
// falls outside 1 to 9999.
std::optional<std::string> serial_date_text(double serial);
// Whether a number format shows a date or a time: the built-in date formats
// and custom formats with date codes outside quotes and brackets.
bool is_date_format(uint16_t builtin_index);
bool format_has_date_codes(std::string_view format);

}  // namespace ostrel
