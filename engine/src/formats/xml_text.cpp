/*
 * Resolves character references in Office XML text and removes the characters XML 1.0 forbids,
 * working on UTF-8 byte strings. An entry is moved out of the package as text only after a UTF-8
 * check. The text elements a run scanner finds are unescaped and joined in order.
 */
#include "formats/xml_text.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "formats/office_patterns.h"
#include "formats/tag_scan.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// The code point of the digits of a numeric reference, or nothing when they
// make no number below 2^32 or a digit is not ASCII.
std::optional<uint32_t> parse_code_point(std::string_view digits, unsigned base) {
  // The check runs after every digit, so value stays below 2^32·16+16 and the uint64_t cannot
  // overflow; hex digits "41" give 4·16+1 = 65.
  uint64_t value = 0;
  for (char ch : digits) {
    unsigned d;
    if (ch >= '0' && ch <= '9') {
      d = static_cast<unsigned>(ch - '0');
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      d = static_cast<unsigned>(ch - 'a' + 10);
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      d = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + d;
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool is_scalar_value(uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void append_entity(std::string& out, std::string_view name) {
  if (name == "lt") {
    out += '<';
  } else if (name == "gt") {
    out += '>';
  } else if (name == "amp") {
    out += '&';
  } else if (name == "quot") {
    out += '"';
  } else if (name == "apos") {
    out += '\'';
  } else {
    // Any name besides the five is read as numeric: "#x263A" yields hex digits "263A" and "#169"
    // yields decimal digits "169". A name that fails to parse, or that names a surrogate or a
    // value above 0x10FFFF, appends nothing.
    const bool hex = name.starts_with("#x");
    const auto code = parse_code_point(name.substr(hex ? 2 : 1), hex ? 16 : 10);
    if (code && is_scalar_value(*code)) append_utf8(out, static_cast<char32_t>(*code));
  }
}

}  // namespace

Error office_open_error() {
  return error_from_message("文件已损坏，或者不是 Office 文件");
}

Error entry_not_utf8_error(std::string_view entry_name) {
  return error_from_message(sanitize_utf8(entry_name) + " 不是 UTF-8");
}

Result<std::string> take_entry_text(Document& doc, std::size_t index) {
  // On a UTF-8 failure the bytes stay in the package; only valid text is moved out.
  std::string& bytes = doc.fill_package().entry_bytes[index];
  if (!is_valid_utf8(bytes)) return entry_not_utf8_error(doc.package().entry_names[index]);
  return std::move(bytes);
}

void append_unescaped(std::string& out, std::string_view text) {
  if (text.find('&') == std::string_view::npos) {
    out += text;
    return;
  }
  // copied marks where the last reference ended. The text between references is copied unchanged,
  // and the tail after the last one is appended below.
  std::size_t copied = 0;
  entity_regex().for_each(text, [&](const Match& m) {
    out.append(text.substr(copied, m.start() - copied));
    append_entity(out, m.str(text, 1));
    copied = m.end();
  });
  out.append(text.substr(copied));
}

std::string xml_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_unescaped(out, text);
  return out;
}

std::string strip_xml_forbidden_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const char32_t c = decode_utf8(text, i);
    const bool forbidden =
        (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
    // The code point's original bytes are copied, so kept text is not re-encoded.
    if (!forbidden) out.append(text.substr(from, i - from));
  }
  return out;
}

void append_unescaped_texts(std::string& out, std::string_view xml) {
  RunScanner scanner(xml, text_element_syntax());
  TagMatch m;
  while (scanner.next(m)) {
    // The match's first span holds byte offsets into xml of the escaped content to resolve.
    append_unescaped(out, xml.substr(m.first.start, m.first.end - m.first.start));
  }
}

std::string collect_unescaped_texts(std::string_view xml) {
  std::string out;
  append_unescaped_texts(out, xml);
  return out;
}

}  // namespace ostrel
