// multipart/form-data bodies, already buffered by the transport: the parts in
// arrival order with views of their bytes (nothing is copied), and the
// decoding of a text part by the charset its content type names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Past these the form counts as malformed.
inline constexpr std::size_t kMaxFormParts = 100'000;
inline constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;

struct FormPart {
  // From Content-Disposition: the empty text when the part has no name;
  // none when it has no file name. The file name is valid UTF-8 (invalid
  // bytes become U+FFFD); the name is kept as sent.
  std::string name;
  std::optional<std::string> filename;
  std::string_view content_type;  // empty when the part has none
  std::string_view data;          // a view into the body
};

// The boundary parameter of a multipart/form-data content type; none when
// the type is another or the parameter is missing or empty.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// All parts of `body` up to the closing delimiter; none when the form is
// malformed: no opening or closing delimiter, a part without the blank line
// after its headers, a header line without a colon, too many parts or too
// long headers. What comes after the closing delimiter is ignored.
std::optional<std::vector<FormPart>> read_multipart(std::string_view body,
                                                    std::string_view boundary);

// A text part's bytes as UTF-8: a byte-order mark decides between UTF-8,
// UTF-16LE and UTF-16BE and is removed; otherwise the content type's charset
// (WHATWG labels of UTF-8, UTF-16, GBK / GB2312 / GB18030 read as GB18030,
// and Big5), UTF-8 for an unknown one or none. Malformed sequences become
// U+FFFD.
std::string decode_part_text(std::string_view bytes, std::string_view content_type);

}  // namespace ostrel
