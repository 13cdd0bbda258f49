// Later mentions: the terms a document uses for its parties (defined short
// names, person names, organisation names and their cores, residential
// areas), found again across the whole text.
#include "orgs/aliases.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "orgs/alias_words.h"
#include "orgs/region_abbreviations.h"
#include "orgs/term_occurrences.h"
#include "pattern/regex.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

// Local copy until the shared PERSON_STOP_WORDS lands.
constexpr std::string_view kPersonStopWords =
    "宿舍|陈述|陈列|双方|个人|后面|后组|经鉴|经本|从轻|向案|小车|单预|周工|习律|计总|司董|公布|"
    "公开|解释|计票|计算|须持|须知|司提|和主|应按|经传|应承|司联|经集|许可|应按|应自|应依|应向|"
    "应由|应对|应将|应予|和联|和有|和其|和相|和本|居民|居住|居委|任董|任工|任务|于当|向社|严禁|"
    "万一|方可|方能|经营|经过|经济|经查|经研|经核|利用|利益|利于|公示|公告|公开|公安|公共|公正|"
    "公平|权人|权利|权益|成立|成员|明确|平台|文件|文书|金额|于法|于期|须知|索要|索取|向本|向你|"
    "向我|向他|向社|向法|向公|向有|向人|向当|于本|于你|曾经|简历|简称|应当|应在|应于|应提|时任|"
    "时间|严格|严重|任职|任免|任命|任前|查一|查看|查询|查到|方式|方法|方面|方便|方案|方向|家属|"
    "家人|家里|家长|家庭|时间|时候|全部|全国|安全|安排|高兴|高级|高速|明天|明白|明年|平时|平安|"
    "平台|成功|成本|程序|文件|金额|金融|向前|于是|和平|常用|常规|关于|关系|东西|白天|石头|黄金|"
    "包括|应该|任务|任何|车辆|车牌|车主|车位|邮箱|房子|房间|房东|公司|公众|公告|师傅|国家|国内|"
    "宁可|周末|周一|周二|周三|周四|周五|周六|周日|周边|朱红|江湖|林业|马上|司机|万元|千万|元旦|"
    "田园|余额|项目|费用|管理|计划|单位|单号|申请|温度|信息|原因|苏醒|童年|段落|史上|齐全|水平|"
    "于此|代表|代理|梁上|路上|路口|路过|曾经|罗列|邓某|游戏|乐意|能否|能够|通过|通知|伍佰|雷同|"
    "庞大|顾客|顾问|钟点|汪汪|姚某|和密|和解|索赔|索要|全面|充值|相关|付款|付清|付费|付出|费者|"
    "费总|费仅|后可|后续|尚未|尚无|应确|应商|应保|须使|须保|须遵|须在|须向|须经|广告|支付|支持|"
    "支出|管部|管辖|管委";

// Every stop word has two characters, so a name's first two decide.
bool starts_with_person_stop_word(Chars name) {
  static const std::set<std::u32string, std::less<>> words = [] {
    std::set<std::u32string, std::less<>> out;
    std::string_view list = kPersonStopWords;
    while (!list.empty()) {
      const std::size_t bar = list.find('|');
      out.insert(chars_from_utf8(list.substr(0, bar)));
      list = bar == std::string_view::npos ? std::string_view() : list.substr(bar + 1);
    }
    return out;
  }();
  return name.size() >= 2 && words.contains(name.substr(0, 2));
}

// Local copy until the shared ends_in_common_word lands: whether the
// character at pos and the one before it form a common word such as 公司,
// 由于 or 2周, so that a surname there starts no name.
bool ends_in_common_word(const TextView& view, std::size_t pos) {
  struct Pair {
    char32_t ch;
    Chars before;
  };
  static constexpr Pair kCommonWordPairs[] = {
      {U'司', U"公上总分子母寿官"},
      {U'费', U"服务维用消经学运话车电水税缴收付免路房旅会师"},
      {U'于', U"属对由关等至在用基免归限处便易善敢忠终过高低大小多少鉴出急乐勇苦陷位源取"},
      {U'周', U"每本上下这那一二三四五六七八九十两几"},
      {U'习', U"学实练复见研演补"},
      {U'后', U"售之以最然前往背身随落午其此今日稍"},
      {U'付', U"支交应偿预垫给对拨兑托寄"},
      {U'方', U"甲乙丙丁双对我他各多官地南北东西前后上下"},
      {U'单', U"订下买账清名表菜传简报保运"},
      {U'计', U"会审设统估合共预总伙算"},
  };
  if (pos == 0 || pos >= view.size()) return false;
  const char32_t c = view.chars[pos];
  const char32_t p = view.chars[pos - 1];
  for (const Pair& pair : kCommonWordPairs) {
    if (pair.ch != c) continue;
    if (c == U'周' && is_ascii_digit(p)) return true;
    return pair.before.find(p) != Chars::npos;
  }
  return false;
}

