// Labelled identifiers, invoice lists, vehicle identification numbers,
// property titles, ages, ethnic groups and health information.
#include "rules/identifiers_labelled.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/reference_scan.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

bool starts_with_any_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.starts_with(w); });
}

bool ends_with_any_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.ends_with(w); });
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

template <std::size_t N>
std::string join_bar(const std::string_view (&words)[N]) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += '|';
    out += w;
  }
  return out;
}

// What one of the block's walks carries from one part to the next.
struct WalkState {
  std::size_t next_free = 0;  // where the next match may begin
  LabelLedWalk labels;
  // The labelled identifiers: each row's matches and where its next one
  // may begin.
  std::vector<Candidates> rows;
  std::vector<std::size_t> row_next;
};

struct Scan {
  const TextView& view;
  Candidates& out;
  const StartIndex& starts;
  TextPart part;
  WalkState& state;

  std::size_t n() const { return view.size(); }
  std::size_t pos(std::size_t byte) const { return view.char_at_byte(byte); }
  bool alnum_at(std::size_t p) const { return p < n() && is_ascii_alnum(view.chars[p]); }
  void push(std::size_t s, std::size_t e, Kind kind) { out.push_back({s, e, kind, Source::Rule}); }
  // Walks the matches of `re`, every one of which holds the words
  // `has_words` looks for within its first `reach` bytes.
  template <typename HasWords, typename F>
  void each(const Regex& re, std::size_t reach, HasWords has_words, F&& f) {
    state.labels.run(re, view, part, reach, has_words, f);
  }
  template <typename F>
  void each_starting(const Regex& re, std::span<const StartPosition> positions, F&& f) {
    for_each_match_starting(re, view, positions, state.next_free, f);
  }
};

void invoice_lists(Scan& s) {
  static RegexCell list_cell;
  static RegexCell item_cell;
  const Regex& list_re = rules_regex(
      list_cell,
      R"((?:发票号码|发票号|发票代码|票据号码|票据代码)\s?(?:分别为|分别是|依次为|为|是)?\s?[:：]?\s?(\d{8,20}(?:\s?[、，,\-－~～至和及/ ]\s?\d{8,20})+))");
  const Regex& item_re = rules_regex(item_cell, R"(\d{8,20})");
  // A list begins with its label.
  auto has_label = [&s](std::string_view bytes) {
    return text_has_any(s.starts, bytes, {"发票号", "发票代码", "票据号码", "票据代码"});
  };
  s.each(list_re, 16, has_label, [&](const Match& m) {
    std::size_t base = m.groups[1].start;
    item_re.for_each(m.str(s.view.text, 1), [&](const Match& item) {
      s.push(s.pos(base + item.start()), s.pos(base + item.end()), Kind::Invoice);
    });
  });
}

}  // namespace

StartSetDef id_label_firsts_set() {
  std::u32string all;
  for (const IdRule& rule : ID_RULES) all += word_first_chars(rule.keywords);
  return {all};
}

namespace {

// All rows in one walk over the text: each row keeps its own walk of
// non-overlapping matches, and its spans are appended after those of the
// rows before it.
void labelled_identifiers(Scan& s) {
  static const std::vector<WordStarts> starts = [] {
    std::vector<WordStarts> out;
    for (const IdRule& rule : ID_RULES) out.emplace_back(rule.keywords);
    return out;
  }();
  // For each character of the plane, the rows with a word that starts with
  // it: only those are asked at a position.
  static const std::vector<uint32_t> rows_by_first = [] {
    static_assert(std::size(ID_RULES) <= 32);
    std::vector<uint32_t> rows(0x10000, 0);
    for (std::size_t row = 0; row < std::size(ID_RULES); ++row)
      for (char32_t c : word_first_chars(ID_RULES[row].keywords))
        if (c < 0x10000) rows[c] |= uint32_t{1} << row;
    return rows;
  }();
  const auto& table = build_id_rule_table();
  std::vector<Candidates>& found = s.state.rows;
  std::vector<std::size_t>& next = s.state.row_next;
  if (found.empty()) {
    found.resize(table.size());
    next.assign(table.size(), 0);
  }
  Match m;
  for (const std::size_t i : in_part(s.starts.of(kIdLabelFirsts), s.part)) {
    for (uint32_t rows = rows_by_first[s.view.chars[i]]; rows != 0; rows &= rows - 1) {
      const auto row = static_cast<std::size_t>(std::countr_zero(rows));
      if (next[row] > i || !starts[row].at(s.view.chars, i)) continue;
      const auto& [re, kind] = table[row];
      if (!re.search(s.view.text, s.view.byte_at_char(i), m)) continue;
      next[row] = std::max(s.pos(m.end()), i + 1);
      std::size_t cs = s.pos(m.groups[1].start);
      std::size_t ce = s.pos(m.groups[1].end);
      // A property title may run straight into the text after it.
      if (kind != Kind::PropertyCert && s.alnum_at(ce)) continue;
      found[row].push_back({cs, ce, kind, Source::Rule});
    }
  }
  // The rows' matches go out, row after row, after the last part.
  if (s.part.to == s.n()) {
    for (Candidates& row : found) {
      s.out.insert(s.out.end(), row.begin(), row.end());
      Candidates().swap(row);
    }
  }
}

void free_vins(Scan& s) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern("[A-HJ-NPR-Z0-9]{17}"));
  // Tried only inside runs of 17 capitals and digits.
  s.each_starting(re, capital_run_starts(s.starts, 17, 0, 0, s.part.from, s.part.to),
                  [&](const Match& m) {
                    std::size_t cs = s.pos(m.start());
                    std::size_t ce = s.pos(m.end());
                    if (!check_vin(m.str(s.view.text))) return;
                    if ((cs > 0 && is_ascii_alnum(s.view.chars[cs - 1])) || s.alnum_at(ce)) return;
                    s.push(cs, ce, Kind::Vin);
                  });
}

