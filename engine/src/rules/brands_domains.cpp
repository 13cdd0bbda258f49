// Names of places, quoted products and brands, internet domains, package
// names, quoted media lists, and registration numbers of trademarks and
// patents.
#include "rules/brands_domains.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/known_bodies.h"
#include "rules/name_starts.h"
#include "rules/quantities_scan.h"
#include "rules/reference_scan.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/word_lists.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

const Regex& names_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

// The opening quotation marks of quoted products and media lists.
constexpr std::u32string_view kOpeningQuotes = U"“\"「『";

}  // namespace

// The first characters of the province names and the opening quotation
// marks: where regions, quoted products and media lists begin.
StartSetDef brand_anchor_chars_set() {
  return {word_first_chars(ORG_PROVINCE_NAMES) + std::u32string(kOpeningQuotes), nullptr, true};
}

namespace {

// Apps and platforms everybody knows: quoting one does not introduce a
// private product name.
constexpr std::string_view POPULAR_APP_NAMES[] = {
    "微信",    "QQ",        "抖音",     "快手",         "淘宝",         "天猫",     "京东",
    "拼多多",  "支付宝",    "小红书",   "微博",         "新浪微博",     "百度",     "今日头条",
    "头条",    "钉钉",      "飞书",     "美团",         "饿了么",       "哔哩哔哩", "B站",
    "知乎",    "豆包",      "DeepSeek", "Kimi",         "ChatGPT",      "文心一言", "通义千问",
    "元宝",    "App Store", "应用宝",   "华为应用市场", "小米应用商店", "苹果",     "安卓",
    "Android", "iOS",       "Windows",  "WPS",          "Office",       "Word",     "Excel",
    "PPT",     "AI",
};
static_assert(std::size(POPULAR_APP_NAMES) == 44);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_popular_app(std::string_view name) {
  for (std::string_view app : POPULAR_APP_NAMES)
    if (equals_ignoring_ascii_case(app, name)) return true;
  return false;
}

bool is_exactly_popular_app(std::string_view name) {
  return std::find(std::begin(POPULAR_APP_NAMES), std::end(POPULAR_APP_NAMES), name) !=
         std::end(POPULAR_APP_NAMES);
}

bool is_state_body(std::string_view name) {
  return std::find(std::begin(STATE_BODY_NAMES), std::end(STATE_BODY_NAMES), name) !=
         std::end(STATE_BODY_NAMES);
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    if (contains(s, p)) return true;
  return false;
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    if (s.ends_with(p)) return true;
  return false;
}

void add(std::size_t start, std::size_t end, Kind kind, Candidates& out) {
  if (end > start) out.push_back(Span{start, end, kind, Source::Rule});
}

std::string_view province_prefix(std::string_view s) {
  std::size_t pos = 0;
  while (pos < ORG_PROVINCE_NAMES.size()) {
    std::size_t bar = ORG_PROVINCE_NAMES.find('|', pos);
    if (bar == std::string_view::npos) bar = ORG_PROVINCE_NAMES.size();
    std::string_view name = ORG_PROVINCE_NAMES.substr(pos, bar - pos);
    if (s.starts_with(name)) return name;
    pos = bar + 1;
  }
  return {};
}

// 北京市海淀区 is a region; 北京 alone is too common to hide, and a region
// followed by a road or a village is the start of an address, which the
// address recognisers cover.
void detect_regions(const TextView& view, const StartIndex& index, Candidates& out) {
  static RegexCell cell;
  static const std::string pattern =
      "(?:" + std::string(ORG_PROVINCE_NAMES) +
      R"re()(?:省|市|特别行政区|壮族自治区|回族自治区|维吾尔自治区|自治区)?(?:[\p{Han}]{2,7}?(?:市|地区|自治州|盟))?(?:[\p{Han}]{1,8}?(?:自治县|自治旗|区|县|市|旗))?)re";
  // A region starts with a province name, so it is tried only where the
  // first two characters of one stand.
  static const WordStarts provinces(ORG_PROVINCE_NAMES);
  const Regex& re = names_regex(cell, single_attempt_pattern(pattern));
  std::string after;
  const auto starts = listed_word_starts(index, kBrandAnchorChars, provinces);
  for_each_match_starting(re, view, starts, [&](const Match& m) {
    std::string_view region = m.str(view.text);
    if (province_prefix(region) == region) return;
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    std::size_t tail = std::min<std::size_t>(16, view.size() - e);
    after.clear();
    take_punct_prefix(std::u32string_view(view.chars).substr(e, tail), after);
    if (contains_any(after,
                     {"路", "街", "道", "巷", "弄", "镇", "乡", "村", "号", "小区", "大厦", "园"}))
      return;
    add(s, e, Kind::Region, out);
  });
}

bool is_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool is_product_name(std::string_view name) {
  if (count_chars(name) < 2 || is_ascii_digits(name)) return false;
  if (is_popular_app(name) || is_state_body(name)) return false;
  if (contains_any(name, {"中国", "国家", "全国", "政务", "政府"})) return false;
  return !ends_with_any(name, {"中学", "小学", "大学", "学院", "学校", "医院", "公司", "集团", "局",
                               "委", "厅", "院", "所", "中心"});
}

// A name the text introduces in quotation marks ("“某某助手”App") is
// hidden at every mention, the longer of two nested names first.
// Both patterns start with the opening quotation mark (`quotes`: the
// positions of “ " 「 『), so they are tried only there.
void detect_quoted_products(const TextView& view, const std::vector<StartPosition>& quotes,
                            Candidates& out) {
  static RegexCell cell;
  const Regex& re = cell.get_made([] {
    return single_attempt_pattern(
        R"re([“"「『]([^”"」』\n、，,]{2,16})[”"」』]\s*(?:APP|App|app|软件|应用|平台|小程序|品牌|商标|系统|网站|公众号|客户端|产品|插件))re");
  });
  std::vector<std::string_view> names;
  for_each_match_starting(re, view, quotes, [&](const Match& m) {
    std::string_view name = trim_whitespace(m.str(view.text, 1));
    if (!is_product_name(name)) return;
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(name);
  });
  if (names.empty()) return;
  std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
    return count_chars(a) > count_chars(b);
  });

  const std::size_t n = view.size();
  std::vector<bool> taken(n, false);
  for (std::string_view name : names) {
    bool alnum_first = is_ascii_alnum(static_cast<unsigned char>(name.front()));
    bool alnum_last = is_ascii_alnum(static_cast<unsigned char>(name.back()));
    std::size_t from = 0;
    while (true) {
      std::size_t at = view.text.find(name, from);
      if (at == std::string_view::npos) break;
      from = at + name.size();
      std::size_t a = view.char_at_byte(at);
      std::size_t b = view.char_at_byte(at + name.size());
      if (alnum_first && a > 0 && is_ascii_alnum(view.chars[a - 1])) continue;
      if (alnum_last && b < n && is_ascii_alnum(view.chars[b])) continue;
      if (std::find(taken.begin() + a, taken.begin() + b, true) != taken.begin() + b) continue;
      std::fill(taken.begin() + a, taken.begin() + b, true);
      add(a, b, Kind::Brand, out);
    }
  }
}

