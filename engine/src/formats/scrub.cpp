#include "formats/scrub.h"

#include <string.h>  // memmem, memrchr

#include <algorithm>
#include <array>

#include "formats/ooxml_reader.h"
#include "formats/xml_check.h"
#include "formats/xml_text.h"
#include "pattern/regex.h"
#include "text/offset_index.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// The attribute text of an open tag stops at "<" as well as ">": no
// well-formed value holds "<", and a run of open tags without ">" must not
// make every one of them scan to the end of the entry. A "/" right before
// ">" makes a self-closed element, which has no content to empty.
#define OSTREL_OPEN_TAG_REST R"re((\s[^<>]*+)?(?<!/)>)re"

constexpr std::string_view kPropertyNames =
    "dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|cp:category|"
    "cp:contentStatus|dc:identifier|Manager|Company|Template|HyperlinkBase";
constexpr std::string_view kFixedDate = "2000-01-01T00:00:00Z";

OSTREL_PATTERN(property_regex,
               "(?s)<(dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|dc:description|"
               "cp:category|cp:contentStatus|dc:identifier|Manager|Company|Template|"
               "HyperlinkBase)" OSTREL_OPEN_TAG_REST
               ".*?</(?:dc:creator|cp:lastModifiedBy|dc:title|dc:subject|cp:keywords|"
               "dc:description|cp:category|cp:contentStatus|dc:identifier|Manager|Company|Template|"
               "HyperlinkBase)>")
OSTREL_PATTERN(date_regex,
               "(?s)<(dcterms:created|dcterms:modified|cp:lastPrinted)" OSTREL_OPEN_TAG_REST
               ".*?</(?:dcterms:created|dcterms:modified|cp:lastPrinted)>")
OSTREL_PATTERN(custom_property_regex,
               R"re((?s)<(vt:lpwstr|vt:lpstr|vt:bstr)>.*?</(?:vt:lpwstr|vt:lpstr|vt:bstr)>)re")