// A house title holds 房 within its first 32 bytes and 字 within its
// first 128; an estate title holds 不动产 within its first 128.
void house_titles(Scan& s) {
  static RegexCell house_cell;
  const Regex& house = rules_regex(
      house_cell, R"([\p{Han}]{1,6} ?房 ?权 ?证 ?[\p{Han} ]{0,14}?字 ?第 ?\d{5,15} ?号)");
  s.each(
      house, 128,
      [&s](std::string_view bytes) {
        return text_has_any(s.starts, bytes, {"房"}) && text_has_any(s.starts, bytes, {"字"});
      },
      [&](const Match& m) { s.push(s.pos(m.start()), s.pos(m.end()), Kind::PropertyCert); });
}

void estate_titles(Scan& s) {
  static RegexCell estate_cell;
  const Regex& estate = rules_regex(
      estate_cell,
      R"([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼]\s?[（(〔\[]\s?(?:19|20)\d{2}\s?[）)〕\]]\s?[\p{Han}]{0,12}?不动产(?:权|证明)第\s?\d{5,8}\s?号)");
  s.each(
      estate, 128,
      [&s](std::string_view bytes) { return text_has_any(s.starts, bytes, {"不动产"}); },
      [&](const Match& m) { s.push(s.pos(m.start()), s.pos(m.end()), Kind::PropertyCert); });
}

// An age that only bounds a range (18岁以上, 不满16周岁, 3-6岁) or is part of
// a decimal is not a person's age.
bool is_bounding_age(const TextView& view, std::size_t cs, std::size_t ce) {
  std::size_t n = view.size();
  std::string_view after = view.slice(ce, std::min(ce + 6, n));
  std::string_view before = view.slice(cs >= 5 ? cs - 5 : 0, cs);
  char32_t prev = cs > 0 ? view.chars[cs - 1] : 0;
  if (starts_with_any_of(trim_start_whitespace(after),
                         {"以上", "以下", "以内", "之间", "及以", "至", "到", "-", "~", "（含）",
                          "(含)", "含）"})) {
    return true;
  }
  if (contains_any(after, {"以下", "以上"})) return true;
  if (prev == U'-' || prev == U'~' || prev == U'超' || prev == U'于' || prev == U'至' ||
      prev == U'到') {
    return true;
  }
  std::string_view trimmed = trim_end_whitespace(before);
  if (ends_with_any_of(trimmed, {"不超过", "不满", "未满", "超过", "低于", "高于", "不低于",
                                 "不高于", "小于", "大于", "在"})) {
    return true;
  }
  if (trimmed.ends_with("年满") && starts_with_any_of(after, {"的", "以", "、"})) return true;
  return prev == U'.' || is_ascii_digit(prev);
}

void ages(Scan& s) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, R"(\d{1,3}\s?(?:周岁|岁)(?:半|\d{1,2}个?月)?)");
  // A match holds 岁 within its first 32 bytes.
  s.each(
      re, 32, [&s](std::string_view bytes) { return text_has_any(s.starts, bytes, {"岁"}); },
      [&](const Match& m) {
        std::size_t cs = s.pos(m.start());
        std::size_t ce = s.pos(m.end());
        int age = 0;
        std::size_t digits = 0;
        for (std::size_t i = cs; i < ce && is_ascii_digit(s.view.chars[i]); ++i, ++digits) {
          age = age * 10 + static_cast<int>(s.view.chars[i] - U'0');
        }
        if (digits == 0 || age < 1 || age > 120) return;
        if (is_bounding_age(s.view, cs, ce)) return;
        s.push(cs, ce, Kind::Age);
      });
}