// The endings a domain can have; every one is also the start of the longer
// ones that begin with it (com.cn starts with com).
constexpr std::string_view kDomainEndings[] = {
    "com", "cn", "net", "org",  "gov",  "edu",    "io",  "top",  "xyz",  "info", "vip",  "cc",
    "tv",  "ai", "app", "tech", "site", "online", "ltd", "shop", "club", "wang", "link",
};

// Whether some point of the text is followed by a domain ending (ASCII
// letters in any case). A text holding one of the odd case letters is
// always searched.
bool may_hold_domain(std::string_view text) {
  if (has_odd_case_letter(text)) return true;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', dot + 1)) {
    const std::string_view after = text.substr(dot + 1);
    for (std::string_view ending : kDomainEndings)
      if (after.size() >= ending.size() &&
          equals_ignoring_ascii_case(after.substr(0, ending.size()), ending))
        return true;
  }
  return false;
}

bool is_label_byte(char c) {
  return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-';
}

// Where a domain can begin, in a text without odd case letters: its first
// label is a run of letters, digits and hyphens that ends in a point, and
// the look-behind lets it start only where that run starts. One position
// per point at most, ascending.
std::vector<StartPosition> domain_starts(const TextView& view) {
  const std::string_view text = view.text;
  std::vector<StartPosition> starts;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', dot + 1)) {
    std::size_t r = dot;
    while (r > 0 && is_label_byte(text[r - 1])) --r;
    if (r < dot && text[r] != '-')
      starts.push_back(static_cast<StartPosition>(view.char_at_byte(r)));
  }
  return starts;
}

void detect_domains(const TextView& view, Candidates& out) {
  for (const auto& [start, end] : domain_pattern_matches(view)) {
    std::size_t s = view.char_at_byte(start);
    std::size_t e = view.char_at_byte(end);
    if (!domain_boundary_ok(view, s, e)) continue;
    std::string_view domain = view.text.substr(start, end - start);
    if (domain.size() >= 4 && equals_ignoring_ascii_case(domain.substr(0, 4), "www.")) continue;
    if (is_ascii_digits(domain.substr(0, domain.find('.')))) continue;
    add(s, e, Kind::Domain, out);
  }
}

// com.example.app: Android and Java package names.
void detect_package_names(const TextView& view, Candidates& out) {
  for (const auto& [start, end] : package_pattern_matches(view)) {
    std::size_t s = view.char_at_byte(start);
    std::size_t e = view.char_at_byte(end);
    if (domain_boundary_ok(view, s, e)) add(s, e, Kind::Domain, out);
  }
}