// Besides revision marks: the author entries of Word's people part
// (w15:author), who last refreshed a pivot cache, and who shares or last
// changed a shared workbook (userName); all name the same people as the
// document's author.
OSTREL_PATTERN(
    revision_attribute_regex,
    R"re(\b(w:author|w:initials|w15:userId|w15:providerId|w15:author|refreshedBy|userName|w:date)="[^"]*")re")
OSTREL_PATTERN(author_element_regex, R"re((?s)<author>.*?</author>)re")
OSTREL_PATTERN(person_attribute_regex,
               R"re(\b(name|initials|userId|displayName|providerId)="[^"]*")re")
OSTREL_PATTERN(relationship_regex, R"re(<Relationship\b[^<>]*>)re")
OSTREL_PATTERN(target_regex, R"re(\bTarget="([^"]*)")re")
OSTREL_PATTERN(field_code_regex, R"re((<w:instrText\b[^<>]*>)([^<]*)(</w:instrText>))re")
OSTREL_PATTERN(tooltip_regex, R"re(\b(w:tooltip|tooltip|display)="([^"]*)")re")
// Copies of cell values a workbook keeps beside its sheets: the strings of
// pivot caches and the names of their fields and data fields, and the
// values of filters.
OSTREL_PATTERN(
    value_copy_attribute_regex,
    R"re((<(?:s|cacheField|dataField|item|filter|customFilter)\s[^<>]*?\b(?:v|name|n|val)=")([^"]*)")re")
// The same in element content: the caches and titles of charts, and the
// text of notes.
OSTREL_PATTERN(value_copy_element_regex,
               R"re((<(?:c:v|a:t|t)\b[^<>]*(?<!/)>)([^<]*)(</(?:c:v|a:t|t)>))re")
// Words written beside the text the readers take, which Office shows or
// reads out all the same: the alternative text and titles of pictures and
// shapes, simple fields' codes, what a data-validation list prompts, the
// comment of a defined name, the text a conditional format looks for, and
// where in the workbook a hyperlink leads (renamed sheets are followed
// before, so that what is left of a name there names no sheet).
OSTREL_PATTERN(
    described_attribute_regex,
    R"re(\b(descr|title|alt|w:instr|prompt|promptTitle|error|errorTitle|comment|text|location)="([^"]*)")re")
// Word's document variables, the names and tags of content controls, a
// form field's help, default and list entries.
OSTREL_PATTERN(
    word_value_regex,
    R"re((<w:(?:docVar|alias|tag|statusText|helpText|default|listEntry)\b[^<>]*?\bw:val=")([^"]*)")re")
// Runs of parts no reader takes: building blocks, SmartArt, drawings of
// sheets, slide layouts and masters.
OSTREL_PATTERN(drawing_text_regex,
               R"re((<(?:a:t|w:t|w:delText)\b[^<>]*(?<!/)>)([^<]*)(</(?:a:t|w:t|w:delText)>))re")
// Every run and string of a package embedded in another.
OSTREL_PATTERN(
    embedded_run_regex,
    R"re((<(?:a:t|w:t|w:delText|t)\b[^<>]*(?<!/)>)([^<]*)(</(?:a:t|w:t|w:delText|t)>))re")
// A threaded comment of a workbook: its whole text in one element.
OSTREL_PATTERN(thread_text_regex, R"re((<text\b[^<>]*(?<!/)>)([^<]*)(</text>))re")
// A sheet's printed headers and footers, and the lists of its data
// validations.
OSTREL_PATTERN(
    sheet_text_regex,
    R"re((<(?:oddHeader|oddFooter|evenHeader|evenFooter|firstHeader|firstFooter|formula1|formula2)\b[^<>]*(?<!/)>)([^<]*)(</(?:oddHeader|oddFooter|evenHeader|evenFooter|firstHeader|firstFooter|formula1|formula2)>))re")
// A defined name's formula, and a string constant in it ("" for a quote).
OSTREL_PATTERN(defined_name_regex, R"re((<definedName\b[^<>]*(?<!/)>)([^<]*)(</definedName>))re")
// The formula of a conditional format ("cells that contain …").
OSTREL_PATTERN(conditional_formula_regex, R"re((<formula\b[^<>]*(?<!/)>)([^<]*)(</formula>))re")
OSTREL_PATTERN(string_constant_regex, R"re("((?:[^"]++|"")*+)")re")
// The titles of the parts a package lists in its extended properties:
// slide titles and sheet names.
OSTREL_PATTERN(part_title_regex,
               R"re((<(?:vt:lpstr|vt:lpwstr)>)([^<]*)(</(?:vt:lpstr|vt:lpwstr)>))re")
// The values of a custom XML data part: content controls bound to it take
// their text from there when the document opens. The value stops at ">"
// too, so that a run of ">" without "<" is read once.
OSTREL_PATTERN(element_content_regex, R"re((>)([^<>]++)(<))re")

#undef OSTREL_OPEN_TAG_REST

// The end of the last closing tag of `names` ("a|b|c"), 0 when none.
// The last place of `tag` (a closing tag: "</" and more) in `xml`, or npos.
// rfind compares the whole tag at every position from the end of the part;
// this jumps from one "<" to the one before.
std::size_t last_closing_tag(std::string_view xml, std::string_view tag) {
  if (tag.size() < 2 || tag.size() > xml.size()) return std::string_view::npos;
  std::size_t limit = xml.size() - tag.size() + 1;  // places [0, limit) can hold it
  while (limit > 0) {
    const void* lt = ::memrchr(xml.data(), '<', limit);
    if (lt == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lt) - xml.data());
    if (xml[at + 1] == tag[1] && xml.compare(at, tag.size(), tag) == 0) return at;
    limit = at;
  }
  return std::string_view::npos;
}

std::size_t last_closing_tag_end(std::string_view xml, std::string_view names) {
  std::size_t end = 0;
  std::size_t from = 0;
  while (from <= names.size()) {
    std::size_t bar = names.find('|', from);
    if (bar == std::string_view::npos) bar = names.size();
    const std::string closer = "</" + std::string(names.substr(from, bar - from)) + ">";
    const std::size_t at = last_closing_tag(xml, closer);
    if (at != std::string_view::npos) end = std::max(end, at + closer.size());
    from = bar + 1;
  }
  return end;
}

// An open…close rule run only over the text up to the last closing tag:
// every match ends at one, and without this guard each open tag that has
// none would send the shortest-match scan to the end of the entry again.
// `f` sees the matches against the text it is given.
template <typename F>
std::string replace_closed_elements(const Regex& pattern, std::string_view xml,
                                    std::string_view closers, F&& f) {
  const std::size_t end = last_closing_tag_end(xml, closers);
  if (end == 0) return std::string(xml);
  const std::string_view head = xml.substr(0, end);
  std::string out = pattern.replace_all(head, [&](const Match& m) { return f(head, m); });
  out.append(xml.substr(end));
  return out;
}

std::string emptied_element(std::string_view text, const Match& m, std::string_view content) {
  const std::string_view name = m.str(text, 1);
  return "<" + std::string(name) + std::string(m.str(text, 2)) + ">" + std::string(content) + "</" +
         std::string(name) + ">";
}

std::string blank_attribute(std::string_view text, const Match& m) {
  return std::string(m.str(text, 1)) + "=\"\"";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + from.size())) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

// Whether `text` holds `literal`: far cheaper than a pattern's search over
// the parts, most of them, that hold nothing the pattern could match.
bool holds(std::string_view text, std::string_view literal) {
  return ::memmem(text.data(), text.size(), literal.data(), literal.size()) != nullptr;
}

// `pattern.replace_all` over `text`, which stays as it is, uncopied, when
// nothing matches: most parts of a package hold no revision marks, field
// codes or tooltips, and some are many megabytes. `f` sees `text`.
template <typename F>
void replace_in_place(const Regex& pattern, std::string& text, F&& f) {
  Match first;
  if (!pattern.search(text, 0, first)) return;
  const std::string_view before = text;
  text = pattern.replace_all(before, [&](const Match& m) { return f(before, m); });
}

bool is_property_entry(std::string_view entry_name) {
  return entry_name == "docProps/core.xml" || entry_name == "docProps/app.xml" ||
         entry_name == "docProps/custom.xml";
}

bool is_relationship_entry(std::string_view entry_name) {
  return entry_name.size() >= 5 && entry_name.ends_with(".rels");
}

// scrub_metadata of an entry other than the property parts, in place.
void scrub_part_metadata(std::string_view entry_name, std::string& out) {
  replace_in_place(revision_attribute_regex(), out, [](std::string_view text, const Match& m) {
    if (m.str(text, 1) == "w:date") return "w:date=\"" + std::string(kFixedDate) + "\"";
    return blank_attribute(text, m);
  });
  const bool persons = entry_name.starts_with("xl/persons");
  if (entry_name.starts_with("xl/comments") || entry_name.starts_with("xl/threadedComments") ||
      persons) {
    out = replace_closed_elements(
        author_element_regex(), out, "author",
        [](std::string_view, const Match&) { return std::string("<author></author>"); });
  }
  if (entry_name.starts_with("ppt/commentAuthors") || entry_name.starts_with("ppt/authors") ||
      entry_name.starts_with("xl/revisions/userNames") || persons) {
    replace_in_place(person_attribute_regex(), out, [](std::string_view text, const Match& m) {
      return blank_attribute(text, m);
    });
  }
}

bool holds_value_copy_attributes(std::string_view entry_name) {
  return entry_name.starts_with("xl/pivotCache/") || entry_name.starts_with("xl/pivotTables/") ||
         entry_name.starts_with("xl/worksheets/") || entry_name.starts_with("xl/tables/");
}

bool holds_value_copy_elements(std::string_view entry_name) {
  return entry_name.find("/charts/chart") != std::string_view::npos ||
         entry_name.starts_with("xl/comments") || entry_name.starts_with("xl/threadedComments");
}

// A number with a fraction or an exponent, as a chart's number cache holds
// one: never rewritten, for its digits are no identifier (as in number
// cells) and a masked piece would turn it into text. Whole numbers go
// through: a phone or an ID in a cache is masked like its cell.
bool is_fractional_number(std::string_view raw) {
  if (raw.find_first_of(".eE") == std::string_view::npos) return false;
  for (char c : raw) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e')) {
      return false;
    }
  }
  return true;
}

// Group 2 of each match through the rewriter, groups 1 and 3 kept.
void rewrite_element_values(const Regex& pattern, std::string& out, LinkRewriter& rewriter) {
  replace_in_place(pattern, out, [&](std::string_view text, const Match& m) {
    return std::string(m.str(text, 1)) + rewrite_attribute_value(rewriter, m.str(text, 2), false) +
           std::string(m.str(text, 3));
  });
}

// Whether the readers take the runs of this entry into the document's
// text, where the body's edits reach them.
bool runs_are_read(std::string_view entry_name) {
  return is_word_part(entry_name) || entry_name.starts_with("ppt/slides/slide") ||
         entry_name.starts_with("ppt/notesSlides/") || entry_name.starts_with("ppt/comments/");
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

// Which of the attribute passes below an entry needs, from one walk over
// its attributes: a search per name would read a large body part a dozen
// times.
struct SecondaryAttributes {
  bool described = false;    // described_attribute_regex
  bool word_values = false;  // word_value_regex
};

SecondaryAttributes find_secondary_attributes(std::string_view xml) {
  static constexpr std::string_view kDescribed[] = {
      "descr", "title",      "alt",     "prompt", "promptTitle",
      "error", "errorTitle", "comment", "text",   "location"};
  static constexpr std::string_view kWordValues[] = {
      "w:docVar", "w:alias", "w:tag", "w:statusText", "w:helpText", "w:default", "w:listEntry"};
  SecondaryAttributes found;
  for (std::size_t at = xml.find("=\""); at != std::string_view::npos;
       at = xml.find("=\"", at + 2)) {
    std::size_t from = at;
    while (from > 0 && is_name_char(xml[from - 1])) --from;
    const std::string_view name = xml.substr(from, at - from);
    if (name == "w:val") {
      if (found.word_values) continue;
      // The tag's start, looked for a bounded way back: a tag of longer
      // attributes than that is not one of these small elements.
      const std::size_t reach = std::min<std::size_t>(from, 1024);
      const void* found_lt = ::memrchr(xml.data() + from - reach, '<', reach);
      if (found_lt == nullptr) continue;
      const std::size_t lt =
          static_cast<std::size_t>(static_cast<const char*>(found_lt) - xml.data());
      std::size_t end = lt + 1;
      while (end < from && is_name_char(xml[end])) ++end;
      const std::string_view element = xml.substr(lt + 1, end - lt - 1);
      for (std::string_view listed : kWordValues) found.word_values |= element == listed;
    } else if (!found.described) {
      const std::size_t colon = name.rfind(':');
      const std::string_view local =
          colon == std::string_view::npos ? name : name.substr(colon + 1);
      for (std::string_view listed : kDescribed) found.described |= local == listed;
      found.described |= name == "w:instr";
    }
    if (found.described && found.word_values) break;
  }
  return found;
}

// The string constants in the formulas that group 2 of `pattern` holds
// ("" for a quote); the rest of a formula names cells and sheets, and an
// amount masked in the body must not turn a reference into text.
void rewrite_formula_constants(const Regex& pattern, std::string& out, LinkRewriter& rewriter) {
  replace_in_place(pattern, out, [&](std::string_view text, const Match& m) {
    const std::string_view formula = m.str(text, 2);
    const std::string constants = string_constant_regex().replace_all(formula, [&](const Match& c) {
      std::string value(c.str(formula, 1));
      replace_every(value, "\"\"", "\"");
      std::string rewritten = rewrite_attribute_value(rewriter, value, false);
      replace_every(rewritten, "\"", "\"\"");
      return "\"" + rewritten + "\"";
    });
    return std::string(m.str(text, 1)) + constants + std::string(m.str(text, 3));
  });
}

// Where a sheet's cells end: its printed headers, validations and their
// prompts all come after them, and only that part is searched.
std::size_t sheet_tail_start(std::string_view sheet) {
  const std::size_t cells_end = last_closing_tag(sheet, "</sheetData>");
  return cells_end == std::string_view::npos ? 0 : cells_end;
}

// The attribute passes over `out` from `from` on.
void rewrite_secondary_attributes(std::string& out, std::size_t from, LinkRewriter& rewriter) {
  const SecondaryAttributes attributes =
      find_secondary_attributes(std::string_view(out).substr(from));
  if (!attributes.described && !attributes.word_values) return;
  std::string tail = out.substr(from);
  if (attributes.described) {
    replace_in_place(described_attribute_regex(), tail, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) + "=\"" +
             rewrite_attribute_value(rewriter, m.str(text, 2), true) + "\"";
    });
  }
  if (attributes.word_values) {
    replace_in_place(word_value_regex(), tail, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) + rewrite_attribute_value(rewriter, m.str(text, 2), true) +
             "\"";
    });
  }
  out.replace(from, std::string::npos, tail);
}

// Text a person reads, or Office shows, that lies outside the document's
// text: it gets the body's placeholders and the numbers found in it, like
// links.
void rewrite_secondary_text(std::string_view entry_name, std::string& out, LinkRewriter& rewriter) {
  const bool sheet = entry_name.starts_with("xl/worksheets/");
  const std::size_t from = sheet ? sheet_tail_start(out) : 0;
  rewrite_secondary_attributes(out, from, rewriter);
  if (!runs_are_read(entry_name) && !holds_value_copy_elements(entry_name) &&
      (holds(out, "<a:t") || holds(out, "<w:t") || holds(out, "<w:delText"))) {
    rewrite_element_values(drawing_text_regex(), out, rewriter);
  }
  if (entry_name.starts_with("xl/threadedComments")) {
    rewrite_element_values(thread_text_regex(), out, rewriter);
  }
  if (sheet) {
    const std::string_view tail = std::string_view(out).substr(from);
    if (holds(tail, "<headerFooter") || holds(tail, "<formula")) {
      std::string rewritten(tail);
      rewrite_element_values(sheet_text_regex(), rewritten, rewriter);
      rewrite_formula_constants(conditional_formula_regex(), rewritten, rewriter);
      out.replace(from, std::string::npos, rewritten);
    }
  }
  if (entry_name == "docProps/app.xml") rewrite_element_values(part_title_regex(), out, rewriter);
  if (entry_name == "xl/workbook.xml" && holds(out, "<definedName")) {
    rewrite_formula_constants(defined_name_regex(), out, rewriter);
  }
  if (entry_name.starts_with("customXml/item") && !entry_name.starts_with("customXml/itemProps")) {
    rewrite_element_values(element_content_regex(), out, rewriter);
  }
  // The core properties scrub_metadata leaves (revision, language,
  // version) are no one's name or number, unless someone typed one there;
  // its fixed dates stay dates whatever the body masked.
  if (entry_name == "docProps/core.xml") {
    replace_in_place(element_content_regex(), out, [&](std::string_view text, const Match& m) {
      const std::string_view value = m.str(text, 2);
      return std::string(m.str(text, 1)) +
             (value == kFixedDate ? std::string(value)
                                  : rewrite_attribute_value(rewriter, value, false)) +
             std::string(m.str(text, 3));
    });
  }
}

// Whether the readers take this entry's text (runs, cells and shared
// strings): its XML was checked at loading, and its words that no reader
// takes are only found by walking it.
bool is_part_read_for_text(std::string_view entry_name) {
  return runs_are_read(entry_name) || entry_name == "xl/sharedStrings.xml" ||
         (entry_name.starts_with("xl/worksheets/sheet") && entry_name.ends_with(".xml") &&
          entry_name.find('/', 14) == std::string_view::npos);
}

// A comment or a processing instruction written back must still end
// where it did: a rewritten value never holds its closing mark.
std::string without_closing_mark(std::string text, StrayKind kind) {
  if (kind == StrayKind::Comment) {
    replace_every(text, "--", "- -");
    if (text.ends_with('-')) text += ' ';
  } else {
    replace_every(text, "?>", "? >");
  }
  return text;
}

// Words of a part read for text that stand outside every element its
// reader takes (an element of no known name, a comment, a processing
// instruction): they go through the rewriter like links, so that nothing
// of a part is written back unread.
void rewrite_stray_text(std::string_view entry_name, std::string& out, LinkRewriter& rewriter) {
  if (!is_part_read_for_text(entry_name)) return;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::vector<std::string> rewritten;
  const std::string_view xml = out;
  for_each_stray_text(entry_name, xml, [&](const StrayText& stray) {
    const std::string_view raw = xml.substr(stray.start, stray.end - stray.start);
    std::string value;
    if (stray.kind == StrayKind::Text) {
      value = rewrite_attribute_value(rewriter, raw, false);
    } else {
      value = without_closing_mark(rewriter.rewrite(raw), stray.kind);
    }
    if (value == raw) return;
    ranges.emplace_back(stray.start, stray.end);
    rewritten.push_back(std::move(value));
  });
  if (ranges.empty()) return;
  std::string edited;
  edited.reserve(out.size());
  std::size_t copied = 0;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    edited.append(xml.substr(copied, ranges[k].first - copied));
    edited += rewritten[k];
    copied = ranges[k].second;
  }
  edited.append(xml.substr(copied));
  out = std::move(edited);
}

// scrub_links of an entry other than a relationship part, in place.
void scrub_part_links(std::string_view entry_name, std::string& out, LinkRewriter& rewriter) {
  // The parts that copy cell values get the body's placeholders, like links.
  if (holds_value_copy_attributes(entry_name)) {
    replace_in_place(value_copy_attribute_regex(), out, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) + rewrite_attribute_value(rewriter, m.str(text, 2), true) +
             "\"";
    });
  }
  if (holds_value_copy_elements(entry_name)) {
    replace_in_place(value_copy_element_regex(), out, [&](std::string_view text, const Match& m) {
      const std::string_view value = m.str(text, 2);
      return std::string(m.str(text, 1)) +
             (is_fractional_number(value) ? std::string(value)
                                          : rewrite_attribute_value(rewriter, value, false)) +
             std::string(m.str(text, 3));
    });
  }
  if (holds(out, "instrText")) {
    replace_in_place(field_code_regex(), out, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) +
             rewrite_attribute_value(rewriter, m.str(text, 2), false) + std::string(m.str(text, 3));
    });
  }
  rewrite_secondary_text(entry_name, out, rewriter);
  rewrite_stray_text(entry_name, out, rewriter);
  if (holds(out, "tooltip=\"") || holds(out, "display=\"")) {
    replace_in_place(tooltip_regex(), out, [&](std::string_view text, const Match& m) {
      return std::string(m.str(text, 1)) + "=\"" +
             rewrite_attribute_value(rewriter, m.str(text, 2), true) + "\"";
    });
  }
}

}  // namespace

