#include "report/scrub.h"

#include <cstdlib>

#include "pattern/regex.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// A user-folder prefix and the user name after it.
constexpr std::string_view kUserFolder = R"((?i)(/Users/|/home/|[A-Z]:\\Users\\)[^/\\\s:：，,]+)";

// A document name: a run of name characters (the corner and title brackets
// end it, as quotes do), a dot and a known extension
// not followed by an ASCII letter or digit (a Unicode \b would let
// "报告.docx失败" through). A match could only start inside a run of name
// characters where the previous match ended: everywhere else inside a run
// a match from the run's first character exists too, so only those
// positions are tried (\G or a separator before). That keeps the search
// linear on a long run without a dot, which would otherwise be scanned
// again from each of its characters.
constexpr std::string_view kDocumentName =
    R"((?i)(?:\G|(?<![^\s/\\:：，,“”"'<>|「」『』《》]))[^\s/\\:：，,“”"'<>|「」『』《》]+\.)"
    R"((docx?|docm|xlsx?|xlsm|pptx?|pptm|pdf|txt|md|csv|png|jpe?g|tiff?|bmp|webp|otmap|otscheme))"
    R"((?![A-Za-z0-9]))";

// An e-mail address, tried only where a run of local-part characters
// starts, for the same reason.
constexpr std::string_view kEmail = R"((?:\G|(?<![\w.+-]))[\w.+-]+@[\w-]+(?:\.[\w-]+)+)";

// A document name written whole inside quotes or brackets, spaces and all:
// the quote kept, the name replaced. At most 255 characters are looked at
// after each opening mark.
constexpr std::string_view kQuotedDocumentName =
    R"((?i)(["'“「『《])[^"'“”「」『』《》\r\n]{1,255}?\.)"
    R"((docx?|docm|xlsx?|xlsm|pptx?|pptm|pdf|txt|md|csv|png|jpe?g|tiff?|bmp|webp|otmap|otscheme))"
    R"((?=["'”」』》]))";

// The last part of a path after a slash or a backslash: the whole name up
// to its extension, spaces included.
constexpr std::string_view kPathDocumentName =
    R"((?i)(?<=[/\\])[^/\\\r\n"'“”「」<>|:：，,]{1,255}?\.)"
    R"((docx?|docm|xlsx?|xlsm|pptx?|pptm|pdf|txt|md|csv|png|jpe?g|tiff?|bmp|webp|otmap|otscheme))"
    R"((?![A-Za-z0-9]))";

// An absolute folder path wherever it stands: a slash that does not
// continue a word, a name, a URL's host or another path, then names joined
// by slashes, two of them or more, or one with a slash after it; a drive
// letter with backslashes likewise. A name ends at white space, quotes,
// brackets and the colons, commas and stops of either width, and at "["
// (a name already replaced). "/healthz" alone stays.
#define OSTREL_FOLDER_NAME R"([^/\\\s:：，,“”"'<>|\[\]()（）。；;]+)"
constexpr std::string_view kAbsoluteFolder =
    R"((?<![\w.\]/\\-])/(?!/))" OSTREL_FOLDER_NAME R"((?:(?:/)" OSTREL_FOLDER_NAME R"()+/?|/))"
    R"(|(?<![\w.\]\\])[A-Za-z]:\\)" OSTREL_FOLDER_NAME R"((?:(?:\\)" OSTREL_FOLDER_NAME
    R"()+\\?|\\))";
#undef OSTREL_FOLDER_NAME

// Seven digits or more with spaces or dashes between them, as telephone
// and card numbers are written (138-1234-5678, 6222 0212 3456 7890).
constexpr std::string_view kBrokenNumber = R"(\d(?:[ \t\-－]{1,3}\d|\d){6,})";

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
  static RegexCell quoted_document_name;
  static RegexCell path_document_name;
  static RegexCell document_name;
  static RegexCell absolute_folder;
  static RegexCell email;
  static RegexCell broken_number;
  static RegexCell long_number;
  std::string valid_home = is_valid_utf8(home) ? std::string(home) : sanitize_utf8(home);
  std::string out = replace_home(is_valid_utf8(text) ? text : sanitize_utf8(text), valid_home);
  out = replace_with(user_folder.get(kUserFolder), out, "~");
  // Whole names where their ends are known first; then any name that is
  // left, from its last space on.
  out = quoted_document_name.get(kQuotedDocumentName).replace_all(out, [&out](const Match& m) {
    return std::string(m.str(out, 1)) + "[文件]." + std::string(m.str(out, 2));
  });
  out = path_document_name.get(kPathDocumentName).replace_all(out, [&out](const Match& m) {
    return "[文件]." + std::string(m.str(out, 1));
  });
  out = document_name.get(kDocumentName).replace_all(out, [&out](const Match& m) {
    return "[文件]." + std::string(m.str(out, 1));
  });
  // A folder keeps the separator after it, so that "[文件夹]/[文件].pdf"
  // still shows a file in a folder.
  out = absolute_folder.get(kAbsoluteFolder).replace_all(out, [&out](const Match& m) {
    std::string_view path = m.str(out);
    std::string replaced = "[文件夹]";
    if (path.back() == '/' || path.back() == '\\') replaced += path.back();
    return replaced;
  });
  out = replace_with(email.get(kEmail), out, "[邮箱]");
  out = replace_with(broken_number.get(kBrokenNumber), out, "#");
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
