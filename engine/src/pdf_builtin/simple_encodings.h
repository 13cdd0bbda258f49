// The single-byte font encodings of PDF (Standard, WinAnsi, MacRoman,
// PDFDoc) as code-to-character tables, and glyph names read as characters
// for /Differences.
#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// 0 marks a code the encoding leaves undefined.
using CodeTable = std::array<char32_t, 256>;

enum class BaseEncoding { Standard, WinAnsi, MacRoman, PdfDoc };

const CodeTable& encoding_table(BaseEncoding encoding);
// "WinAnsiEncoding" and the like; nothing for other names.
bool base_encoding_from_name(std::string_view name, BaseEncoding& out);
// The character of a glyph name: the names of the four encodings, "uniXXXX"
// and "uXXXX" to "uXXXXXX"; 0 when the name is unknown.
char32_t glyph_name_char(std::string_view name);

}  // namespace ostrel
