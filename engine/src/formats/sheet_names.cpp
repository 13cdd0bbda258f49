#include "formats/sheet_names.h"

#include "formats/xml_text.h"
#include "pattern/regex.h"
#include "text/unicode.h"
#include "text/xml_escape.h"

namespace ostrel {

namespace {

OSTREL_PATTERN(sheet_tag_regex, R"re((<sheet\b[^<>]*?\bname=")([^"]*)")re")
// Elements whose content is a formula or a range: a cell's formula, a
// defined name, a validation list, a chart's range.
OSTREL_PATTERN(
    formula_element_regex,
    R"re((<(?:f|definedName|formula1|formula2|c:f|xm:f)\b[^<>]*(?<!/)>)([^<]*)(</(?:f|definedName|formula1|formula2|c:f|xm:f)>))re")
OSTREL_PATTERN(location_attribute_regex,
               R"re((<(?:hyperlink|worksheetSource)\b[^<>]*?\b(?:location|sheet)=")([^"]*)")re")
OSTREL_PATTERN(part_title_element_regex,
               R"re((<(?:vt:lpstr|vt:lpwstr)>)([^<]*)(</(?:vt:lpstr|vt:lpwstr)>))re")
// A sheet before "!" in a reference: quoted ('' for a quote inside), or
// bare (letters, digits, "_" and "." of any script).
OSTREL_PATTERN(sheet_reference_regex, R"re('((?:[^']|'')+)'!|([\p{L}\p{N}_.]+)!)re")

constexpr std::string_view kWorkbook = "xl/workbook.xml";

std::string sheet_safe(std::string name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '[') {
      out += "【";
    } else if (c == ']') {
      out += "】";
    } else if (c == '*') {
      out += "＊";
    } else {
      out += c;
    }
  }
  return out;
}

std::string doubled_quotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string undoubled_quotes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return out;
}

// A formula or range, still escaped, with its references to renamed sheets
// changed; `attribute` when it stands in an attribute value.
std::string renamed_references(std::string_view raw, const SheetRenames& renames, bool attribute) {
  const std::string text = xml_unescape(raw);
  bool changed = false;
  std::string out = sheet_reference_regex().replace_all(text, [&](const Match& m) {
    const bool quoted = m.has(1);
    const std::string name =
        quoted ? undoubled_quotes(m.str(text, 1)) : std::string(m.str(text, 2));
    const auto it = renames.find(name);
    if (it == renames.end()) return std::string(m.str(text, 0));
    changed = true;
    return "'" + doubled_quotes(it->second) + "'!";
  });
  if (!changed) return std::string(raw);
  return attribute ? xml_escape_attribute(out) : xml_escape(out);
}

template <typename F>
void replace_matches(const Regex& pattern, std::string& xml, F&& f) {
  Match first;
  if (!pattern.search(xml, 0, first)) return;
  const std::string before = xml;
  xml = pattern.replace_all(before, [&](const Match& m) { return f(std::string_view(before), m); });
}

}  // namespace

std::vector<std::string> workbook_sheet_names(const Document& doc) {
  std::vector<std::string> names;
  if (doc.kind != FileKind::Excel) return names;
  for (std::size_t i = 0; i < doc.entry_names.size(); ++i) {
    if (doc.entry_names[i] != kWorkbook) continue;
    const std::string& xml = doc.entry_bytes[i];
    if (!is_valid_utf8(xml)) break;
    sheet_tag_regex().for_each(
        xml, [&](const Match& m) { names.push_back(xml_unescape(m.str(xml, 2))); });
    break;
  }
  return names;
}

SheetRenames sheet_renames(const Document& doc, LinkRewriter& rewriter) {
  SheetRenames renames;
  for (const std::string& name : workbook_sheet_names(doc)) {
    std::string renamed = sheet_safe(rewriter.rewrite(name));
    if (renamed != name) renames.emplace(name, std::move(renamed));
  }
  return renames;
}

std::string rename_sheet_references(std::string_view entry_name, std::string xml,
                                    const SheetRenames& renames) {
  if (renames.empty()) return xml;
  const bool workbook = entry_name == kWorkbook;
  if (workbook) {
    replace_matches(sheet_tag_regex(), xml, [&](std::string_view text, const Match& m) {
      const auto it = renames.find(xml_unescape(m.str(text, 2)));
      const std::string value =
          it == renames.end() ? std::string(m.str(text, 2)) : xml_escape_attribute(it->second);
      return std::string(m.str(text, 1)) + value + "\"";
    });
  }
  const bool sheet = entry_name.starts_with("xl/worksheets/");
  const bool chart = entry_name.find("/charts/chart") != std::string_view::npos;
  const bool pivot = entry_name.starts_with("xl/pivotCache/");
  if (workbook || sheet || chart) {
    replace_matches(formula_element_regex(), xml, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) + renamed_references(m.str(text, 2), renames, false) +
             std::string(m.str(text, 3));
    });
  }
  if (sheet || pivot) {
    replace_matches(location_attribute_regex(), xml, [&](std::string_view text, const Match& m) {
      const std::string_view raw = m.str(text, 2);
      std::string value;
      if (pivot) {
        const auto it = renames.find(xml_unescape(raw));
        value = it == renames.end() ? std::string(raw) : xml_escape_attribute(it->second);
      } else {
        value = renamed_references(raw, renames, true);
      }
      return std::string(m.str(text, 1)) + value + "\"";
    });
  }
  if (entry_name == "docProps/app.xml") {
    replace_matches(part_title_element_regex(), xml, [&](std::string_view text, const Match& m) {
      const auto it = renames.find(xml_unescape(m.str(text, 2)));
      if (it == renames.end()) return std::string(m.str(text, 0));
      return std::string(m.str(text, 1)) + xml_escape(it->second) + std::string(m.str(text, 3));
    });
  }
  return xml;
}

}  // namespace ostrel
