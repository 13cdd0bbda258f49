// Contacts and identities with a fixed written shape: bracketed landlines,
// e-mail, credit codes, passports, licence plates, IPv4 addresses, WeChat
// and QQ accounts. One pattern each, checked against its neighbours.
#include "rules/contacts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/word_lists.h"
#include "text/check_digits.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

struct CharRange {
  std::size_t start;
  std::size_t end;
};

CharRange char_range(const TextView& view, const Match& m, std::size_t group = 0) {
  return {view.char_at_byte(m.groups[group].start), view.char_at_byte(m.groups[group].end)};
}

bool all_ascii_digits(std::string_view t) {
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return !t.empty();
}

bool is_plate_separator(char32_t c) {
  return c == U' ' || c == U'·' || c == U'•';
}

// One to three ASCII digits with a value of at most 255.
bool is_ip_octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || !all_ascii_digits(part)) return false;
  int value = 0;
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value <= 255;
}

// Whether `c` can be a digit of "\d": an ASCII one, or any character beyond
// U+065F outside the common Han block (wider than \d, so the
// regular-expression engine still has the last word on digits of other
// scripts).
bool may_start_ip(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  return c >= 0x660 && !is_cjk(c);
}

// The points with a character that can be a digit on both sides, as the
// first point of every IPv4 address has.
bool ip_point_at(std::u32string_view chars, std::size_t i) {
  return i > 0 && i + 1 < chars.size() && may_start_ip(chars[i - 1]) && may_start_ip(chars[i + 1]);
}

}  // namespace

StartSetDef province_chars_set() {
  return {U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼"};
}
StartSetDef ip_points_set() {
  return {U".", ip_point_at};
}

namespace {

// A block of one label-led pattern, its label test and its handling of a
// match. No label of these is longer than kLabelBytes.
constexpr std::size_t kLabelBytes = 8;

template <typename Block>
class LabelLedBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    walk_.run(
        Block::regex(), view, part, kLabelBytes,
        [&](std::string_view bytes) { return Block::has_label(starts, bytes); },
        [&](const Match& m) { Block::take(view, m, out); });
  }

 private:
  LabelLedWalk walk_;
};

struct BracketedLandlines {
  static const Regex& regex() {
    static RegexCell cell;
    return rules_regex(cell, "[（(]0\\d{2,3}[）)][ \\-]?\\d{3,4}[ \\-]?\\d{4}");
  }
  static bool has_label(const StartIndex& starts, std::string_view bytes) {
    return text_has_any(starts, bytes, {"（0", "(0"});
  }
  static void take(const TextView& view, const Match& m, Candidates& out) {
    CharRange r = char_range(view, m);
    push_rule_span(out, r.start, r.end, Kind::Landline);
  }
};

}  // namespace

void detect_bracketed_landlines(const TextView& view, const StartIndex& starts, Candidates& out) {
  LabelLedBlock<BracketedLandlines> block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> bracketed_landline_part_block() {
  return std::make_unique<LabelLedBlock<BracketedLandlines>>();
}

const std::string_view EMAIL_PATTERN =
    "[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}";

namespace {

// The walk of for_each_email, by stretches of the text: a match is tried
// before each @ of a stretch, and `next` carries the end of the last match
// from one stretch to the next.
class EmailWalk {
 public:
  template <typename F>
  void walk(std::string_view text, std::size_t from, std::size_t to, F&& f) {
    static RegexCell cell;
    // Every match holds one @ (neither part can hold one) right after its
    // run of local-part characters (all ASCII), and the first match from a
    // position begins where that run begins, or where the last match ended:
    // it is tried only there, at each @ in turn, instead of at every byte.
    const Regex& re = rules_regex(cell, anchored_pattern(EMAIL_PATTERN));
    for (std::size_t at = text.find('@', from); at < to; at = text.find('@', at + 1)) {
      if (at < next_) continue;
      std::size_t start = at;
      while (start > next_ && is_mail_local_byte(text[start - 1])) --start;
      if (start == at || !re.search(text, start, m_) || m_.start() != start) continue;
      f(static_cast<const Match&>(m_));
      next_ = m_.end();
    }
  }

 private:
  std::size_t next_ = 0;  // the end of the last match
  Match m_;
};

class EmailBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& /*starts*/, TextPart part,
           Candidates& out) override {
    walk_.walk(view.text, view.byte_at_char(part.from), view.byte_at_char(part.to),
               [&](const Match& m) {
                 CharRange r = char_range(view, m);
                 push_rule_span(out, r.start, r.end, Kind::Email);
               });
  }

 private:
  EmailWalk walk_;
};

}  // namespace

void for_each_email(std::string_view text, const std::function<void(const Match&)>& f) {
  EmailWalk().walk(text, 0, text.size(), f);
}

