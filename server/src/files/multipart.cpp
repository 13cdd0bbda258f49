#include "files/multipart.h"

#include <iconv.h>
#include <string.h>

#include <cerrno>

#include "text/text_helpers.h"
#include "text/unicode.h"
#include "transport/http.h"

namespace ostrel {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kMaxBoundaryBytes = 256;

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The position of `needle` in `hay` from `from`, or npos.
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data())
            : std::string_view::npos;
}

// The parameters after the first ";" of a header value: name=token or
// name="quoted", names compared without case. A quoted value undoes only
// \" and \\, so that a Windows path sent unescaped keeps its separators.
class HeaderParams {
 public:
  explicit HeaderParams(std::string_view value) : rest_(value) {
    const std::size_t semi = rest_.find(';');
    first_ = trim_ascii_space(rest_.substr(0, semi));
    rest_ = semi == std::string_view::npos ? std::string_view() : rest_.substr(semi + 1);
  }

  std::string_view first() const { return first_; }

  // The first parameter of that name.
  std::optional<std::string> get(std::string_view wanted) const {
    std::string_view s = rest_;
    while (!s.empty()) {
      s = trim_ascii_space(s);
      const std::size_t eq = s.find_first_of("=;");
      if (eq == std::string_view::npos) return std::nullopt;
      const std::string_view name = trim_ascii_space(s.substr(0, eq));
      if (s[eq] == ';') {
        s.remove_prefix(eq + 1);
        continue;
      }
      s.remove_prefix(eq + 1);
      s = trim_ascii_space(s);
      std::string value;
      if (!s.empty() && s.front() == '"') {
        std::size_t i = 1;
        for (; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
          value.push_back(s[i]);
        }
        s.remove_prefix(std::min(i + 1, s.size()));
        const std::size_t semi = s.find(';');
        s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
      } else {
        const std::size_t semi = s.find(';');
        value = std::string(trim_ascii_space(s.substr(0, semi)));
        s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
      }
      if (ascii_iequals(name, wanted)) return value;
    }
    return std::nullopt;
  }

 private:
  std::string_view first_;
  std::string_view rest_;
};

// Reads the header block of one part into `part`; false when a line is
// not a header.
bool read_part_headers(std::string_view block, FormPart& part) {
  std::string_view disposition;
  while (!block.empty()) {
    const std::size_t eol = block.find(kCrlf);
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    if (line.empty()) continue;
    // Folded continuation lines belong to the header before; none we read
    // is ever folded by a browser, so they are only skipped.
    if (line.front() == ' ' || line.front() == '\t') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = trim_ascii_space(line.substr(0, colon));
    const std::string_view value = trim_ascii_space(line.substr(colon + 1));
    if (ascii_iequals(name, "Content-Disposition") && disposition.empty()) disposition = value;
    if (ascii_iequals(name, "Content-Type") && part.content_type.empty()) part.content_type = value;
  }
  if (!disposition.empty()) {
    const HeaderParams params(disposition);
    part.name = params.get("name").value_or("");
    if (auto filename = params.get("filename")) part.filename = sanitize_utf8(*filename);
  }
  return true;
}