LinkRewriter LinkRewriter::masking(const std::vector<LinkPair>& pairs, const LinkSpans& link_spans,
                                   Mapping& mapping) {
  LinkRewriter r;
  r.pairs_ = &pairs;
  r.link_spans_ = &link_spans;
  r.mask_mapping_ = &mapping;
  return r;
}

LinkRewriter LinkRewriter::restoring(const Mapping& mapping) {
  LinkRewriter r;
  r.restore_mapping_ = &mapping;
  return r;
}

LinkRewriter LinkRewriter::collecting(std::vector<std::string>& texts) {
  LinkRewriter r;
  r.collected_ = &texts;
  return r;
}

std::string LinkRewriter::rewrite(std::string_view text) {
  if (restore_mapping_) {
    std::string restored = restore_placeholders(text, *restore_mapping_);
    if (restored != text) ++restored_texts_;
    return restored;
  }
  if (collected_) {
    collected_->emplace_back(text);
    return std::string(text);
  }
  return mask_link_text(text);
}

std::optional<std::string> LinkRewriter::whole_placeholder(std::string_view text, Kind kind) {
  if (!mask_mapping_ || mask_mapping_->style != Style::Placeholder) return std::nullopt;
  std::string key = placeholder_for(*mask_mapping_, kind, text);
  // A kind out of numbers gives stars, which restore nothing.
  if (key.empty() || key.front() != '[') return std::nullopt;
  return key;
}