void detect_emails(const TextView& view, const StartIndex& starts, Candidates& out) {
  EmailBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> email_part_block() {
  return std::make_unique<EmailBlock>();
}

namespace {

class CreditCodeBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    static RegexCell cell;
    const Regex& re = rules_regex(
        cell, anchored_pattern("[0-9A-HJ-NPQRTUWXY]{2}[0-9]{6}[0-9A-HJ-NPQRTUWXY]{10}"));
    // Tried only inside runs of 18 capitals and digits, six digits in.
    for_each_match_starting(
        re, view, capital_run_starts(starts, 18, 2, 6, part.from, part.to), next_free_,
        [&](const Match& m) {
          CharRange r = char_range(view, m);
          std::string_view t = m.str(view.text);
          const bool digits_only = all_ascii_digits(t);
          // An identity number with a valid check digit has the same shape;
          // only a credit-code word before it makes it a code.
          if (digits_only && check_resident_id(t) &&
              !has_context_before(view.chars, r.start, CREDIT_CODE_CONTEXT)) {
            return;
          }
          if (is_ascii_alnum_before(view, r.start) || is_ascii_alnum_at(view, r.end)) return;
          if (!check_credit_code(t)) return;
          if (digits_only && t[0] != '1' && t[0] != '5' && t[0] != '9') return;
          push_rule_span(out, r.start, r.end, Kind::CreditCode);
        });
  }

 private:
  std::size_t next_free_ = 0;
};

constexpr std::string_view kPassportPattern =
    "(?:[EeGg][0-9]{8}|[Ee][A-HJ-NP-Za-hj-np-z][0-9]{7}|[DSPdsp][0-9]{7})";

class PassportBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& out) override {
    static RegexCell cell;
    static RegexCell anchored_cell;
    auto push = [&](const Match& m) {
      CharRange r = char_range(view, m);
      if (is_ascii_alnum_before(view, r.start) || is_ascii_digit_at(view, r.end)) return;
      push_rule_span(out, r.start, r.end, Kind::Passport);
    };
    const auto runs = starts.digit_runs();
    if (!runs) {
      // Without the index's digit runs the pattern walks the whole text,
      // all of it in the first part.
      if (part.from == 0) rules_regex(cell, kPassportPattern).for_each(view.text, push);
      return;
    }
    // The letters of a match are no digits, so its seven or eight digits
    // begin a run of them one or two characters after its start: the runs
    // beginning one or two characters after a position of the part. (The
    // runs are disjoint, so these starts ascend.)
    std::vector<StartPosition> tried;
    const auto first = std::lower_bound(runs->begin(), runs->end(), part.from + 1,
                                        [](const std::pair<StartPosition, StartPosition>& run,
                                           std::size_t at) { return run.first < at; });
    for (auto it = first; it != runs->end() && it->first < part.to + 2; ++it) {
      const std::size_t a = it->first;
      if (it->second - a < 7) continue;
      if (a >= part.from + 2 && a - 2 < part.to) tried.push_back(static_cast<StartPosition>(a - 2));
      if (a - 1 < part.to) tried.push_back(static_cast<StartPosition>(a - 1));
    }
    for_each_match_starting(rules_regex(anchored_cell, anchored_pattern(kPassportPattern)), view,
                            tried, next_free_, push);
  }

 private:
  std::size_t next_free_ = 0;
};

}  // namespace

