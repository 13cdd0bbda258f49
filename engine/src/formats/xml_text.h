// The small text routines the Office readers and writers share: character
// references, escaping, the text of one entry, and the errors they raise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "text/xml_escape.h"

namespace ostrel {

Error office_open_error();
Error entry_not_utf8_error(std::string_view entry_name);

// The entry's bytes as text, when they are valid UTF-8, moved out of
// `entry_bytes` (left empty) for a part that the document keeps in `parts`:
// a package is then held once, not twice.
Result<std::string> take_entry_text(Document& doc, std::size_t index);

// Resolves the five named references and numeric ones (the text is valid
// UTF-8). A numeric reference
// that names no Unicode scalar value is dropped; anything else ("&nbsp;",
// "&#X41;") stays as written.
std::string xml_unescape(std::string_view text);
void append_unescaped(std::string& out, std::string_view text);

// Without what XML 1.0 cannot carry: U+0000–U+0008, U+000B, U+000C,
// U+000E–U+001F, U+FFFE and U+FFFF. Text spliced into a package goes through
// this, since restored texts and percent-decoded values may hold them.
std::string strip_xml_forbidden_chars(std::string_view text);

// The resolved texts of every <t> element, joined in order.
std::string collect_unescaped_texts(std::string_view xml);
void append_unescaped_texts(std::string& out, std::string_view xml);

}  // namespace ostrel
