/*
 * Turns a static request path into a relative name before any file system lookup. Encoded slashes
 * are rejected on the raw text, the path is percent-decoded exactly once, and the decoded text is
 * checked for UTF-8, backslashes, NUL and dot segments before its leading slashes are removed.
 */
#include "web/static_paths.h"

#include "transport/http.h"

namespace ostrel {

namespace {

// Checked before decoding, because once decoded a "%2F" cannot be told apart from a real
// separator.
bool has_encoded_slash(std::string_view raw) {
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] == '%' && raw[i + 1] == '2' && (raw[i + 2] == 'f' || raw[i + 2] == 'F')) return true;
  }
  return false;
}

// Every segment of the decoded path is an ordinary name.
bool plain_segments(std::string_view decoded) {
  if (decoded.find('\\') != std::string_view::npos) return false;
  if (decoded.find('\0') != std::string_view::npos) return false;
  std::size_t pos = 0;
  for (;;) {
    auto slash = decoded.find('/', pos);
    std::string_view seg =
        decoded.substr(pos, slash == std::string_view::npos ? decoded.npos : slash - pos);
    // Empty segments, as in "a//b", pass; only "." and ".." are refused. Since decoding happens
    // once, "%252e" becomes the literal name "%2e".
    if (seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

}  // namespace

std::optional<std::string> decode_static_path(std::string_view request_path) {
  if (has_encoded_slash(request_path)) return std::nullopt;
  auto decoded = percent_decode(request_path);
  if (!decoded || !is_utf8(*decoded) || !plain_segments(*decoded)) return std::nullopt;
  // The leading slashes are removed after the checks: "/a.js" gives "a.js", and "///" gives "",
  // which names the folder itself.
  std::size_t lead = decoded->find_first_not_of('/');
  decoded->erase(0, lead == std::string::npos ? decoded->size() : lead);
  return decoded;
}

}  // namespace ostrel
