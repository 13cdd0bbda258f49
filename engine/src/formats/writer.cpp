#include "formats/writer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "formats/image_metadata.h"
#include "formats/number_formulas.h"
#include "formats/object_previews.h"
#include "formats/office_patterns.h"
#include "formats/sheet_names.h"
#include "formats/table_headers.h"
#include "formats/tag_scan.h"
#include "formats/thumbnails.h"
#include "formats/xlsx_reader.h"
#include "formats/xml_check.h"
#include "formats/xml_text.h"
#include "formats/zip_archive.h"
#include "pattern/regex.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

// Byte offsets of ascending character positions in one forward walk; a
// position behind the last one asked starts the walk again.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : text_(text) {}
  std::size_t byte_of(std::size_t pos) {
    if (pos < chars_) chars_ = bytes_ = 0;
    while (chars_ < pos && bytes_ < text_.size()) {
      decode_utf8(text_, bytes_);
      ++chars_;
    }
    return bytes_;
  }
  std::string_view slice(std::size_t from, std::size_t to) {
    const std::size_t a = byte_of(from);
    const std::size_t b = byte_of(to);
    return text_.substr(a, b - a);
  }

 private:
  std::string_view text_;
  std::size_t chars_ = 0;
  std::size_t bytes_ = 0;
};

struct Splice {
  std::size_t start;
  std::size_t end;
  std::string text;
};

// One forward pass: the same bytes as splicing from the back, without
// moving the rest of the part once per edit. A splice that overlaps the
// one before it is skipped.
std::string apply_splices(std::string_view part, std::vector<Splice>& splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.start < b.start; });
  std::size_t grow = 0;
  for (const Splice& s : splices) grow += s.text.size();
  std::string out;
  out.reserve(part.size() + grow);
  std::size_t copied = 0;
  for (const Splice& s : splices) {
    if (s.start < copied || s.end < s.start || s.end > part.size()) continue;
    out.append(part.substr(copied, s.start - copied));
    out += s.text;
    copied = s.end;
  }
  out.append(part.substr(copied));
  return out;
}

// A decimal number as a number cell's value holds it: sign, digits, an
// optional fraction and exponent.
bool is_number_literal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (text.empty() || text.size() > 64) return false;
  if (text[i] == '-') ++i;
  std::size_t whole = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    whole += digits();
  }
  if (whole == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// The formula element of a cell as written ("<f …>…</f>" or "<f …/>"), or
// nothing.
std::optional<std::string_view> formula_element(std::string_view element) {
  for (std::size_t at = element.find("<f"); at != std::string_view::npos;
       at = element.find("<f", at + 2)) {
    if (at + 2 >= element.size()) break;
    const char next = element[at + 2];
    if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\n' && next != '\r') {
      continue;
    }
    const std::size_t gt = element.find('>', at);
    if (gt == std::string_view::npos) break;
    if (element[gt - 1] == '/') return element.substr(at, gt + 1 - at);
    const std::size_t close = element.find("</f>", gt);
    if (close == std::string_view::npos) break;
    return element.substr(at, close + 4 - at);
  }
  return std::nullopt;
}

