// Developer aid: records the spans detection gives for a fixed set of texts
// (the worked examples of the tests, the benchmark texts and random mixes
// of the rule vocabulary), as JSON lines {"text", "layout", "spans"} with
// spans written "Kind start end". The detection tests compare with this
// file, so a change that alters any result shows up.
//
//   python3 scripts/golden_examples.py . > examples.json
//   detect_golden examples.json > engine/src/detect/tests/data/golden_spans.jsonl
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_texts.h"
#include "detect/detect.h"
#include "detect/engine.h"
#include "rules/word_lists.h"
#include "text/unicode.h"

namespace {

using ostrel::Engine;

// Splits a '|'-separated list into its pieces. The loop runs while `from <= list.size()` so the
// piece after the last bar is taken too: "a|b|" gives "a", then "b", then an empty piece that is
// skipped, and from becomes 5 and ends the loop. An empty list gives one empty piece and adds
// nothing.
void add_alternatives(std::vector<std::string>& words, std::string_view list) {
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t bar = list.find('|', from);
    if (bar == std::string_view::npos) bar = list.size();
    std::string_view word = list.substr(from, bar - from);
    // Pattern pieces are not words of the text.
    if (!word.empty() && word.find_first_of("[(\\?*+") == std::string_view::npos)
      words.emplace_back(word);
    // Steps past the bar; after the last piece bar equals the size, so from becomes size + 1 and
    // the loop ends.
    from = bar + 1;
  }
}

// For lists whose entries are not plain strings; each entry goes through utf8_from_chars and
// becomes one word.
template <typename List>
void add_words(std::vector<std::string>& words, const List& list) {
  for (const auto& w : list) words.push_back(ostrel::utf8_from_chars(w));
}

// Each single character of the list becomes a word of its own.
void add_chars(std::vector<std::string>& words, std::u32string_view chars) {
  for (char32_t c : chars) words.push_back(ostrel::utf8_from_char(c));
}

// The pool random_texts draws from. Nothing removes duplicates, so a word found in several lists
// is drawn more often. Words are picked by index, so adding, removing or reordering any entry here
// changes every random text and with it the recorded file.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  add_alternatives(words, ostrel::SURNAMES);
  add_alternatives(words, ostrel::NAME_LABELS);
  add_alternatives(words, ostrel::ROLE_WORDS);
  add_alternatives(words, ostrel::ADDRESSING_WORDS);
  add_alternatives(words, ostrel::POSSESSIVE_CONTACT_WORDS);
  add_alternatives(words, ostrel::ADDRESS_SUFFIXES);
  add_alternatives(words, ostrel::ORG_PROVINCE_NAMES);
  add_alternatives(words, ostrel::ORG_CITY_NAMES);
  add_alternatives(words, ostrel::PERSON_STOP_WORDS);
  add_words(words, ostrel::ID_CONTEXT_18);
  add_words(words, ostrel::CARD_CONTEXT);
  add_words(words, ostrel::ACCOUNT_CONTEXT);
  add_words(words, ostrel::MOBILE_CONTEXT);
  add_words(words, ostrel::LANDLINE_CONTEXT);
  add_words(words, ostrel::CREDIT_CODE_CONTEXT);
  add_words(words, ostrel::GENERIC_ESTATE_WORDS);
  add_words(words, ostrel::MASKED_NAME_PARTY_WORDS);
  // These two lists are taken as string_views as they stand, with no conversion.
  for (std::string_view w : ostrel::LABELLED_ADDRESS_WORDS) words.emplace_back(w);
  for (std::string_view w : ostrel::TRIBUNAL_STOP_PREFIXES) words.emplace_back(w);
  add_chars(words, ostrel::NAME_SEPARATOR_DOTS);
  add_chars(words, ostrel::MASKED_NAME_FOLLOWERS);
  // Fixed pieces beside the rule lists: punctuation of both widths, whitespace runs, dates, money
  // and units, English and mixed tokens. This list also keeps the pool non-empty, so `rng() %
  // words.size()` in random_texts never divides by zero.
  for (const char* w : {"有限公司",
                        "公司",
                        "集团",
                        "银行",
                        "分行",
                        "支行",
                        "法院",
                        "人民法院",
                        "大学",
                        "医院",
                        "路",
                        "街",
                        "道",
                        "号",
                        "区",
                        "县",
                        "市",
                        "省",
                        "村",
                        "组",
                        "社区",
                        "小区",
                        "先生",
                        "女士",
                        "经理",
                        "老师",
                        "总",
                        "的",
                        "是",
                        "在",
                        "和",
                        "与",
                        "，",
                        "。",
                        "：",
                        ":",
                        "；",
                        "、",
                        "（",
                        "）",
                        "(",
                        ")",
                        "“",
                        "”",
                        "《",
                        "》",
                        "〔",
                        "〕",
                        "·",
                        "*",
                        "某",
                        "×",
                        "X",
                        "x",
                        " ",
                        "  ",
                        "\n",
                        "\n\n",
                        "\t",
                        "|",
                        " | ",
                        "-",
                        "--",
                        "/",
                        ".",
                        ",",
                        "@",
                        "#",
                        "+86",
                        "+",
                        "年",
                        "月",
                        "日",
                        "元",
                        "万元",
                        "%",
                        "米",
                        "kg",
                        "Tel",
                        "Mr.",
                        "Ms.",
                        "Dr.",
                        "Co., Ltd.",
                        "Inc.",
                        "Street",
                        "Road",
                        "Room",
                        "No.",
                        "Passport",
                        "ID",
                        "Account",
                        "email",
                        "www.",
                        ".com",
                        ".cn",
                        "http://",
                        "https://",
                        "WeChat",
                        "QQ",
                        "微信",
                        "京A",
                        "粤B",
                        "沪",
                        "第",
                        "案号",
                        "民初",
                        "刑终",
                        "发〔",
                        "身份证号",
                        "统一社会信用代码",
                        "张三",
                        "李四",
                        "王五",
                        "John",
                        "Smith",
                        "Wang",
                        "Li",
                        "The",
                        "of",
                        "and",
                        "Bank of China",
                        "Hong Kong"})
    words.emplace_back(w);
  return words;
}