// WHATWG labels of the encodings a text part may name, and the iconv name
// each is read with.
struct Label {
  std::string_view label;
  std::string_view iconv_name;  // empty: UTF-8
};
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", ""},
    {"unicode11utf8", ""},
    {"unicode20utf8", ""},
    {"utf-8", ""},
    {"utf8", ""},
    {"x-unicode20utf8", ""},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"chinese", "GB18030"},
    {"csgb2312", "GB18030"},
    {"csiso58gb231280", "GB18030"},
    {"gb2312", "GB18030"},
    {"gb_2312", "GB18030"},
    {"gb_2312-80", "GB18030"},
    {"gbk", "GB18030"},
    {"iso-ir-58", "GB18030"},
    {"x-gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"cn-big5", "BIG5-HKSCS"},
    {"csbig5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
};

std::string_view iconv_name_for(std::string_view content_type) {
  const auto charset = HeaderParams(content_type).get("charset");
  if (!charset) return "";
  const std::string_view label = trim_whitespace(*charset);
  for (const Label& l : kLabels) {
    if (ascii_iequals(l.label, label)) return l.iconv_name;
  }
  return "";  // unknown labels read as UTF-8
}

// `bytes` in the iconv encoding `from`, as UTF-8; each unreadable unit and
// a cut-off sequence at the end become U+FFFD.
std::string iconv_to_utf8(std::string_view bytes, const char* from, std::size_t unit) {
  iconv_t cd = ::iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return sanitize_utf8(bytes);
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  std::size_t written = 0;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  auto append_replacement = [&] {
    if (out.size() - written < 3) out.resize(out.size() * 2);
    const std::string r = utf8_from_char(kReplacementChar);
    out.replace(written, r.size(), r);
    written += r.size();
  };
  while (in_left > 0) {
    if (out.size() - written < 16) out.resize(out.size() * 2);
    char* out_at = out.data() + written;
    std::size_t out_left = out.size() - written;
    const std::size_t r = ::iconv(cd, &in, &in_left, &out_at, &out_left);
    written = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ) {
      append_replacement();
      const std::size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    } else {
      append_replacement();  // EINVAL: the input ends inside a sequence
      break;
    }
  }
  // Flush what a stateful decoder may still hold.
  for (;;) {
    if (out.size() - written < 16) out.resize(out.size() * 2);
    char* out_at = out.data() + written;
    std::size_t out_left = out.size() - written;
    const std::size_t r = ::iconv(cd, nullptr, nullptr, &out_at, &out_left);
    written = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    out.resize(out.size() * 2);
  }
  ::iconv_close(cd);
  out.resize(written);
  return out;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const HeaderParams params(content_type);
  if (!ascii_iequals(params.first(), "multipart/form-data")) return std::nullopt;
  auto boundary = params.get("boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryBytes) return std::nullopt;
  return boundary;
}

std::optional<std::vector<FormPart>> read_multipart(std::string_view body,
                                                    std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "\r\n--" + std::string(boundary);
  // The first delimiter opens the body or follows a preamble's line end.
  std::size_t at;
  if (body.substr(0, delimiter.size() - 2) == std::string_view(delimiter).substr(2)) {
    at = delimiter.size() - 2;
  } else {
    const std::size_t found = find_bytes(body, delimiter, 0);
    if (found == std::string_view::npos) return std::nullopt;
    at = found + delimiter.size();
  }

  std::vector<FormPart> parts;
  for (;;) {
    // Just after a delimiter: "--" closes the form; otherwise transport
    // padding and a line end open the next part.
    if (body.substr(at, 2) == "--") return parts;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
    if (body.substr(at, 2) != kCrlf) return std::nullopt;
    at += 2;

    FormPart part;
    std::size_t content;
    if (body.substr(at, 2) == kCrlf) {
      content = at + 2;  // a part without headers
    } else {
      const std::string_view window = body.substr(at, kMaxPartHeaderBytes + 4);
      const std::size_t end = find_bytes(window, "\r\n\r\n", 0);
      if (end == std::string_view::npos) return std::nullopt;
      if (!read_part_headers(window.substr(0, end), part)) return std::nullopt;
      content = at + end + 4;
    }
    const std::size_t next = find_bytes(body, delimiter, content);
    if (next == std::string_view::npos) return std::nullopt;  // no closing delimiter
    part.data = body.substr(content, next - content);
    if (parts.size() == kMaxFormParts) return std::nullopt;
    parts.push_back(std::move(part));
    at = next + delimiter.size();
  }
}

std::string decode_part_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitize_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return iconv_to_utf8(bytes.substr(2), "UTF-16LE", 2);
  if (bytes.starts_with("\xFE\xFF")) return iconv_to_utf8(bytes.substr(2), "UTF-16BE", 2);
  const std::string_view name = iconv_name_for(content_type);
  if (name.empty()) return sanitize_utf8(bytes);
  const std::size_t unit = name.starts_with("UTF-16") ? 2 : 1;
  return iconv_to_utf8(bytes, std::string(name).c_str(), unit);
}

}  // namespace ostrel