void labelled_ages(Scan& s) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, R"((?:年龄|年纪)\s?[:：]?\s?(\d{1,3}))");
  // A match begins with its label.
  s.each(
      re, 8,
      [&s](std::string_view bytes) {
        return text_has_any(s.starts, bytes, {"年龄", "年纪"});
      },
      [&](const Match& m) {
        std::size_t cs = s.pos(m.groups[1].start);
        std::size_t ce = s.pos(m.groups[1].end);
        int age = 0;
        for (std::size_t i = cs; i < ce; ++i) {
          char32_t c = s.view.chars[i];
          if (!is_ascii_digit(c)) return;
          age = age * 10 + static_cast<int>(c - U'0');
        }
        if (age < 1 || age > 120) return;
        if (ce < s.n() && s.view.chars[ce] == U'岁') ++ce;
        s.push(cs, ce, Kind::Age);
      });
}

// An ethnic group counts after the label 民族, in brackets after a name
// (张三（汉族）) or inside a personal record (男，汉族，).
bool is_stated_ethnicity(const TextView& view, std::size_t cs, std::size_t ce) {
  std::u32string_view chars = view.chars;
  std::u32string_view before = chars.substr(cs >= 10 ? cs - 10 : 0, cs - (cs >= 10 ? cs - 10 : 0));
  std::u32string_view trimmed = before;
  while (!trimmed.empty() && is_white_space(trimmed.back())) trimmed.remove_suffix(1);
  bool has_next = ce < chars.size();
  char32_t next = has_next ? chars[ce] : 0;

  std::u32string compact;
  for (char32_t c : trimmed) {
    if (!is_white_space(c)) compact.push_back(c);
  }
  bool labelled =
      compact.ends_with(U"民族") || compact.ends_with(U"民族:") || compact.ends_with(U"民族：");
  bool bracketed = (trimmed.ends_with(U'（') || trimmed.ends_with(U'(')) &&
                   (!has_next || in_char_set(U"，,、）)", next)) && before.size() >= 2 &&
                   is_cjk(chars[cs - 2]);
  bool in_record = (before.find(U'男') != std::u32string_view::npos ||
                    before.find(U'女') != std::u32string_view::npos ||
                    before.find(U'岁') != std::u32string_view::npos ||
                    before.find(U"出生") != std::u32string_view::npos) &&
                   cs > 0 && in_char_set(U"，,、 ", chars[cs - 1]);
  if (in_record && (!has_next || in_char_set(U"，,、。；; \n", next))) return true;
  return labelled || bracketed;
}

}  // namespace

StartSetDef ethnic_group_firsts_set() {
  std::u32string firsts;
  for (std::string_view group : ETHNIC_GROUPS) firsts += word_first_chars(group);
  return {firsts};
}

namespace {

void ethnicities(Scan& s) {
  static RegexCell cell;
  static const std::string groups = join_bar(ETHNIC_GROUPS);
  static const WordStarts starts(groups);
  const Regex& re = rules_regex(cell, R"(\G(?:)" + groups + ")族");
  // A match ends in 族 right after a group name: a part without 族 up to
  // the longest name past it has no match.
  static const std::size_t reach = [] {
    std::size_t longest = 0;
    for (std::string_view group : ETHNIC_GROUPS) longest = std::max(longest, group.size());
    return longest + 3;
  }();
  const TextPart part = s.part;
  const std::size_t from = s.view.byte_at_char(part.from);
  const std::size_t to = std::min(s.view.text.size(), s.view.byte_at_char(part.to) + reach);
  if (!text_has_any(s.starts, s.view.text.substr(from, to - from), {"族"})) return;
  std::vector<StartPosition> positions;
  for (StartPosition i : in_part(s.starts.of(kEthnicGroupFirsts), part))
    if (starts.at(s.view.chars, i)) positions.push_back(i);
  s.each_starting(re, positions, [&](const Match& m) {
    std::size_t cs = s.pos(m.start());
    std::size_t ce = s.pos(m.end());
    if (is_stated_ethnicity(s.view, cs, ce)) s.push(cs, ce, Kind::Ethnicity);
  });
}

constexpr std::string_view kDiagnosisLabels =
    "初步诊断|临床诊断|入院诊断|出院诊断|门诊诊断|诊断结果|诊断|既往病史|既往史|病史|过敏史|家族史|"
    "传染病史|残疾类别|残疾等级|伤残等级|伤情鉴定|健康状况";

}  // namespace

StartSetDef diagnosis_label_starts_set() {
  return word_start_set<kDiagnosisLabels>();
}