bool LinkRewriter::holds_an_original(std::string_view text) {
  if (pairs_->empty()) return false;
  if (!originals_) {
    std::vector<std::string_view> originals;
    originals.reserve(pairs_->size());
    for (const LinkPair& pair : *pairs_) originals.push_back(pair.original);
    originals_ = std::make_unique<MultiMatcher>(originals);
  }
  return !originals_->find_all(text).empty();
}

std::string LinkRewriter::with_pairs(std::string_view input) {
  std::string text(input);
  // A later pair can only meet a text that an earlier one made, so a
  // value holding no original at all needs none of the pairs.
  if (holds_an_original(text)) {
    for (const LinkPair& pair : *pairs_) replace_every(text, pair.original, pair.placeholder);
  }
  return text;
}

bool LinkRewriter::touches_an_original(std::string_view text, std::size_t from,
                                       std::size_t to) const {
  for (const LinkPair& pair : *pairs_) {
    const std::string_view original = pair.original;
    if (original.empty()) continue;
    const std::size_t first = from >= original.size() ? from - original.size() + 1 : 0;
    const std::size_t at = text.find(original, first);
    if (at != std::string_view::npos && at < to) return true;
  }
  return false;
}

std::string LinkRewriter::mask_link_text(std::string_view input) {
  const auto found = link_spans_->find(input);
  if (found == link_spans_->end()) return with_pairs(input);
  if (!holds_an_original(input)) return mask_spans(input, found->second, *mask_mapping_);
  // The pairs go into the stretches between the spans (groups of
  // overlapping spans), which keep their text until mask_spans replaces it.
  const OffsetIndex offsets(input);
  std::vector<Span> spans;
  std::string text;
  std::size_t copied = 0;     // bytes of the input
  std::size_t group_end = 0;  // bytes of the input
  std::ptrdiff_t shift = 0;   // characters the pairs added before the group
  // Detection gives them in start order; other lists are sorted here.
  std::vector<Span> given = found->second;
  std::stable_sort(given.begin(), given.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  for (const Span& span : given) {
    if (span.end > offsets.char_count()) continue;
    const std::size_t from = offsets.byte_at_char(span.start);
    const std::size_t to = offsets.byte_at_char(span.end);
    if (from < copied || to < from || touches_an_original(input, from, to)) continue;
    if (from >= group_end) {
      text.append(input.substr(copied, group_end - copied));
      const std::string between = with_pairs(input.substr(group_end, from - group_end));
      shift += static_cast<std::ptrdiff_t>(count_chars(between)) -
               static_cast<std::ptrdiff_t>(span.start - offsets.char_at_byte(group_end));
      text += between;
      copied = from;
    }
    group_end = std::max(group_end, to);
    Span moved = span;
    moved.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.start) + shift);
    moved.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.end) + shift);
    spans.push_back(moved);
  }
  text.append(input.substr(copied, group_end - copied));
  text += with_pairs(input.substr(group_end));
  if (spans.empty()) return text;
  return mask_spans(text, spans, *mask_mapping_);
}