void detect_credit_codes(const TextView& view, const StartIndex& starts, Candidates& out) {
  CreditCodeBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> credit_code_part_block() {
  return std::make_unique<CreditCodeBlock>();
}

void detect_passports(const TextView& view, const StartIndex& starts, Candidates& out) {
  PassportBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> passport_part_block() {
  return std::make_unique<PassportBlock>();
}

namespace {

auto plate_block() {
  static RegexCell cell;
  const Regex& re = rules_regex(
      cell,
      anchored_pattern(
          "[京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼] ?[A-Za-zＡ-Ｚ][·•\\s]?"
          "(?:[A-Z0-9]{4} ?[挂学警]|[A-Z0-9]{5} ?挂|[A-Z0-9]{5,6}|"
          "[A-Z0-9０-９]{0,4}[×*＊xX]{1,5}[A-Z0-9]{0,3})"));
  // Tried only at a province character, where every plate starts.
  return anchored_block(re, listed_in_part(kProvinceChars),
                        [](const TextView& view, const Match& m, Candidates& out) {
                          CharRange r = char_range(view, m);
                          // The plate proper, after the province character and the letter (or
                          // the space after the province), needs five characters; masks count.
                          // Every plate has digits (or masks where they were): 新README
                          // of 更新README is a word.
                          std::size_t counted = 0;
                          std::size_t digits = 0;
                          for (std::size_t i = r.start + 2; i < r.end; ++i) {
                            const char32_t ch = view.chars[i];
                            if (!is_plate_separator(ch)) ++counted;
                            if (!is_ascii_alpha(ch) && !is_plate_separator(ch)) ++digits;
                          }
                          if (counted < 5 || digits < 2) return;
                          if (is_ascii_alnum_at(view, r.end)) return;
                          push_rule_span(out, r.start, r.end, Kind::LicensePlate);
                        });
}

}  // namespace

void detect_plates(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = plate_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> plate_part_block() {
  return std::make_unique<decltype(plate_block())>(plate_block());
}

namespace {

// Whether the text holds a label of detect_wechat_ids (微信, 威信, weixin,
// v信, vx, wx in either case).
bool has_wechat_label(const StartIndex& starts, std::string_view text) {
  if (text_has_any(starts, text, {"微信", "威信", "weixin", "v信", "V信"})) return true;
  for (char x : {'x', 'X'}) {
    for (std::size_t i = text.find(x); i != std::string_view::npos; i = text.find(x, i + 1)) {
      const char before = i > 0 ? text[i - 1] : '\0';
      if (before == 'v' || before == 'V' || before == 'w' || before == 'W') return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// Whether [start, end), four numbers joined by points, numbers a heading:
// it begins a line, each of its numbers is 1 to 99 written without a
// leading zero, and the heading's text begins with a letter after white
// space (14.3.4.1 LuaTeX-ja的默认设置) or with a Chinese character. A line that speaks of an
// address (IP, 网关, host …) keeps its address.
bool is_section_number(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view c = view.chars;
  std::size_t line = start;
  while (line > 0 && (c[line - 1] == U' ' || c[line - 1] == U'\t' || c[line - 1] == U'\u3000'))
    --line;
  if (line > 0 && c[line - 1] != U'\n' && c[line - 1] != U'\r') return false;
  for (std::size_t i = start; i < end;) {
    std::size_t j = i;
    while (j < end && c[j] != U'.') ++j;
    if (j - i > 2 || c[i] == U'0') return false;
    i = j + 1;
  }
  std::size_t text = end;
  while (text < c.size() && (c[text] == U' ' || c[text] == U'\t' || c[text] == U'\u3000')) ++text;
  // A Chinese heading may follow without a blank (2.1.2.1归纳法).
  if (text >= c.size() || !(is_han(c[text]) || (text > end && is_ascii_alpha(c[text]))))
    return false;
  std::size_t line_end = text;
  while (line_end < c.size() && c[line_end] != U'\n' && c[line_end] != U'\r') ++line_end;
  const std::string_view rest = view.slice(text, line_end);
  for (std::string_view word : {"IP", "地址", "网关", "主机", "服务器", "子网", "掩码", "DNS",
                                "host", "Host", "server", "Server", "gateway", "Gateway"}) {
    if (rest.find(word) != std::string_view::npos) return false;
  }
  return true;
}

// Whether [start, end), numbers of at most two digits joined by points,
// is named as a section or a catalogue number in running text: after 见,
// 第 or "Section", before 节 or 章 (见 2.1.2.1 节), or after "EC", the
// label of an enzyme's number (EC 1.6.6.2).
bool is_section_reference(const TextView& view, std::size_t start, std::size_t end) {
  const std::u32string_view c = view.chars;
  for (std::size_t i = start; i < end;) {
    std::size_t j = i;
    while (j < end && c[j] != U'.') ++j;
    if (j - i > 2 || c[i] == U'0') return false;
    i = j + 1;
  }
  std::size_t before = start;
  while (before > 0 && (c[before - 1] == U' ' || c[before - 1] == U'\u3000')) --before;
  const std::u32string_view head = c.substr(0, before);
  for (std::u32string_view word : {U"见", U"第", U"Section", U"section", U"Sect.", U"§", U"EC"}) {
    if (head.ends_with(word)) return true;
  }
  std::size_t after = end;
  while (after < c.size() && (c[after] == U' ' || c[after] == U'\u3000')) ++after;
  return after < c.size() && (c[after] == U'节' || c[after] == U'章');
}

auto ipv4_block() {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern("(?:\\d{1,3}\\.){3}\\d{1,3}"));
  return anchored_block(
      re,
      [](const StartIndex& starts, TextPart part) {
        // Tried only one to three characters before a point with possible
        // digits on both sides, at a character that can be a digit.
        std::vector<StartPosition> tried = positions_before_in(starts.of(kIpPoints), 1, 3, part);
        const std::u32string_view chars = starts.view().chars;
        std::erase_if(tried, [&](StartPosition i) { return !may_start_ip(chars[i]); });
        return tried;
      },
      [](const TextView& view, const Match& m, Candidates& out) {
        CharRange r = char_range(view, m);
        if (is_ascii_alnum_before(view, r.start) || is_ascii_alnum_at(view, r.end)) return;
        if (is_section_number(view, r.start, r.end) || is_section_reference(view, r.start, r.end))
          return;
        std::string_view t = m.str(view.text);
        std::size_t pos = 0;
        while (true) {
          std::size_t dot = t.find('.', pos);
          if (!is_ip_octet(t.substr(pos, dot == std::string_view::npos ? dot : dot - pos))) return;
          if (dot == std::string_view::npos) break;
          pos = dot + 1;
        }
        push_rule_span(out, r.start, r.end, Kind::Ip);
      });
}

}  // namespace

void detect_ipv4(const TextView& view, const StartIndex& starts, Candidates& out) {
  auto block = ipv4_block();
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> ipv4_part_block() {
  return std::make_unique<decltype(ipv4_block())>(ipv4_block());
}

namespace {

struct AssociationPlates {
  static const Regex& regex() {
    static RegexCell cell;
    return rules_regex(cell, "老协\\s?\\d{3,6}");
  }
  static bool has_label(const StartIndex& starts, std::string_view bytes) {
    return text_has_any(starts, bytes, {"老协"});
  }
  static void take(const TextView& view, const Match& m, Candidates& out) {
    CharRange r = char_range(view, m);
    if (is_ascii_digit_at(view, r.end)) return;
    push_rule_span(out, r.start, r.end, Kind::LicensePlate);
  }
};

struct WeChatIds {
  static const Regex& regex() {
    static RegexCell cell;
    // An id the service gave (wxid_…) is one value wherever it stands: the
    // "wx" it begins with is no label before an account "id_…".
    return rules_regex(cell,
                       "(?:微信(?:号|账号|帐号)?|[vV][xX]|[wW][xX](?!id_)|weixin|[vV]信|威信)"
                       "\\s*(?:号|ID|id)?\\s*[：:是为]?\\s*"
                       "(wxid_[A-Za-z0-9_\\-]{3,30}|[A-Za-z][A-Za-z0-9_\\-]{5,19})"
                       "|(?<![A-Za-z0-9_\\-])(wxid_[A-Za-z0-9_\\-]{3,30})(?![A-Za-z0-9_\\-])");
  }
  static bool has_label(const StartIndex& starts, std::string_view bytes) {
    return has_wechat_label(starts, bytes);
  }
  static void take(const TextView& view, const Match& m, Candidates& out) {
    // A Latin label (vx, wx, weixin) is a word of its own, not letters of
    // a longer one (…uvwxyz…, Darwx).
    if (m.has(1) && is_ascii_alnum_before(view, view.char_at_byte(m.start()))) return;
    // Nor does the account run on from it without a blank or a colon
    // (tuv wxyzabc: letters of the alphabet).
    if (m.has(1)) {
      const std::string_view label =
          std::string_view(view.text).substr(m.start(), m.groups[1].start - m.start());
      if (std::all_of(label.begin(), label.end(),
                      [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        return;
    }
    CharRange r = char_range(view, m, m.has(1) ? 1 : 2);
    push_rule_span(out, r.start, r.end, Kind::WeChat);
  }
};

struct QqNumbers {
  static const Regex& regex() {
    static RegexCell cell;
    return rules_regex(cell,
                       "(?:[qQ]{2}|扣扣)\\s*群?\\s*(?:号|账号|帐号)?\\s*(?:码)?\\s*[：:是为]?\\s*(["
                       "1-9][0-9]{4,10})");
  }
  static bool has_label(const StartIndex& starts, std::string_view bytes) {
    return text_has_any(starts, bytes, {"扣扣", "qq", "qQ", "Qq", "QQ"});
  }
  static void take(const TextView& view, const Match& m, Candidates& out) {
    CharRange r = char_range(view, m, 1);
    if (is_ascii_alnum_at(view, r.end)) return;
    push_rule_span(out, r.start, r.end, Kind::QQ);
  }
};

}  // namespace

void detect_association_plates(const TextView& view, const StartIndex& starts, Candidates& out) {
  LabelLedBlock<AssociationPlates> block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> association_plate_part_block() {
  return std::make_unique<LabelLedBlock<AssociationPlates>>();
}

void detect_wechat_ids(const TextView& view, const StartIndex& starts, Candidates& out) {
  LabelLedBlock<WeChatIds> block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> wechat_id_part_block() {
  return std::make_unique<LabelLedBlock<WeChatIds>>();
}

void detect_qq_numbers(const TextView& view, const StartIndex& starts, Candidates& out) {
  LabelLedBlock<QqNumbers> block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> qq_number_part_block() {
  return std::make_unique<LabelLedBlock<QqNumbers>>();
}

}  // namespace ostrel