// “人民网、新华网、某某日报”等10家媒体: each outlet of the list.
void detect_media_lists(const TextView& view, const std::vector<StartPosition>& quotes,
                        Candidates& out) {
  static RegexCell cell;
  const Regex& re = cell.get_made([] {
    return single_attempt_pattern(
        R"re([“"「]([^”"」\n]{4,200})[”"」]\s*等\s*(?:\d+\s*[家个]\s*)?(?:网站|媒体|新闻网站|网络媒体|自媒体|平台|报纸|报刊|网络平台))re");
  });
  std::vector<StartPosition> starts;
  for (StartPosition q : quotes)
    if (view.chars[q] != U'『') starts.push_back(q);
  constexpr std::string_view kListMark = "、";
  for_each_match_starting(re, view, starts, [&](const Match& m) {
    std::string_view list = m.str(view.text, 1);
    if (!contains(list, kListMark)) return;
    std::size_t pos = 0;
    while (pos <= list.size()) {
      std::size_t mark = list.find(kListMark, pos);
      if (mark == std::string_view::npos) mark = list.size();
      std::string_view piece = trim_whitespace(list.substr(pos, mark - pos));
      std::size_t chars = count_chars(piece);
      if (chars >= 2 && chars <= 15 && !is_exactly_popular_app(piece)) {
        std::size_t start = static_cast<std::size_t>(piece.data() - view.text.data());
        add(view.char_at_byte(start), view.char_at_byte(start + piece.size()), Kind::Org, out);
      }
      pos = mark + kListMark.size();
    }
  });
}

// 专利号第ZL201810123456.7号: the number, when a registration word is near.
void detect_registration_numbers(const TextView& view, Candidates& out) {
  static RegexCell cell;
  const Regex& re = names_regex(cell, R"(第\s*((?:ZL)?\d{6,14}(?:\.\d)?)\s*号)");
  re.for_each(view.text, [&](const Match& m) {
    std::size_t s = view.char_at_byte(m.start());
    std::size_t e = view.char_at_byte(m.end());
    std::string_view before = view.slice(s >= 8 ? s - 8 : 0, s);
    std::string_view after = view.slice(e, std::min(view.size(), e + 16));
    std::initializer_list<std::string_view> words = {"商标",   "专利", "注册证",
                                                     "著作权", "软著", "登记"};
    if (!contains_any(before, words) && !contains_any(after, words)) return;
    add(view.char_at_byte(m.groups[1].start), view.char_at_byte(m.groups[1].end), Kind::OtherId,
        out);
  });
}

}  // namespace

void detect_brands_and_domains(const TextView& view, const StartIndex& starts, Candidates& out) {
  const std::vector<StartPosition> quotes =
      listed_positions(starts, kBrandAnchorChars, [&](std::size_t i) {
        return kOpeningQuotes.find(view.chars[i]) != std::u32string_view::npos;
      });
  detect_regions(view, starts, out);
  detect_quoted_products(view, quotes, out);
  detect_domains(view, out);
  detect_package_names(view, out);
  detect_media_lists(view, quotes, out);
  detect_registration_numbers(view, out);
}

bool has_odd_case_letter(std::string_view text) {
  for (std::string_view odd : {"\u212A", "\u017F", "\u0130", "\u0131"})
    if (text.find(odd) != std::string_view::npos) return true;
  return false;
}

std::vector<std::pair<std::size_t, std::size_t>> domain_pattern_matches(const TextView& view) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  // Without an ending the pattern cannot match, but on a long chain of
  // dotted labels it would still go through the whole chain.
  if (!may_hold_domain(view.text)) return found;
  auto take = [&](const Match& m) { found.emplace_back(m.start(), m.end()); };
  if (has_odd_case_letter(view.text)) {
    static RegexCell cell;
    names_regex(cell, DOMAIN_PATTERN).for_each(view.text, take);
  } else {
    static RegexCell cell;
    const Regex& re = cell.get_made([] { return single_attempt_pattern(DOMAIN_PATTERN); });
    for_each_match_starting(re, view, domain_starts(view), take);
  }
  return found;
}

std::vector<std::pair<std::size_t, std::size_t>> package_pattern_matches(const TextView& view) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  static RegexCell cell;
  const Regex& re = cell.get_made([] { return single_attempt_pattern(PACKAGE_PATTERN); });
  // A package name starts with one of its first words right before a point.
  const std::string_view text = view.text;
  std::vector<StartPosition> starts;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', dot + 1)) {
    for (std::string_view first : {"com", "cn", "org", "net", "io", "me", "top"}) {
      if (dot >= first.size() && text.substr(dot - first.size(), first.size()) == first) {
        starts.push_back(static_cast<StartPosition>(view.char_at_byte(dot - first.size())));
        break;
      }
    }
  }
  for_each_match_starting(re, view, starts,
                          [&](const Match& m) { found.emplace_back(m.start(), m.end()); });
  return found;
}

bool domain_boundary_ok(const TextView& view, std::size_t s, std::size_t e) {
  if (s > 0) {
    char32_t c = view.chars[s - 1];
    if (is_ascii_alnum(c) || std::u32string_view(U"@./:-_").find(c) != std::u32string_view::npos)
      return false;
  }
  if (e < view.size()) {
    char32_t c = view.chars[e];
    if (is_ascii_alnum(c) || c == U'-' || c == U'@' || c == U'_') return false;
  }
  return true;
}

}  // namespace ostrel
