/*
 * Escapes text byte by byte for XML or HTML. "&", "<" and ">" are always escaped, and quotes are
 * escaped according to XmlQuotes. Bytes of 0x80 and above are copied unchanged, so UTF-8 passes
 * through whole.
 */
#include "text/xml_escape.h"

namespace ostrel {

std::string xml_escape(std::string_view text, XmlQuotes quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (quotes == XmlQuotes::None) {
          out += c;
        } else {
          out += "&quot;";
        }
        break;
      case '\'':
        if (quotes == XmlQuotes::Both) {
          out += "&apos;";
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ostrel
