#include "files/base64.h"

#include <sodium.h>

#include "text/text_helpers.h"

namespace ostrel {

namespace {

bool is_base64_text(std::string_view text) {
  for (unsigned char c : text) {
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
  }
  return true;
}

}  // namespace

std::size_t base64_size(std::size_t bytes) {
  return sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_ORIGINAL) - 1;  // without NUL
}

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  const std::size_t length = base64_size(bytes.size());
  out.resize(at + length + 1);  // sodium writes the closing NUL
  sodium_bin2base64(out.data() + at, length + 1,
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(at + length);
}

std::optional<std::string> decode_strict_base64(std::string_view text) {
  text = trim_whitespace(text);
  // The library's decoder takes bytes above 127 for alphabet characters;
  // they are refused here first.
  if (!is_base64_text(text)) return std::nullopt;
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters, the padded original alphabet, and the whole
  // text consumed: anything else is refused.
  int rc =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace ostrel
