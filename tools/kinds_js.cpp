// Writes web/app/js/kinds.js, the page's copy of the kinds table, from the
// engine's table, so that the page never lists the kinds on its own; checks
// the page's list of the extensions it lets through (OPENED_EXTENSIONS in
// spans.js) against the engine's formats table.
//
//   kinds_js > web/app/js/kinds.js
//   kinds_js --check web/app/js/kinds.js   (exit 1 when the file differs)
//   kinds_js --check-extensions web/app/js/spans.js
//                                          (exit 1 when the list differs)
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "document/document.h"

namespace {

using ostrel::KindGroup;

// The ids returned here must match the ids of GROUPS in kHead.
std::string_view group_id(KindGroup g) {
  switch (g) {
    case KindGroup::Person:
      return "person";
    case KindGroup::Place:
      return "place";
    case KindGroup::Org:
      return "org";
    case KindGroup::Money:
      return "money";
    case KindGroup::Ids:
      return "ids";
    case KindGroup::Other:
      return "other";
  }
  // Reached only for a value outside the listed enumerators.
  return "other";
}

// Copied word for word into the output, and --check compares whole files, so any edit here means
// regenerating kinds.js. The count of kinds in its comment is fixed text, not counted from the
// table.
constexpr std::string_view kHead =
    R"(// Generated from the engine's kinds table by tools/kinds_js.cpp; do not
// edit: change the table and run `kinds_js > web/app/js/kinds.js`.
//
// The 44 entity kinds in the server's fixed order: variant name, Chinese
// label, and the group the page colours and lists them by.
export const GROUPS = [
  { id: 'person', name: '身份与联系' },
  { id: 'place', name: '地址与地区' },
  { id: 'org', name: '机构与证照' },
  { id: 'money', name: '金融与账号' },
  { id: 'ids', name: '编号与文书' },
  { id: 'other', name: '其他' },
];

export const KINDS = [
)";

// Closes the KINDS array; the map turns each [name, label, group] triple into an object.
constexpr std::string_view kTail = R"(].map(([name, label, group]) => ({ name, label, group }));

export const KIND_NAMES = KINDS.map((k) => k.name);
const byName = new Map(KINDS.map((k) => [k.name, k]));
const byLabel = new Map(KINDS.map((k) => [k.label, k]));

export function kindOf(name) {
  return byName.get(name);
}

export function labelOf(name) {
  return byName.get(name)?.label ?? name;
}

export function kindByLabel(label) {
  return byLabel.get(label);
}

// Styles: only numbered placeholders can be restored.
export const STYLES = [
  { name: 'Placeholder', label: '编号占位符', restorable: true },
  { name: 'Partial', label: '部分遮盖', restorable: false },
  { name: 'Stars', label: '星号', restorable: false },
];

// Applying a scheme: its kinds on, the others off, its style; every kind is
// known (unknown names in an imported scheme are dropped).
export function applyScheme(settings, scheme) {
  const on = new Set((scheme.kinds || []).filter((k) => byName.has(k)));
  const style = STYLES.some((s) => s.name === scheme.style) ? scheme.style : settings.style;
  return {
    ...settings,
    disabled_kinds: KIND_NAMES.filter((k) => !on.has(k)),
    style,
    scheme: typeof scheme.id === 'string' ? scheme.id : (typeof scheme.name === 'string' ? scheme.name : settings.scheme),
    known_kinds: KIND_NAMES.slice(),
  };
}
)";

// Each table row is written in table order as `['name', 'label', 'group'],`; a row X, 标签, Person
// gives "  ['X', '标签', 'person'],". Names and labels go in between single quotes as they stand.
std::string kinds_js() {
  std::string out(kHead);
  for (const ostrel::KindRow& row : ostrel::kKindRows) {
    out += "  ['";
    out += row.name;
    out += "', '";
    out += row.label;
    out += "', '";
    out += group_id(row.group);
    out += "'],\n";
  }
  out += kTail;
  return out;
}

// The engine's extensions in the order of its formats table.
std::vector<std::string> engine_extensions() {
  // Six kinds in a fixed order; empty extensions are skipped.
  std::vector<std::string> out;
  for (auto kind : {ostrel::FileKind::Word, ostrel::FileKind::Excel, ostrel::FileKind::PowerPoint,
                    ostrel::FileKind::Text, ostrel::FileKind::Pdf, ostrel::FileKind::Image}) {
    for (std::string_view ext : ostrel::file_format(kind).extensions) {
      if (!ext.empty()) out.emplace_back(ext);
    }
  }
  return out;
}

// The quoted names of `export const OPENED_EXTENSIONS = [ ... ];`, in order;
// none when the file has no such list.
std::optional<std::vector<std::string>> page_extensions(const std::string& js) {
  // The list is the text from this start to the first "];" after it. Each single-quoted string
  // inside is one name, so "['docx', 'pdf'];" gives docx and pdf.
  constexpr std::string_view kStart = "export const OPENED_EXTENSIONS = [";
  const auto start = js.find(kStart);
  if (start == std::string::npos) return std::nullopt;
  const auto end = js.find("];", start);
  if (end == std::string::npos) return std::nullopt;
  std::vector<std::string> out;
  // The search ends when the next quote is at or past the list end; find returning npos also stops
  // it.
  for (auto at = js.find('\'', start); at < end; at = js.find('\'', at)) {
    const auto close = js.find('\'', at + 1);
    // An opening quote with no closing quote before the list end makes the whole list unreadable.
    if (close >= end) return std::nullopt;
    out.push_back(js.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return out;
}

// Exit 2 when the file cannot be read, 1 when the list is missing or differs, 0 when it matches.
int check_extensions(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "无法读取 " << path << "\n";
    return 2;
  }
  const std::string js((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto have = page_extensions(js);
  if (!have) {
    std::cerr << path << " 里没有 OPENED_EXTENSIONS 列表\n";
    return 1;
  }
  // Vector comparison checks order too, so the same names in another order also fail.
  if (*have != engine_extensions()) {
    std::cerr << path << " 的 OPENED_EXTENSIONS 与引擎的格式表不一致，应为：";
    for (const std::string& ext : engine_extensions()) std::cerr << " " << ext;
    std::cerr << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Built on every run, also for --check-extensions, which does not use it.
  const std::string want = kinds_js();
  if (argc == 1) {
    std::cout << want;
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--check") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::cerr << "无法读取 " << argv[2] << "\n";
      return 2;
    }
    const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Read in binary, so line endings and trailing whitespace count as differences.
    if (have != want) {
      std::cerr << argv[2] << " 与引擎的类别表不一致，请运行 kinds_js > " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--check-extensions") {
    return check_extensions(argv[2]);
  }
  std::cerr << "用法：kinds_js [--check kinds.js | --check-extensions spans.js]\n";
  return 2;
}