// Digit and letter runs of the lengths the rules care about.
std::string random_code(std::mt19937& rng) {
  // 'd' and 'D' give digits, 'a' lowercase and 'A' uppercase letters, 'x' picks a kind for each
  // character.
  static const char* const kShapes[] = {"d", "D", "a", "A", "x"};
  // Lengths 1 to 20.
  const std::size_t length = 1 + rng() % 20;
  const char* shape = kShapes[rng() % std::size(kShapes)];
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    // For 'x' the 'D' picked here only means digits; the rewrite below checks the shape, not the
    // per-character kind.
    char kind = shape[0] == 'x' ? "dDaA"[rng() % 4] : shape[0];
    if (kind == 'd' || kind == 'D')
      out += static_cast<char>('0' + rng() % 10);
    else if (kind == 'a')
      out += static_cast<char>('a' + rng() % 26);
    else
      out += static_cast<char>('A' + rng() % 26);
  }
  // Only a 'D' run of 11 or more digits is rewritten: its first digit becomes 1 and its second one
  // of 3, 5, 8 or 9, so 11 digits give "1", one of those four and 9 random digits.
  if (shape[0] == 'D' && length >= 11) out[0] = '1', out[1] = "3589"[rng() % 4];
  return out;
}

// The fixed seed makes the texts the same on every run. random_code draws from the same generator,
// so a change to how many draws it makes shifts every text after it.
std::vector<std::string> random_texts(std::size_t count) {
  const std::vector<std::string> words = vocabulary();
  std::mt19937 rng(20241214);
  std::vector<std::string> texts;
  for (std::size_t t = 0; t < count; ++t) {
    // Each text has 1 to 40 tokens; about one token in four is a random code, the rest are pool
    // words.
    const std::size_t tokens = 1 + rng() % 40;
    std::string text;
    for (std::size_t i = 0; i < tokens; ++i) {
      if (rng() % 4 == 0)
        text += random_code(rng);
      else
        text += words[rng() % words.size()];
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// A failed detection still gives a line, with an empty spans list, so each emitted text keeps its
// line in the output.
nlohmann::json record(Engine& engine, const std::string& text, bool layout) {
  nlohmann::json spans = nlohmann::json::array();
  auto found = ostrel::detect(engine, text, layout);
  if (found.ok()) {
    for (const ostrel::Span& s : found.value())
      spans.push_back(std::string(ostrel::kind_name(s.kind)) + " " + std::to_string(s.start) + " " +
                      std::to_string(s.end));
  }
  return {{"text", text}, {"layout", layout}, {"spans", spans}};
}

}  // namespace

// Exit 2 for wrong usage, 1 for input that is not a JSON array.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: detect_golden examples.json > golden_spans.jsonl\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  // With exceptions off, malformed JSON parses to a discarded value, which is not an array and so
  // is reported by the check below.
  const nlohmann::json examples = nlohmann::json::parse(in, nullptr, false);
  if (!examples.is_array()) {
    std::cerr << "examples: not a JSON list\n";
    return 1;
  }
  // With no kinds disabled, spans of every kind are recorded, whatever the engine turns off by
  // default.
  Engine engine = ostrel::new_engine();
  engine.disabled_kinds.clear();
  auto emit = [&](const std::string& text, bool layout) {
    // Invalid UTF-8 cannot travel in JSON; detection repairs it first anyway.
    const std::string valid = ostrel::sanitize_utf8(text);
    // The replace handler turns any bytes dump cannot encode into replacement characters instead
    // of throwing.
    std::cout << record(engine, valid, layout)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  };
  // Each example is recorded twice, without and then with layout. get<std::string> throws when an
  // element is not a string.
  for (const auto& e : examples) {
    const std::string text = e.get<std::string>();
    emit(text, false);
    emit(text, true);
  }
  // One large mixed text, recorded with layout only.
  emit(ostrel::bench::mixed_text(192 * 1024), true);
  for (const std::string& token : ostrel::bench::stress_tokens()) {
    // Each stress token is repeated by bench::repeated with 8 * 1024, and recorded in both
    // layouts.
    const std::string text = ostrel::bench::repeated(token, 8 * 1024);
    emit(text, false);
    emit(text, true);
  }
  std::size_t i = 0;
  // Layout is off for texts 0, 3, 6 and so on and on for the other two of each three, so the 4000
  // texts give 1334 lines without layout and 2666 with it.
  for (const std::string& text : random_texts(4000)) emit(text, (i++ % 3) != 0);
  return 0;
}