const Regex& aliases_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

RegexCell alias_definition_cell;
RegexCell english_alias_definition_cell;
RegexCell parenthesis_cell;
RegexCell region_prefix_cell;

const Regex& alias_definition_regex() {
  return aliases_regex(
      alias_definition_cell,
      "[（(]\\s*(?:以下简称|以下称|下称|简称|以下统称|下文简称|下文称|统称|[\\p{Han}]{0,4}"
      "简称|[\\p{Han}]{0,4}都叫|大家叫)\\s*[:：]?\\s*([^（()）。；;\\n]{1,30})[）)]");
}

const Regex& english_alias_definition_regex() {
  return aliases_regex(
      english_alias_definition_cell,
      "\\(\\s*(?:hereinafter(?:\\s+referred\\s+to\\s+as|\\s+called)?\\s+)?(?:the\\s+)?[“\"]"
      "([A-Z][A-Za-z0-9&.\\- ]{1,30})[”\"]\\s*\\)");
}

const Regex& parenthesis_regex() {
  return aliases_regex(parenthesis_cell, "[（(][^）)]*[）)]");
}

const Regex& region_prefix_regex() {
  return aliases_regex(region_prefix_cell,
                       "^[\\p{Han}]{1,6}?(?:省|市|自治区|自治州|地区|区|县|旗|镇|乡)");
}

template <typename List, typename T>
bool is_one_of(const List& words, const T& x) {
  return std::find(std::begin(words), std::end(words), x) != std::end(words);
}

bool is_generic_word(std::string_view utf8) {
  static const std::set<std::string, std::less<>> words = [] {
    std::set<std::string, std::less<>> out;
    for (Chars w : ALIAS_GENERIC_WORDS) out.insert(utf8_from_chars(w));
    return out;
  }();
  return words.contains(utf8);
}

bool all_cjk(Chars s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_cjk(c); });
}

bool has_place_char(Chars s) {
  return s.find_first_of(U"省市区县") != Chars::npos;
}

std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The rest of a name while place words are stripped from its front, held
// both as characters and as UTF-8 so that no pass copies the name again.
struct NameRest {
  Chars chars;
  std::string_view utf8;

  void drop_front(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) utf8.remove_prefix(utf8_length(chars[i]));
    chars.remove_prefix(count);
  }
};

// Strips a leading region word (and the 省/市/自治区/地区/州/盟 after it) or a
// leading "<place>区/县/…" once; false when nothing was stripped.
bool strip_region_once(NameRest& s) {
  for (const std::u32string& r : region_abbreviations()) {
    if (!s.chars.starts_with(r)) continue;
    s.drop_front(r.size());
    if (s.chars.starts_with(U"省") || s.chars.starts_with(U"市")) {
      s.drop_front(1);
    } else if (s.chars.starts_with(U"自治区")) {
      s.drop_front(3);
    } else if (s.chars.starts_with(U"地区")) {
      s.drop_front(2);
    } else if (s.chars.starts_with(U"州") || s.chars.starts_with(U"盟")) {
      s.drop_front(1);
    }
    return true;
  }
  Match m;
  if (!region_prefix_regex().search(s.utf8, 0, m)) return false;
  const std::size_t stripped = count_chars(s.utf8.substr(0, m.end()));
  if (s.chars.size() - stripped < 2) return false;
  s.drop_front(stripped);
  return true;
}

