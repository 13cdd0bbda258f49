/*
 * Hands out the shared layout patterns. Each is compiled on the first call through a
 * function-local RegexCell and then returned by reference. The two page-number accessors compile
 * the same pattern text into separate cells, so they return distinct Regex objects.
 */
#include "pattern/layout_patterns.h"

namespace ostrel {

namespace {
constexpr const char* kPageNumberLine =
    "^\\s*(?:第\\s*\\d+\\s*页\\s*(?:[,，/]?\\s*总?共\\s*\\d+\\s*页)?|[-—－]\\s*\\d+\\s*[-—－]|"
    "\\d+\\s*/\\s*\\d+|Page\\s*\\d+(?:\\s*of\\s*\\d+)?)\\s*$";
}  // namespace

const Regex& page_number_line_regex() {
  static RegexCell cell;
  return cell.get(kPageNumberLine);
}

const Regex& page_number_line_regex_2() {
  static RegexCell cell;
  return cell.get(kPageNumberLine);
}

const Regex& list_item_start_regex() {
  static RegexCell cell;
  return cell.get(
      "^(?:\\d{1,3}\\s?[、.．)）]|[（(][一二三四五六七八九十\\d]{1,3}[)）]|[一二三四五六七八九十]{"
      "1,3}、|"
      "第[一二三四五六七八九十\\d]+[条章节]|[●•·■□◆]|附件)");
}

const Regex& field_label_regex() {
  static RegexCell cell;
  return cell.get("^[\\p{Han}（）()、/A-Za-z]{2,20}[：:]");
}

}  // namespace ostrel
