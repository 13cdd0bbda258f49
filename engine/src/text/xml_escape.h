// Escaping text for XML and HTML, for the package writers and the server's
// pages and manifest alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

enum class XmlQuotes : uint8_t {
  None,    // element content: "&", "<" and ">" only
  Double,  // also '"' ("&quot;"), for a value between double quotes
  Both,    // also "'" ("&apos;"), for a value between either
};

std::string xml_escape(std::string_view text, XmlQuotes quotes = XmlQuotes::None);

inline std::string xml_escape_attribute(std::string_view text) {
  return xml_escape(text, XmlQuotes::Double);
}

}  // namespace ostrel
