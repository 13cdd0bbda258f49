/*
 * Wraps libsodium's Base64 in its original, padded variant. Encoding sizes the output and writes
 * it in place at the end of the caller's string. Strict decoding adds checks of its own before and
 * after the library call. Wrapped decoding removes ASCII white space, then hands the compact text
 * to the strict decoder; when that refuses, strict_refusal supplies a reason in Chinese.
 */
#include "files/base64.h"

#include <sodium.h>

#include "text/text_helpers.h"

namespace ostrel {

namespace {

// '=' is accepted at any position here; where padding may stand is left to the library's decoder.
// Empty text passes.
bool is_base64_text(std::string_view text) {
  for (unsigned char c : text) {
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
  }
  return true;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Why compact text (no white space left) is not strict Base64.
std::string strict_refusal(std::string_view compact) {
  // Checks run from length to padding position. With "AB=CDEFG", pad is 2 and 2 + 2 < 8, so the
  // message names character 3; an '=' among the last two characters passes this check.
  if (compact.size() % 4 != 0) {
    return "去掉空白后有 " + std::to_string(compact.size()) +
           " 个字符，不是 4 的倍数（内容不完整，或少了末尾的 = 填充）";
  }
  const std::size_t pad = compact.find('=');
  if (pad != std::string_view::npos && pad + 2 < compact.size()) {
    return "= 只能出现在末尾，这里第 " + std::to_string(pad + 1) + " 个字符就出现了";
  }
  return "末尾的填充不规范（最后一个字符之前多出了不为零的位）";
}

}  // namespace

std::size_t base64_size(std::size_t bytes) {
  // ENCODED_LEN counts the closing NUL; for 4 bytes it is 9, so 8 characters are returned.
  return sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_ORIGINAL) - 1;  // without NUL
}

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  const std::size_t length = base64_size(bytes.size());
  // The tail grows by one more than the text so that sodium has room for its NUL, and the resize
  // after the call drops it; whatever `out` held before `at` is left as it was.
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
  // Room for the largest possible result plus slack: 8 characters give 9 bytes of room for at most
  // 6 decoded.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignored characters, the padded original alphabet, and the whole
  // text consumed: anything else is refused.
  int rc =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  // `end` must reach the end of the text, so anything left after valid padding makes the decode
  // fail.
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::optional<std::string> decode_wrapped_base64(std::string_view text, std::string& why) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_ascii_space(c)) continue;
    if (!is_base64_text(text.substr(i, 1))) {
      // i + 1 is the 1-based byte position in the text as given, white space included, so the
      // message points where a person sees the bad byte.
      why = "第 " + std::to_string(i + 1) +
            " 个字节不是 base64 字符（只能有 A-Z a-z 0-9 + / = 和空白）";
      return std::nullopt;
    }
    compact.push_back(static_cast<char>(c));
  }
  auto bytes = decode_strict_base64(compact);
  if (!bytes) why = strict_refusal(compact);
  return bytes;
}

}  // namespace ostrel