std::string scrub_metadata(std::string_view entry_name, std::string_view xml) {
  if (entry_name == "docProps/core.xml" || entry_name == "docProps/app.xml") {
    const std::string emptied = replace_closed_elements(
        property_regex(), xml, kPropertyNames,
        [](std::string_view text, const Match& m) { return emptied_element(text, m, ""); });
    return replace_closed_elements(
        date_regex(), emptied, "dcterms:created|dcterms:modified|cp:lastPrinted",
        [](std::string_view text, const Match& m) { return emptied_element(text, m, kFixedDate); });
  }
  if (entry_name == "docProps/custom.xml") {
    return replace_closed_elements(
        custom_property_regex(), xml, "vt:lpwstr|vt:lpstr|vt:bstr",
        [](std::string_view text, const Match& m) { return emptied_element(text, m, ""); });
  }
  std::string out(xml);
  scrub_part_metadata(entry_name, out);
  return out;
}

std::string scrub_links(std::string_view entry_name, std::string_view xml, LinkRewriter& rewriter) {
  if (is_relationship_entry(entry_name)) {
    return relationship_regex().replace_all(xml, [&](const Match& m) {
      const std::string_view tag = m.str(xml);
      if (tag.find("TargetMode=\"External\"") == std::string_view::npos) return std::string(tag);
      return target_regex().replace_all(tag, [&](const Match& t) {
        return "Target=\"" + rewrite_attribute_value(rewriter, t.str(tag, 1), true) + "\"";
      });
    });
  }
  std::string out(xml);
  scrub_part_links(entry_name, out, rewriter);
  return out;
}