void strip_industry_words(Chars& s) {
  while (true) {
    std::size_t best = 0;
    for (Chars w : INDUSTRY_WORDS) {
      if (w.size() > best && s.ends_with(w)) best = w.size();
    }
    if (best == 0 || s.size() - best < 2) return;
    s.remove_suffix(best);
  }
}

using AliasTable = std::map<std::string, Kind>;

// Finds the first Person or Org span (in list order) that ends right before
// a definition, without scanning the whole list for every definition.
class DefinitionOwners {
 public:
  explicit DefinitionOwners(const std::vector<Span>& resolved) : spans_(resolved) {
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      const Span& s = resolved[i];
      if (s.kind == Kind::Person || s.kind == Kind::Org) first_by_end_.emplace(s.end, i);
    }
  }

  // The span with s.end <= p and p - s.end < max_gap that comes first.
  const Span* before(std::size_t p, std::size_t max_gap) const {
    std::size_t best = spans_.size();
    for (std::size_t gap = 0; gap < max_gap && gap <= p; ++gap) {
      auto it = first_by_end_.find(p - gap);
      if (it != first_by_end_.end()) best = std::min(best, it->second);
    }
    return best < spans_.size() ? &spans_[best] : nullptr;
  }

 private:
  const std::vector<Span>& spans_;
  std::unordered_map<std::size_t, std::size_t> first_by_end_;  // emplace keeps the first
};

bool is_alias_separator(char32_t c) {
  return Chars(U"或、和及,，").find(c) != Chars::npos;
}

void add_chinese_definitions(const TextView& view, const DefinitionOwners& owners,
                             AliasTable& table) {
  alias_definition_regex().for_each(view.text, [&](const Match& m) {
    const Span* owner = owners.before(view.char_at_byte(m.start()), 2);
    if (owner == nullptr) return;
    const std::u32string defined = chars_from_utf8(m.str(view.text, 1));
    std::size_t i = 0;
    while (i <= defined.size()) {
      std::size_t j = i;
      while (j < defined.size() && !is_alias_separator(defined[j])) ++j;
      const std::string piece_text = utf8_from_chars(Chars(defined).substr(i, j - i));
      const std::string_view piece = trim_quotes(trim_whitespace(piece_text));
      const std::size_t len = count_chars(piece);
      if (!piece.starts_with("《") && len >= 2 && len <= 12 && !is_generic_word(piece)) {
        table[std::string(piece)] = owner->kind;
      }
      i = j + 1;
    }
  });
}

void add_english_definitions(const TextView& view, const DefinitionOwners& owners,
                             AliasTable& table) {
  english_alias_definition_regex().for_each(view.text, [&](const Match& m) {
    const Span* owner = owners.before(view.char_at_byte(m.start()), 3);
    if (owner == nullptr) return;
    const std::string_view term = trim_whitespace(m.str(view.text, 1));
    // A single letter left after trimming ("A ") would turn every word A
    // in the text into a mention.
    if (term.size() < 2 || is_one_of(ENGLISH_ROLE_WORDS, term)) return;
    table[std::string(term)] = owner->kind;
  });
}

bool is_ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Occurrences that are no mention: part of a place or street name, an ASCII
// term inside a longer word, or a surname that closes a common word.
bool is_mention(const TextView& view, std::size_t start, std::size_t end, bool ascii_term,
                Kind kind) {
  const std::size_t n = view.size();
  if (end < n && Chars(U"路街道巷区市县镇乡村").find(view.chars[end]) != Chars::npos) return false;
  if (ascii_term && ((start > 0 && is_ascii_alnum(view.chars[start - 1])) ||
                     (end < n && is_ascii_alnum(view.chars[end])))) {
    return false;
  }
  return !(kind == Kind::Person && ends_in_common_word(view, start));
}

}  // namespace