// The start tag of a cell without its closing ">" and without its t
// attribute.
std::string start_tag_without_type(std::string_view element) {
  std::size_t end = element.find('>');
  if (end == std::string_view::npos) end = element.size();
  if (end > 0 && element[end - 1] == '/') --end;
  std::string tag(element.substr(0, end));
  for (std::size_t at = tag.find("t=\""); at != std::string::npos; at = tag.find("t=\"", at + 1)) {
    if (at == 0 ||
        (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r')) {
      continue;
    }
    const std::size_t close = tag.find('"', at + 3);
    if (close == std::string::npos) break;
    tag.erase(at - 1, close + 1 - (at - 1));
    break;
  }
  return tag;
}

// The cell written anew with `new_text`. Text goes into an inline string,
// except that a number cell being masked becomes a plain string cell
// ("str"): that type is the mark by which restoring gives it back as a
// number once its value reads as one again. A formula stays, with its
// cached result rewritten as a string ("str", the only type a formula's
// text result has), or given back as a number when `number_formula` (the
// sheet's note says it held one) and it reads as one.
std::string rewritten_cell(std::string_view element, std::string_view new_text, bool restoring,
                           bool formula, bool number_formula = false) {
  const CellAttributes attrs = cell_element_attributes(element);
  const std::string_view type = attrs.t.value_or("n");
  const std::string value = xml_escape(strip_xml_forbidden_chars(new_text));
  std::string out = "<c";
  // A cell without a reference follows the one before it; r="" would make
  // spreadsheet programs drop it.
  if (attrs.r) out += " r=\"" + std::string(*attrs.r) + "\"";
  if (attrs.s) out += " s=\"" + std::string(*attrs.s) + "\"";
  if (formula) {
    // Every attribute but the type stays: cm marks a dynamic array.
    std::string start = start_tag_without_type(element);
    const std::string f(formula_element(element).value_or(""));
    if (restoring && number_formula && is_number_literal(new_text)) {
      return start + ">" + f + "<v>" + value + "</v></c>";
    }
    return start + R"( t="str">)" + f + "<v>" + value + "</v></c>";
  }
  if (restoring && type == "str" && is_number_literal(new_text)) {
    return out + "><v>" + value + "</v></c>";
  }
  if (!restoring && type == "n") return out + R"( t="str"><v>)" + value + "</v></c>";
  out += R"( t="inlineStr"><is><t xml:space="preserve">)";
  out += value;
  out += "</t></is></c>";
  return out;
}

// Where xml:space goes in the start tag of a Word run's text element that
// ends at `text_start`: right after the element name. Nothing when the tag
// already has one or cannot be found.
std::optional<std::size_t> preserve_insertion_point(std::string_view part, std::size_t text_start) {
  if (text_start == 0) return std::nullopt;
  const std::size_t lt = part.rfind('<', text_start - 1);
  if (lt == std::string_view::npos) return std::nullopt;
  const std::string_view tag = part.substr(lt, text_start - lt);
  if (tag.find("xml:space") != std::string_view::npos) return std::nullopt;
  const std::size_t name_end = tag.find_first_of(" \t\n\r/>", 1);
  return lt + (name_end == std::string_view::npos ? tag.size() : name_end);
}

// The formula cells of one sheet that held numbers: as its note read, and
// as the copy being written notes them.
struct SheetNumberFormulas {
  NumberFormulaNote read;
  CellRefs written;
};

// Notes a formula cell being masked that held a number; says whether one
// being restored held one.
bool track_number_formula(std::string_view element, bool restoring, SheetNumberFormulas& sheet) {
  const CellAttributes attrs = cell_element_attributes(element);
  if (!attrs.r) return false;
  if (restoring) return sheet.read.refs.contains(*attrs.r);
  if (attrs.t.value_or("n") == "n") sheet.written.emplace(*attrs.r);
  return false;
}

void add_anchor_splices(const Document& doc, const TextAnchor& anchor, const std::string& new_text,
                        bool restoring, std::vector<Splice>& splices,
                        std::map<std::size_t, SheetNumberFormulas>& number_formulas) {
  const std::string_view part = doc.package().parts.at(anchor.part);
  if (anchor.tag != AnchorTag::Run) {
    if (anchor.byte_start > anchor.byte_end || anchor.byte_end > part.size()) return;
    const std::string_view element =
        part.substr(anchor.byte_start, anchor.byte_end - anchor.byte_start);
    const bool formula = anchor.tag == AnchorTag::FormulaCell;
    bool number_formula = false;
    if (formula) {
      auto [sheet, first] = number_formulas.try_emplace(anchor.part);
      if (first) {
        sheet->second.read = read_number_formula_note(part);
        sheet->second.written = sheet->second.read.refs;
      }
      number_formula = track_number_formula(element, restoring, sheet->second);
      if (number_formula && is_number_literal(new_text)) {
        sheet->second.written.erase(std::string(*cell_element_attributes(element).r));
      }
    }
    splices.push_back({anchor.byte_start, anchor.byte_end,
                       rewritten_cell(element, new_text, restoring, formula, number_formula)});
    return;
  }
  const std::string escaped = xml_escape(strip_xml_forbidden_chars(new_text));
  if (doc.kind == FileKind::Word && !escaped.empty() &&
      (escaped.front() == ' ' || escaped.back() == ' ')) {
    if (auto at = preserve_insertion_point(part, anchor.byte_start)) {
      splices.push_back({*at, *at, " xml:space=\"preserve\""});
    }
  }
  splices.push_back({anchor.byte_start, anchor.byte_end, escaped});
}

bool ends_with_xml_or_rels(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

enum class Utf16 { Little, Big };

std::optional<Utf16> utf16_bom(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return Utf16::Little;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return Utf16::Big;
  return std::nullopt;
}

std::optional<std::string> decode_utf16(std::string_view bytes, Utf16 order) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return order == Utf16::Little ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string encode_utf16(std::string_view text, Utf16 order) {
  std::string out = order == Utf16::Little ? "\xFF\xFE" : "\xFE\xFF";
  out.reserve(2 + text.size() * 2);
  auto put = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    if (order == Utf16::Little) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// An edit of an entry's text before it is cleaned; none by default.
using XmlEdit = std::function<std::string(std::string)>;

// An XML entry the readers did not take: edited and cleaned when it is
// UTF-8 or UTF-16 with a byte-order mark (and written back in that form);
// anything else is copied, never written with replacement characters.
std::string other_xml_entry(std::string_view name, const std::string& bytes, LinkRewriter& rewriter,
                            bool embedded = false, const XmlEdit& edit = {}) {
  const auto scrub = [&](std::string text) {
    if (edit) text = edit(std::move(text));
    return embedded ? scrub_embedded_entry(name, std::move(text), rewriter)
                    : scrub_entry(name, std::move(text), rewriter);
  };
  if (is_valid_utf8(bytes)) return scrub(bytes);
  if (const auto order = utf16_bom(bytes)) {
    if (auto text = decode_utf16(bytes, *order)) {
      return encode_utf16(scrub(std::move(*text)), *order);
    }
  }
  return bytes;
}

bool is_embedded_package(std::string_view name) {
  if (name.find("/embeddings/") == std::string_view::npos) return false;
  for (std::string_view ext : {".xlsx", ".xlsm", ".docx", ".docm", ".pptx", ".pptm"}) {
    if (name.ends_with(ext)) return true;
  }
  return false;
}

// A number cell of a sheet in an embedded workbook, without a formula: the
// workbook reader never sees it, so its value goes through the rewriter
// here, a masked one as a string cell the way the outer sheets write it.
OSTREL_PATTERN(embedded_value_cell_regex, R"re(<c\b[^<>]*(?<!/)>\s*<v>([^<]*)</v>\s*</c>)re")

std::string embedded_value_cells(std::string_view name, std::string xml, LinkRewriter& rewriter) {
  if (!name.starts_with("xl/worksheets/") || xml.find("<v>") == std::string::npos) return xml;
  return embedded_value_cell_regex().replace_all(xml, [&](const Match& m) {
    const std::string_view element = m.str(xml);
    const std::string_view type = cell_element_attributes(element).t.value_or("n");
    if (type != "n" && type != "str") return std::string(element);
    // No phone, card or identity number is this short: a chart's
    // thousands of small numbers need not each go past the rewriter. A
    // placeholder is ("[QQ1]"), so restore looks at every cell.
    if (!rewriter.restores() && m.str(xml, 1).size() < 7) return std::string(element);
    const std::string value = xml_unescape(m.str(xml, 1));
    const std::string rewritten = rewriter.rewrite(value);
    if (rewritten == value) return std::string(element);
    return rewritten_cell(element, rewritten, rewriter.restores(), false);
  });
}

// What the Office packages embedded in one document may still take of its
// limits: they share the outer file's, so a hundred small zip bombs inside
// one package inflate no more than one outside it would.
struct EmbeddedBudget {
  LoadLimits outer;
  std::size_t entries = 0;
  std::size_t inflated = 0;
  std::size_t text = 0;
  std::optional<Error> refused;
};

EmbeddedBudget embedded_budget(const Document& doc, const LoadLimits& limits) {
  EmbeddedBudget budget;
  budget.outer = limits;
  std::size_t inflated = 0;
  for (const std::string& bytes : doc.package().entry_bytes) inflated += bytes.size();
  budget.entries =
      limits.max_entries - std::min(limits.max_entries, doc.package().entry_names.size());
  budget.inflated = limits.max_inflated_bytes - std::min(limits.max_inflated_bytes, inflated);
  budget.text = limits.max_text_bytes - std::min(limits.max_text_bytes, doc.text.size());
  return budget;
}

// The entries of an Office package embedded in this one, cleaned: the
// workbook behind a chart holds the chart's data, names and numbers that
// the chart itself no longer shows. Nothing when the entry is no such
// package or the budget refused it (then `budget.refused` says why);
// packages inside it are copied.
std::optional<std::vector<ZipEntryToWrite>> embedded_entries(std::string_view name,
                                                             const std::string& bytes,
                                                             LinkRewriter& rewriter,
                                                             EmbeddedBudget& budget) {
  if (!is_embedded_package(name) || budget.refused) return std::nullopt;
  LoadLimits inner = budget.outer;
  inner.max_entries = budget.entries;
  inner.max_inflated_bytes = budget.inflated;
  auto contents = read_zip(bytes, inner);
  if (!contents) {
    // A damaged package inside is copied as it is; one past the limits
    // refuses the whole file, in the words the outer limits use.
    Error e = std::move(contents).error();
    if (!e.is_limit()) return std::nullopt;
    if (e.plain() == inflated_too_large_error(inner).plain()) {
      e = inflated_too_large_error(budget.outer);
    } else if (e.plain().starts_with("文件太大：包含 ")) {
      e = too_many_entries_error(budget.outer.max_entries + 1, budget.outer);
    }
    budget.refused = std::move(e);
    return std::nullopt;
  }
  // A document type inside would carry its entities' words past every
  // cleaning: such a package is written empty.
  if (!refuse_document_types(contents->names, contents->bytes)) {
    return std::vector<ZipEntryToWrite>{};
  }
  // The same steps as for the outer package: its pictures' metadata and
  // its thumbnail go, its sheets are renamed with their references.
  Document inner_doc;
  inner_doc.kind =
      name.ends_with(".xlsx") || name.ends_with(".xlsm") ? FileKind::Excel : FileKind::Word;
  OfficePackage& inner_package = inner_doc.fill_package();
  inner_package.entry_names = std::move(contents->names);
  inner_package.entry_bytes = std::move(contents->bytes);
  const SheetRenames renames = sheet_renames(inner_doc, rewriter);
  const std::set<std::string, std::less<>> thumbnails = thumbnail_parts(inner_doc);
  const std::set<std::string, std::less<>> previews = object_preview_parts(inner_doc);
  std::vector<ZipEntryToWrite> entries;
  entries.reserve(inner_package.entry_names.size());
  for (std::size_t i = 0; i < inner_package.entry_names.size(); ++i) {
    std::string& entry = inner_package.entry_names[i];
    std::string& content = inner_package.entry_bytes[i];
    budget.entries -= 1;
    budget.inflated -= std::min(budget.inflated, content.size());
    if (thumbnails.contains(entry)) continue;
    if (ends_with_xml_or_rels(entry)) {
      const XmlEdit edit = [&](std::string text) {
        text = rename_sheet_references(entry, std::move(text), renames);
        text = without_thumbnail_references(entry, std::move(text), thumbnails);
        return embedded_value_cells(entry, std::move(text), rewriter);
      };
      content = other_xml_entry(entry, content, rewriter, true, edit);
    } else if (auto blank = previews.contains(entry) ? blank_preview(content) : std::nullopt) {
      content = std::move(*blank);
    } else if (auto picture = without_image_metadata(content)) {
      content = std::move(*picture);
    }
    entries.push_back({std::move(entry), std::move(content)});
  }
  return entries;
}

// Adds the shared-string indexes that cells of sheet-like parts the reader
// does not take refer to (macro and dialog sheets, worksheets of other
// names).
void shared_strings_of_unread_sheets(const Document& doc, std::set<std::size_t>& used) {
  const OfficePackage& package = doc.package();
  for (std::size_t i = 0; i < package.entry_names.size(); ++i) {
    const std::string_view name = package.entry_names[i];
    if (package.parts.count(i) || !name.starts_with("xl/") || !name.ends_with(".xml")) continue;
    if (name.find("sheets/") == std::string_view::npos) continue;
    const std::string_view xml = package.entry_bytes[i];
    CellScanner cells(xml);
    TagMatch cell;
    while (cells.next(cell)) {
      if (!cell.first.matched() || !cell.second.matched()) continue;
      const std::string_view element = xml.substr(cell.start, cell.end - cell.start);
      if (cell_element_attributes(element).t.value_or("") != "s") continue;
      const std::size_t v = element.find("<v>");
      if (v == std::string_view::npos) continue;
      std::size_t index = 0;
      bool digits = false;
      for (std::size_t k = v + 3; k < element.size() && element[k] >= '0' && element[k] <= '9';
           ++k) {
        index = index * 10 + static_cast<std::size_t>(element[k] - '0');
        digits = true;
        if (index > package.si_ranges.size()) break;
      }
      if (digits) used.insert(index);
    }
  }
}

}  // namespace

std::vector<ZipEntryToWrite> write_package_entries(const Document& doc,
                                                   const std::vector<Replacement>& replacements,
                                                   LinkRewriter& rewriter) {
  const OfficePackage& package = doc.package();
  auto table = build_edit_table(doc, replacements);
  // Before the cells are written: a column name kept unique may change
  // its header cell's text.
  const std::map<std::size_t, std::string> tables = follow_table_headers(doc, table);
  std::map<std::size_t, std::vector<Splice>> splices;
  std::map<std::size_t, SheetNumberFormulas> number_formulas;
  std::set<std::size_t> kept_shared;
  for (std::size_t k = 0; k < package.anchors.size(); ++k) {
    const TextAnchor& anchor = package.anchors[k];
    const auto it = table.find(k);
    if (anchor.tag == AnchorTag::SharedCell && it == table.end()) {
      kept_shared.insert(anchor.shared_index);
    }
    if (it == table.end() || !package.parts.count(anchor.part)) continue;
    add_anchor_splices(doc, anchor, it->second, rewriter.restores(), splices[anchor.part],
                       number_formulas);
  }
  for (const auto& [part, sheet] : number_formulas) {
    if (auto edit = number_formula_note_edit(package.parts.at(part), sheet.read, sheet.written)) {
      splices[part].push_back({edit->start, edit->end, std::move(edit->text)});
    }
  }
  if (package.shared_strings && package.parts.count(*package.shared_strings)) {
    // A string no unedited cell shows is blanked: those of edited cells,
    // and those no cell uses at all, which would keep their words in the
    // copy unread. Sheets the reader does not take keep theirs.
    shared_strings_of_unread_sheets(doc, kept_shared);
    auto& list = splices[*package.shared_strings];
    for (std::size_t index = 0; index < package.si_ranges.size(); ++index) {
      if (kept_shared.count(index)) continue;
      const auto [start, end] = package.si_ranges[index];
      const std::string_view item =
          std::string_view(package.parts.at(*package.shared_strings)).substr(start, end - start);
      if (item == "<si><t></t></si>" || item == "<si/>") continue;
      list.push_back({start, end, "<si><t></t></si>"});
    }
  }

  const SheetRenames renames = sheet_renames(doc, rewriter);
  const std::set<std::string, std::less<>> thumbnails = thumbnail_parts(doc);
  // The loader refused a document whose packages inside pass its limits,
  // which are never above these.
  EmbeddedBudget budget = embedded_budget(doc, LoadLimits{});
  const std::set<std::string, std::less<>> previews = object_preview_parts(doc);
  std::vector<ZipEntryToWrite> entries;
  entries.reserve(package.entry_names.size());
  for (std::size_t i = 0; i < package.entry_names.size(); ++i) {
    const std::string& name = package.entry_names[i];
    if (thumbnails.contains(name)) continue;
    const auto part = package.parts.find(i);
    if (part != package.parts.end()) {
      const auto edits = splices.find(i);
      std::string edited =
          edits == splices.end() ? part->second : apply_splices(part->second, edits->second);
      edited = rename_sheet_references(name, std::move(edited), renames);
      entries.push_back({name, scrub_entry(name, std::move(edited), rewriter)});
    } else if (const auto followed = tables.find(i); followed != tables.end()) {
      entries.push_back(
          {name,
           scrub_entry(name, rename_sheet_references(name, followed->second, renames), rewriter)});
    } else if (ends_with_xml_or_rels(name)) {
      // UTF-16 entries too: a content type left naming a thumbnail that
      // is gone makes the package damaged.
      const XmlEdit edit = [&](std::string text) {
        text = rename_sheet_references(name, std::move(text), renames);
        return without_thumbnail_references(name, std::move(text), thumbnails);
      };
      entries.push_back(
          {name, other_xml_entry(name, package.entry_bytes[i], rewriter, false, edit)});
    } else if (auto nested = embedded_entries(name, package.entry_bytes[i], rewriter, budget)) {
      // Written in memory, this fails only when memory does: an empty
      // entry then, never the uncleaned one.
      auto zipped = build_zip(*nested);
      entries.push_back({name, zipped ? std::move(*zipped) : std::string()});
    } else if (budget.refused && is_embedded_package(name)) {
      // Past the limits only when the document was not loaded under them:
      // an empty entry, never the uncleaned one.
      entries.push_back({name, std::string()});
    } else if (auto blank =
                   previews.contains(name) ? blank_preview(package.entry_bytes[i]) : std::nullopt) {
      entries.push_back({name, std::move(*blank)});
    } else if (auto picture = without_image_metadata(package.entry_bytes[i])) {
      entries.push_back({name, std::move(*picture)});
    } else {
      entries.push_back({name, package.entry_bytes[i]});
    }
  }
  return entries;
}

Result<std::vector<std::string>> package_link_texts(const Document& doc, const LoadLimits& limits) {
  const OfficePackage& package = doc.package();
  std::vector<std::string> texts;
  if (!is_office_kind(doc.kind)) return texts;
  EmbeddedBudget budget = embedded_budget(doc, limits);
  LinkRewriter collector = LinkRewriter::collecting(texts);
  for (const std::string& sheet : workbook_sheet_names(doc)) collector.rewrite(sheet);
  std::size_t collected = 0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < package.entry_names.size(); ++i) {
    const std::string& name = package.entry_names[i];
    if (const auto part = package.parts.find(i); part != package.parts.end()) {
      scrub_links(name, part->second, collector);
    } else if (ends_with_xml_or_rels(name)) {
      other_xml_entry(name, package.entry_bytes[i], collector);
    } else {
      embedded_entries(name, package.entry_bytes[i], collector, budget);
      if (budget.refused) return std::move(*budget.refused);
    }
    // The texts go to detection besides the body: together they stay
    // under the cap on a file's text.
    for (; counted < texts.size(); ++counted) collected += texts[counted].size();
    if (collected > budget.text) return text_too_large_error(limits);
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::vector<Block> lines_to_paragraphs(std::string_view text) {
  std::vector<Block> blocks;
  for_each_line(text,
                [&](std::string_view line) { blocks.push_back(Paragraph{std::string(line)}); });
  return blocks;
}

std::map<std::size_t, std::string> build_edit_table(const Document& doc,
                                                    const std::vector<Replacement>& replacements) {
  const OfficePackage& package = doc.package();
  const std::size_t total = count_chars(doc.text);
  std::vector<const Replacement*> valid;
  std::size_t last_end = 0;
  for (const Replacement& r : replacements) {
    if (r.start < last_end || r.end < r.start || r.end > total) continue;
    valid.push_back(&r);
    last_end = r.end;
  }
  std::map<std::size_t, std::string> table;
  std::vector<bool> written(valid.size(), false);
  CharCursor cursor(doc.text);
  std::size_t i = 0;
  for (std::size_t k = 0; k < package.anchors.size(); ++k) {
    const TextAnchor& anchor = package.anchors[k];
    const std::size_t a = anchor.char_start;
    const std::size_t b = std::min(anchor.char_end(), total);
    while (i < valid.size() && valid[i]->end <= a) ++i;
    if (i == valid.size() || valid[i]->start >= b) continue;
    std::string text;
    std::size_t p = a;
    for (std::size_t j = i; j < valid.size() && valid[j]->start < b; ++j) {
      const std::size_t keep_to = std::max(a, valid[j]->start);
      if (keep_to > p) text += cursor.slice(p, keep_to);
      if (!written[j]) {
        text += valid[j]->text;
        written[j] = true;
      }
      p = std::max(p, std::min(valid[j]->end, b));
    }
    if (b > p) text += cursor.slice(p, b);
    table.emplace(k, std::move(text));
  }
  return table;
}

Result<std::string> write_document(const Document& doc,
                                   const std::vector<Replacement>& replacements,
                                   LinkRewriter& rewriter) {
  switch (file_format(doc.kind).writer) {
    case FormatWriter::Text:
      return apply_replacements(doc.text, replacements);
    case FormatWriter::WordOfLines:
      return build_docx(lines_to_paragraphs(apply_replacements(doc.text, replacements)));
    case FormatWriter::Package:
      break;
  }
  return build_zip(write_package_entries(doc, replacements, rewriter));
}

}  // namespace ostrel