namespace {

void diagnosis_fields(Scan& s) {
  static RegexCell cell;
  const Regex& re = rules_regex(
      cell, R"(\G(?:)" + std::string(kDiagnosisLabels) + R"()[ \t]*[:：][ \t]*([^\n。；;]{1,60}))");
  s.each_starting(re, in_part(s.starts.of(kDiagnosisLabelStarts), s.part), [&](const Match& m) {
    std::string_view value = trim_trailing_space_commas(m.str(s.view.text, 1));
    // An empty form field (诊断：____) holds nothing.
    if (value.empty() || value.starts_with("_") || value.starts_with("＿")) return;
    std::size_t cs = s.pos(m.groups[1].start);
    s.push(cs, cs + count_chars(value), Kind::Health);
  });
}

constexpr std::string_view kDiagnosisVerbs =
    "患有|罹患|身患|患上|确诊为|确诊|被诊断为|被诊断出|诊断为|查出|系";

}  // namespace

StartSetDef diagnosis_verb_starts_set() {
  return word_start_set<kDiagnosisVerbs>();
}

namespace {

void diseases(Scan& s) {
  static RegexCell cell;
  static const std::string pattern = R"(\G(?:)" + std::string(kDiagnosisVerbs) +
                                     R"()([\p{Han}A-Za-z0-9·\-]{0,12}?(?:)" +
                                     join_bar(DISEASE_ENDINGS) + "))";
  const Regex& re = rules_regex(cell, pattern);
  s.each_starting(re, in_part(s.starts.of(kDiagnosisVerbStarts), s.part), [&](const Match& m) {
    std::string_view name = m.str(s.view.text, 1);
    // 系 is too common a word to announce any disease but a carrier state.
    if (m.str(s.view.text).starts_with("系") && !ends_with_any_of(name, {"携带者", "感染"})) return;
    if (count_chars(name) < 2 || name == "疾病" || name.starts_with("病例")) return;
    s.push(s.pos(m.groups[1].start), s.pos(m.groups[1].end), Kind::Health);
  });
}

void infections(Scan& s) {
  static RegexCell cell;
  const Regex& re = rules_regex(
      cell, "(?:HIV|艾滋病毒?|乙肝病毒|乙型肝炎病毒)(?:阳性|感染者|携带者)|艾滋病(?:人|患者)");
  // A match begins with its label.
  s.each(
      re, 24,
      [&s](std::string_view bytes) {
        return text_has_any(s.starts, bytes, {"HIV", "艾滋病", "乙肝病毒", "乙型肝炎病毒"});
      },
      [&](const Match& m) { s.push(s.pos(m.start()), s.pos(m.end()), Kind::Health); });
}

int vin_value(char c) {
  static constexpr std::string_view kLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
  static constexpr int kValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                    5, 7, 9, 2, 3, 4, 5, 6, 7, 8, 9};
  if (c >= '0' && c <= '9') return c - '0';
  std::size_t i = kLetters.find(c);
  return i == std::string_view::npos ? -1 : kValues[i];
}

}  // namespace

bool check_vin(std::string_view text) {
  static constexpr int kWeights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
  if (text.size() != 17) return false;
  int sum = 0;
  int letters = 0;
  int digits = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    int value = vin_value(text[i]);
    if (value < 0) return false;
    sum += value * kWeights[i];
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else {
      ++letters;
    }
  }
  int check = sum % 11;
  char expected = check == 10 ? 'X' : static_cast<char>('0' + check);
  // A check digit alone passes one string in eleven; an all-digit run is far
  // more often some other number.
  return text[8] == expected && letters >= 1 && digits >= 5;
}

const std::vector<std::pair<Regex, Kind>>& build_id_rule_table() {
  static const std::vector<std::pair<Regex, Kind>> table = [] {
    std::vector<std::pair<Regex, Kind>> rows;
    for (const IdRule& rule : ID_RULES) {
      std::string pattern = R"(\G(?:)" + std::string(rule.keywords) +
                            R"()\s?(?:为|是)?\s?[:：]?\s?()" + std::string(rule.value) + ")";
      rows.emplace_back(must_compile(pattern), rule.kind);
    }
    return rows;
  }();
  return table;
}

namespace {

// The walks of the block, in the order their candidates go out.
using Walk = void (*)(Scan&);
constexpr Walk kWalks[] = {
    invoice_lists, labelled_identifiers, free_vins,        house_titles, estate_titles, ages,
    labelled_ages, ethnicities,          diagnosis_fields, diseases,     infections,
};
using IdentifierBlock = WalkListBlock<Scan, WalkState, std::size(kWalks)>;

}  // namespace

void detect_identifiers(const TextView& view, const StartIndex& starts, Candidates& out) {
  IdentifierBlock block(kWalks);
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> identifier_part_block() {
  return std::make_unique<IdentifierBlock>(kWalks);
}

}  // namespace ostrel