std::optional<std::string> derive_org_aliases(std::string_view name) {
  const std::u32string full = chars_from_utf8(name);
  const Chars n(full);
  Chars legal;
  for (Chars suffix : ALIAS_LEGAL_SUFFIXES) {
    if (n.ends_with(suffix)) {
      legal = suffix;
      break;
    }
  }
  if (legal.empty()) return std::nullopt;

  bool starts_with_region = false;
  for (const std::u32string& r : region_abbreviations()) {
    if (n.starts_with(r)) {
      starts_with_region = true;
      break;
    }
  }
  if (!starts_with_region && !has_place_char(n) && !n.ends_with(U"有限公司") &&
      !n.ends_with(U"有限责任公司") && !n.ends_with(U"集团")) {
    return std::nullopt;
  }

  std::u32string base = chars_from_utf8(parenthesis_regex().replace_all(
      utf8_from_chars(n), [](const Match&) { return std::string(); }));
  if (Chars(base).ends_with(legal)) base.erase(base.size() - legal.size());
  const std::string base_utf8 = utf8_from_chars(base);
  NameRest rest{base, base_utf8};
  while (strip_region_once(rest)) {
  }
  Chars s = rest.chars;
  strip_industry_words(s);

  if (full.size() < s.size() + 4 || s.size() < 2 || s.size() > 6) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), [](char32_t c) { return is_cjk(c) || is_ascii_alnum(c); })) {
    return std::nullopt;
  }
  const std::string short_name = utf8_from_chars(s);
  if (is_one_of(region_abbreviations(), s) || is_one_of(INDUSTRY_WORDS, s) ||
      is_generic_word(short_name)) {
    return std::nullopt;
  }
  return short_name;
}

std::vector<Span> find_alias_mentions(const TextView& view, const std::vector<Span>& resolved) {
  const std::size_t n = view.size();
  std::vector<Span> spans;
  spans.reserve(resolved.size());
  for (const Span& s : resolved) {
    if (s.start < s.end && s.end <= n) spans.push_back(s);
  }

  AliasTable table;
  const DefinitionOwners owners(spans);
  add_chinese_definitions(view, owners, table);
  add_english_definitions(view, owners, table);

  for (const Span& s : spans) {
    if (s.kind != Kind::Person) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    const std::string utf8 = view_substring(view, s.start, s.end);
    if (text.size() >= 2 && text.size() <= 4 && all_cjk(text) && text.find(U'某') == Chars::npos &&
        !starts_with_person_stop_word(text)) {
      table.emplace(utf8, Kind::Person);
    }
  }
  std::set<std::string_view> derived;  // a name repeated gives the same short name
  for (const Span& s : spans) {
    if (s.kind != Kind::Org) continue;
    const std::string_view name = view.slice(s.start, s.end);
    if (!derived.insert(name).second) continue;
    if (auto alias = derive_org_aliases(name)) table.emplace(*alias, Kind::Org);
  }
  for (const Span& s : spans) {
    if (s.kind != Kind::Org) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    const std::string utf8 = view_substring(view, s.start, s.end);
    if (text.size() >= 4 && text.size() <= 30 &&
        std::none_of(text.begin(), text.end(), [](char32_t c) { return is_white_space(c); }) &&
        !is_generic_word(utf8)) {
      table.emplace(utf8, Kind::Org);
    }
  }
  for (const Span& s : spans) {
    if (s.kind != Kind::Address) continue;
    const Chars text = Chars(view.chars).substr(s.start, s.end - s.start);
    if (text.size() < 4 || text.size() > 10 || !all_cjk(text)) continue;
    for (Chars ending : {U"社区", U"小区", U"村", U"花园", U"公寓", U"片区", U"苑"}) {
      if (text.ends_with(ending)) {
        table.emplace(view_substring(view, s.start, s.end), Kind::Address);
        break;
      }
    }
  }

  std::vector<std::string_view> terms;
  terms.reserve(table.size());
  for (const auto& entry : table) terms.push_back(entry.first);
  const std::vector<std::vector<std::size_t>> found = find_term_occurrences(view.text, terms);

  std::vector<Span> out;
  std::size_t t = 0;
  for (const auto& [term, kind] : table) {
    const bool ascii = is_ascii_only(term);
    for (std::size_t at : found[t]) {
      const std::size_t start = view.char_at_byte(at);
      const std::size_t end = view.char_at_byte(at + term.size());
      if (is_mention(view, start, end, ascii, kind)) {
        out.push_back(Span{start, end, kind, Source::Dict});
      }
    }
    ++t;
  }
  return out;
}

}  // namespace ostrel
