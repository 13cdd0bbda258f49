// Writes web/app/js/kinds.js, the page's copy of the kinds table, from the
// engine's table, so that the page never lists the kinds on its own.
//
//   kinds_js > web/app/js/kinds.js
//   kinds_js --check web/app/js/kinds.js   (exit 1 when the file differs)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/kinds.h"

namespace {

using ostrel::KindGroup;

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
  return "other";
}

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

}  // namespace

int main(int argc, char** argv) {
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
    if (have != want) {
      std::cerr << argv[2] << " 与引擎的类别表不一致，请运行 kinds_js > " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "用法：kinds_js [--check kinds.js]\n";
  return 2;
}
