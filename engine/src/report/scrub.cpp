#include "report/scrub.h"

#include <cstdlib>

#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// A user-folder prefix and the user name after it.
constexpr std::string_view kUserFolder = R"((?i)(/Users/|/home/|[A-Z]:\\Users\\)[^/\\\s:：，,]+)";

// A document name: a run of name characters, a dot and a known extension
// not followed by an ASCII letter or digit (a Unicode \b would let
// "报告.docx失败" through). A match could only start inside a run of name
// characters where the previous match ended: everywhere else inside a run
// a match from the run's first character exists too, so only those
// positions are tried (\G or a separator before). That keeps the search
// linear on a long run without a dot, which would otherwise be scanned
// again from each of its characters.
constexpr std::string_view kDocumentName =
    R"((?i)(?:\G|(?<![^\s/\\:：，,“”"'<>|]))[^\s/\\:：，,“”"'<>|]+\.)"
    R"((docx?|docm|xlsx?|xlsm|pptx?|pptm|pdf|txt|md|csv|png|jpe?g|tiff?|bmp|webp|otmap|otscheme))"
    R"((?![A-Za-z0-9]))";

// An e-mail address, tried only where a run of local-part characters
// starts, for the same reason.
constexpr std::string_view kEmail = R"((?:\G|(?<![\w.+-]))[\w.+-]+@[\w-]+(?:\.[\w-]+)+)";

constexpr std::string_view kLongNumber = R"(\d{6,})";

std::string replace_home(std::string_view text, std::string_view home) {
  if (home.size() < 4) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(home, pos)) != std::string_view::npos;
       pos = hit + home.size()) {
    out.append(text.substr(pos, hit - pos));
    out += '~';
  }
  out.append(text.substr(pos));
  return out;
}

std::string replace_with(const Regex& re, std::string_view text, std::string_view with) {
  return re.replace_all(text, [with](const Match&) { return std::string(with); });
}

}  // namespace

std::string sanitize_error_text_with_home(std::string_view text, std::string_view home) {
  static RegexCell user_folder;
  static RegexCell document_name;
  static RegexCell email;
  static RegexCell long_number;
  std::string valid_home = is_valid_utf8(home) ? std::string(home) : sanitize_utf8(home);
  std::string out = replace_home(is_valid_utf8(text) ? text : sanitize_utf8(text), valid_home);
  out = replace_with(user_folder.get(kUserFolder), out, "~");
  out = document_name.get(kDocumentName).replace_all(out, [&out](const Match& m) {
    return "[文件]." + std::string(m.str(out, 1));
  });
  out = replace_with(email.get(kEmail), out, "[邮箱]");
  return replace_with(long_number.get(kLongNumber), out, "#");
}

std::string sanitize_error_text(std::string_view text) {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  return sanitize_error_text_with_home(text, home ? std::string_view(home) : std::string_view());
}

std::string_view truncate_chars(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < limit && i < text.size(); ++n) decode_utf8(text, i);
  return text.substr(0, i);
}

}  // namespace ostrel