std::string scrub_entry(std::string_view entry_name, std::string xml, LinkRewriter& rewriter) {
  if (is_property_entry(entry_name)) {
    xml = scrub_metadata(entry_name, xml);
  } else {
    scrub_part_metadata(entry_name, xml);
  }
  if (is_relationship_entry(entry_name)) return scrub_links(entry_name, xml, rewriter);
  scrub_part_links(entry_name, xml, rewriter);
  return xml;
}

std::string scrub_embedded_entry(std::string_view entry_name, std::string xml,
                                 LinkRewriter& rewriter) {
  xml = scrub_entry(entry_name, std::move(xml), rewriter);
  if (!is_relationship_entry(entry_name)) {
    rewrite_element_values(embedded_run_regex(), xml, rewriter);
  }
  return xml;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += text[i++];
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string rewrite_attribute_value(LinkRewriter& rewriter, std::string_view raw, bool attribute) {
  const std::string unescaped = xml_unescape(raw);
  std::string given = percent_decode_utf8(unescaped).value_or(unescaped);
  std::string result = rewriter.rewrite(given);
  if (result == given) return std::string(raw);
  const std::string clean = strip_xml_forbidden_chars(result);
  return attribute ? xml_escape_attribute(clean) : xml_escape(clean);
}

}  // namespace ostrel
