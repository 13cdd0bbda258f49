// The numbers by which documents refer to things: case and document
// numbers, labelled serial numbers, card tails, codes, URLs, plus names in
// Latin capitals and runs of building, unit and room numbers.
#include "rules/reference_numbers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/quantities_scan.h"
#include "rules/reference_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"
#include "rules/table_columns.h"
#include "text/unicode.h"

namespace ostrel {

const std::string_view CAPITAL_STOP_WORDS =
    "THE AND OF FOR WITH TO IN ON AT BY FROM OR AS IS ARE BE NOT NO YES ALL NEW OUR YOUR DISEASE "
    "PREVENTION CONTROL CENTER CENTRE HEALTH HOSPITAL MEDICAL MEDICINE CLINIC UNIVERSITY COLLEGE "
    "SCHOOL ACADEMY INSTITUTE COMPANY CORPORATION LIMITED LTD INC CO GROUP HOLDINGS BANK CHINA "
    "CHINESE PEOPLE PEOPLES REPUBLIC NATIONAL INTERNATIONAL GOVERNMENT OFFICE DEPARTMENT BUREAU "
    "COMMITTEE COMMISSION MINISTRY COURT LAW FIRM NOTICE NEWS PUBLIC SERVICE SERVICES TECHNOLOGY "
    "TECHNOLOGIES SCIENCE SCIENCES INFORMATION MANAGEMENT SYSTEM SYSTEMS DEVELOPMENT INDUSTRY "
    "INDUSTRIAL TRADE TRADING CITY PROVINCE DISTRICT COUNTY STREET ROAD AVENUE BUILDING ROOM FLOOR "
    "PARK ZONE HOTEL RESTAURANT STORE SHOP MARKET FINANCE FINANCIAL INVESTMENT INSURANCE "
    "SECURITIES "
    "ENERGY POWER ELECTRIC ENGINEERING CONSTRUCTION DESIGN EDUCATION RESEARCH LABORATORY LAB "
    "CULTURE "
    "MEDIA NETWORK DIGITAL DATA SOFTWARE ONLINE WEB SITE HOME PAGE CONTACT ABOUT HELP LOGIN EMAIL "
    "PHONE TEL FAX ADDRESS NAME DATE TIME YEAR TOTAL PRICE AMOUNT TYPE CODE NUMBER LIST TABLE "
    "REPORT "
    "ANNUAL POLICY PRIVACY TERMS COPYRIGHT RIGHTS RESERVED WELCOME ENGLISH VERSION";

namespace {

constexpr std::u32string_view kLeadInLong = U"据照按依由经见于及和与、的（(《";
constexpr std::u32string_view kLeadInShort = U"据照按依由经见于及和与、的";
constexpr std::u32string_view kYearBrackets = U"〔[［【";
constexpr std::u32string_view kIssuerCuts = U"书了的据照为对向给与和及将已具";
constexpr std::u32string_view kProvinces =
    U"京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼";

// The start sets of this block's patterns (see rules/start_index.h).
bool year_may_follow(std::u32string_view chars, std::size_t pos);
bool province_digit_run_at(std::u32string_view chars, std::size_t p);

}  // namespace

// The start sets of this block's patterns (see rules/start_sets.h). The
// brackets and 字 are listed only where a year may follow them, the
// provinces only where a long digit run follows.
StartSetDef year_bracket_chars_set() {
  return {std::u32string(kYearBrackets), year_may_follow};
}
StartSetDef zi_chars_set() {
  return {U"字", year_may_follow};
}
StartSetDef open_bracket_chars_set() {
  return {U"（("};
}
StartSetDef province_digit_runs_set() {
  return {std::u32string(kProvinces), province_digit_run_at};
}

namespace {

// Whether "\p{Han}" of the pattern engine may match `c`. It matches the
// Han script and the characters whose script extensions hold Han, such as
// 、 〔 】, and the engine's Unicode tables say which: each character of the
// plane is asked of the engine once and remembered. Beyond the plane the
// answer is yes.
bool may_be_han(char32_t c) {
  if (c < 0x80) return false;
  if (c >= 0x10000) return true;
  static std::array<std::atomic<uint8_t>, 0x10000> known{};  // 0 not asked, 1 no, 2 yes
  uint8_t k = known[c].load(std::memory_order_relaxed);
  if (k == 0) {
    static const Regex han = must_compile("^\\p{Han}$");
    std::string one;
    append_utf8(one, c);
    k = han.is_match(one) ? 2 : 1;
    known[c].store(k, std::memory_order_relaxed);
  }
  return k == 2;
}

// Whether `c` may be a character of [\p{Han}A-Za-z] or a space.
bool may_be_han_letter_or_space(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c) || c == U' ';
  return may_be_han(c);
}

// Whether "\s?(?:19|20)" can follow `pos`: a 1 or 2 one or two characters on.
bool year_may_follow(std::u32string_view chars, std::size_t pos) {
  auto year_digit = [&](std::size_t i) {
    return i < chars.size() && (chars[i] == U'1' || chars[i] == U'2');
  };
  return year_digit(pos + 1) || year_digit(pos + 2);
}

// As positions_before(anchors, 1, far), for a pattern whose characters
// before the anchor all pass `may`: a start is listed only when every
// character from it to the anchor does. Only the anchors passing
// `anchor_ok` count.
template <typename May, typename AnchorOk>
std::vector<StartPosition> positions_through(std::u32string_view chars,
                                             std::span<const StartPosition> anchors,
                                             std::size_t far, May may, AnchorOk anchor_ok) {
  std::vector<StartPosition> positions;
  std::size_t next = 0;  // first position not listed yet
  for (std::size_t a : anchors) {
    if (a == 0 || !anchor_ok(a)) continue;
    std::size_t j = a;
    while (j > 0 && a - j < far && may(chars[j - 1])) --j;
    for (std::size_t s = std::max(next, j); s < a; ++s)
      positions.push_back(static_cast<StartPosition>(s));
    next = std::max(next, a);
  }
  return positions;
}

// The start lists of the walks, for the starts inside one part.
std::vector<StartPosition> issued_document_starts(const StartIndex& starts, TextPart part);
std::vector<StartPosition> numbered_document_starts(const StartIndex& starts, TextPart part);
std::vector<StartPosition> capital_name_starts(const StartIndex& starts, TextPart part);
std::vector<StartPosition> building_run_starts(const StartIndex& starts, TextPart part);

// What one of the block's walks carries from one part to the next.
struct WalkState {
  std::size_t next_free = 0;  // where the next match may begin
  LabelLedWalk labels;
  // The capital codes: the next run to look at, and the code still open.
  std::size_t next_run = 0;
  bool open = false;
  std::size_t code_start = 0;
  std::size_t code_end = 0;
};

struct Block {
  const TextView& view;
  Candidates& out;
  const StartIndex& starts;
  TextPart part;
  WalkState& state;

  std::u32string_view chars() const { return view.chars; }
  std::size_t n() const { return view.size(); }
  char32_t at(std::size_t pos) const { return view.at(pos); }
  bool alnum_at(std::size_t pos) const { return pos < n() && is_ascii_alnum(view.chars[pos]); }
  bool alnum_before(std::size_t pos) const {
    return pos > 0 && is_ascii_alnum(view.chars[pos - 1]);
  }
  std::size_t pos(std::size_t byte) const { return view.char_at_byte(byte); }
  void push(std::size_t s, std::size_t e, Kind kind) { out.push_back({s, e, kind, Source::Rule}); }

  // Walks the matches of `pattern`, every one of which holds one of
  // `words` within its first `reach` bytes, handing each its character
  // range (of `group`, or of the whole match when the group did not take
  // part).
  template <typename F>
  void each(RegexCell& cell, std::string_view pattern, std::size_t group,
            std::initializer_list<std::string_view> words, std::size_t reach, F&& f) {
    const Regex& re = rules_regex(cell, pattern);
    state.labels.run(
        re, view, part, reach,
        [&](std::string_view bytes) { return text_has_any(starts, bytes, words); },
        [&](const Match& m) {
          std::size_t g = m.has(group) ? group : 0;
          f(pos(m.groups[g].start), pos(m.groups[g].end));
        });
  }

  // The same for an anchored pattern tried only at `positions` (inside
  // the part).
  template <typename F>
  void each_starting(const Regex& re, std::span<const StartPosition> positions, F&& f) {
    for_each_match_starting(re, view, positions, state.next_free,
                            [&](const Match& m) { f(pos(m.start()), pos(m.end())); });
  }
  template <typename F>
  void each_match_starting(const Regex& re, std::span<const StartPosition> positions, F&& f) {
    for_each_match_starting(re, view, positions, state.next_free, f);
  }
};

}  // namespace

StartSetDef case_open_chars_set() {
  return {U"（(〔["};
}

namespace {

void case_numbers(Block& b) {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(CASE_NUMBER_PATTERN);
  const Regex& re = rules_regex(cell, pattern);
  b.each_match_starting(
      re, case_number_starts(b.view, in_part(b.starts.of(kCaseOpenChars), b.part)),
      [&](const Match& m) { b.push(b.pos(m.start()), b.pos(m.end()), Kind::CaseNo); });
}

void issued_document_numbers(Block& b) {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(ISSUED_DOCUMENT_PATTERN);
  const Regex& re = rules_regex(cell, pattern);
  // The brackets are listed only where they are: a text without them has
  // no starts.
  const auto starts = issued_document_starts(b.starts, b.part);
  b.each_starting(re, starts, [&](std::size_t cs, std::size_t ce) {
    std::size_t s1 = cs;
    while (s1 < ce && in_char_set(kLeadInLong, b.at(s1))) ++s1;
    std::size_t j = s1;
    while (j < ce && !in_char_set(kYearBrackets, b.at(j))) ++j;
    std::size_t start = s1;
    if (j < ce) {
      // Cut off the words before the issuer (印发了京政发… starts at 京),
      // but never leave fewer than two characters of issuer.
      for (std::size_t p = j; p > s1; --p) {
        if (in_char_set(kIssuerCuts, b.at(p - 1))) {
          if (j - p >= 2) start = p;
          break;
        }
      }
    }
    b.push(start, ce, Kind::DocNo);
  });
}

void numbered_document_numbers(Block& b) {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(NUMBERED_DOCUMENT_PATTERN);
  const Regex& re = rules_regex(cell, pattern);
  const auto starts = numbered_document_starts(b.starts, b.part);
  b.each_starting(re, starts, [&](std::size_t cs, std::size_t ce) {
    while (cs < ce && in_char_set(kLeadInShort, b.at(cs))) ++cs;
    b.push(cs, ce, Kind::DocNo);
  });
}

// The 70 labels of serial numbers.
constexpr std::string_view kSerialLabels =
    "编号|证号|证 号|证件号|号码|工号|学号|单号|合同号|订单号|"
    "许可证号|备案号|批准文号|登记号|招标编号|项目编号|包件编号|执业证号|丁号|票号|"
    "编码|用户号|账户号|户号|证书号|残疾证号|单元号|宗地号|不动产单元号|流水号|"
    "订单|店铺ID|店铺 ID|用户ID|会员ID|ID|会员号|会员卡号|考生号|学籍号|"
    "标识码|运单号|会议号|快手号|抖音号|小红书号|视频号|微信号|QQ号|淘宝号|"
    "旺旺号|支付宝账号|交易号|退款单号|售后单号|工单号|申请号|受理号|批准号|网点号|"
    "邮件号|报告号|柜员号|柜员|许可证编号|准考证号|保单号码|凭证号|业务编号|交易流水号";

}  // namespace

StartSetDef serial_label_starts_set() {
  return word_start_set<kSerialLabels>();
}

namespace {

// Names of character encodings, which follow 编码 as a value's shape does
// (文档编码为UTF-8) and are no serial number. Compared ignoring case.
constexpr std::u32string_view kEncodingNames[] = {
    U"utf-8",   U"utf8",   U"utf-16",       U"utf-16le", U"utf-16be",   U"utf-32",
    U"utf-7",   U"ucs-2",  U"ucs-4",        U"gb2312",   U"gb18030",    U"ascii",
    U"latin-1", U"latin1", U"iso-8859-1",   U"euc-jp",   U"euc-kr",     U"shift_jis",
    U"cp936",   U"cp1252", U"windows-1252", U"koi8-r",   U"big5-hkscs",
};

// The ISO 8859 parts in any of their spellings (ISO-8859-1, ISO8859-15,
// iso_8859-2).
bool is_iso_8859_name(std::u32string_view value) {
  if (value.size() < 9) return false;
  std::u32string lower;
  for (char32_t c : value) lower.push_back(c >= U'A' && c <= U'Z' ? c + 0x20 : c);
  for (std::u32string_view prefix : {U"iso-8859-", U"iso8859-", U"iso_8859-"}) {
    if (lower.starts_with(prefix) && lower.size() > prefix.size() &&
        std::all_of(lower.begin() + static_cast<std::ptrdiff_t>(prefix.size()), lower.end(),
                    is_ascii_digit))
      return true;
  }
  return false;
}

bool is_encoding_name(std::u32string_view value) {
  if (is_iso_8859_name(value)) return true;
  for (std::u32string_view name : kEncodingNames) {
    if (name.size() != value.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      const char32_t c = value[i];
      same = (c >= U'A' && c <= U'Z' ? c + 0x20 : c) == name[i];
    }
    if (same) return true;
  }
  return false;
}

// Words that join two things or mark a case in Chinese (编码与ASCII,
// 编号的A12): a value that holds one is text after the label, no value.
constexpr std::u32string_view kParticles = U"与和及或的了在对从向把被将也都而并兼";

// Whether the label of a match stands as a word of its own: a Latin label
// (ID, 用户ID) is no part of a longer Latin word (INCIDENTAL, IDENTICAL,
// SEMID), and the value after it begins with no further letter of one.
bool label_stands_alone(const Block& b, std::size_t label_start, std::size_t value_start) {
  const char32_t first = b.at(label_start);
  if (is_ascii_alpha(first) && label_start > 0 && is_ascii_alnum(b.at(label_start - 1)))
    return false;
  const char32_t last = b.at(value_start - 1);
  return !is_ascii_alpha(last) || !is_ascii_alpha(b.at(value_start));
}

// Whether the value after a label written without a colon reads as a word
// of the sentence instead (group ID changed, Service ID Resolution, 编号
// TEXstudio): letters only, small ones among them. Identifiers a label
// announces so hold digits.
bool is_word_after_label(const Block& b, std::size_t value_start, std::u32string_view value) {
  for (std::size_t i = value_start; i > 0 && !is_ascii_alnum(b.at(i - 1)) && !is_cjk(b.at(i - 1));
       --i) {
    if (b.at(i - 1) == U':' || b.at(i - 1) == U'：') return false;
  }
  bool small = false;
  for (char32_t c : value) {
    if (!is_ascii_alpha(c)) return false;
    small = small || is_ascii_lower(c);
  }
  return small;
}

// Whether the value of a Chinese label looks like one: the characters
// before its Latin part, besides 为 and 是, hold no particle.
bool value_has_no_particle(std::u32string_view value) {
  for (char32_t c : value) {
    if (!is_cjk(c)) return true;
    if (kParticles.find(c) != std::u32string_view::npos) return false;
  }
  return true;
}

void labelled_serials(Block& b) {
  static RegexCell cell;
  static const std::string pattern =
      R"(\G(?:)" + std::string(kSerialLabels) +
      R"()\s?[:：]?\s?([\p{Han}]{0,2}[A-Za-z0-9](?:[A-Za-z0-9_\-]|\.[A-Za-z0-9]){4,29}))";
  const Regex& re = rules_regex(cell, pattern);
  b.each_match_starting(re, in_part(b.starts.of(kSerialLabelStarts), b.part), [&](const Match& m) {
    const std::size_t cs = b.pos(m.groups[1].start);
    const std::size_t ce = b.pos(m.groups[1].end);
    if (!label_stands_alone(b, b.pos(m.start()), cs)) return;
    // The value may begin with the 为 or 是 that joins it to its label.
    std::size_t value_start = cs;
    while (value_start < ce && (b.at(value_start) == U'为' || b.at(value_start) == U'是'))
      ++value_start;
    const std::u32string_view value = b.chars().substr(value_start, ce - value_start);
    if (!value_has_no_particle(value)) return;
    std::size_t latin = 0;
    while (latin < value.size() && is_cjk(value[latin])) ++latin;
    if (is_encoding_name(value.substr(latin))) return;
    const std::string_view label = b.view.text.substr(m.start(), m.groups[1].start - m.start());
    const bool qq = label.starts_with("QQ号");
    const bool wechat = label.starts_with("微信号");
    if (!qq && !wechat) {
      if (is_word_after_label(b, cs, value)) return;
      b.push(cs, ce, Kind::OtherId);
      return;
    }
    // The label of a messenger account goes on in 号码 or 账号: a value that
    // begins with a Chinese character begins inside the label. A value of
    // the account's shape has the label's kind.
    if (is_cjk(b.at(cs))) return;
    const std::u32string_view account = b.chars().substr(cs, ce - cs);
    if (qq && is_qq_number(account)) {
      b.push(cs, ce, Kind::QQ);
    } else if (wechat && is_wechat_account(account)) {
      b.push(cs, ce, Kind::WeChat);
    } else {
      b.push(cs, ce, Kind::OtherId);
    }
  });
}

void meeting_numbers(Block& b) {
  static RegexCell cell;
  // A match begins with its label.
  b.each(cell, R"(会议(?:号|ID)\s?[:：]?\s?(\d{3}[ \-]\d{3,4}[ \-]\d{3,4}))", 1,
         {"会议号", "会议ID"}, 16,
         [&](std::size_t cs, std::size_t ce) { b.push(cs, ce, Kind::OtherId); });
}

void certificate_numbers(Block& b) {
  static RegexCell cell;
  // A match holds 证字 within its first 48 bytes.
  b.each(
      cell,
      R"((?:[（(][\p{Han}]{1,2}[）)])?[A-Z]{0,4}[\p{Han}]{1,6}证字\s?[〔\[（(]\d{4}[〕\]）)]\s?第?\s?\d{3,10}号?)",
      0, {"证字"}, 64, [&](std::size_t cs, std::size_t ce) { b.push(cs, ce, Kind::OtherId); });
}

void long_digit_runs(Block& b) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern(R"(\d{13,25})"));
  b.each_match_starting(
      re, digit_run_starts(b.starts, 13, b.part.from, b.part.to), [&](const Match& m) {
        std::size_t cs = b.pos(m.start());
        std::size_t ce = b.pos(m.end());
        char32_t before = cs > 0 ? b.at(cs - 1) : U' ';
        char32_t after = ce < b.n() ? b.at(ce) : U' ';
        if (is_ascii_alnum(before) || is_ascii_alnum(after) || before == U'.' || after == U'.')
          return;
        b.push(cs, ce, Kind::OtherId);
      });
}

void contract_numbers(Block& b) {
  static RegexCell cell;
  // A match begins with its label.
  b.each(
      cell,
      R"((?:合同编号|合同号|协议编号|协议号|编号)\s?[:：]\s?([\p{Han}A-Za-z]{1,12}(?:字|号)?[（(〔\[]?\s?\d{2,4}\s?[）)〕\]]?(?:第)?\s?[0-9A-Za-z\-]{1,12}\s?号))",
      1, {"编号", "合同号", "协议号"}, 16,
      [&](std::size_t cs, std::size_t ce) { b.push(cs, ce, Kind::OtherId); });
}

constexpr std::string_view kCouriers =
    "中通|圆通|申通|韵达|顺丰|京东|EMS|邮政|极兔|德邦|百世|丰巢|菜鸟";

}  // namespace

StartSetDef courier_starts_set() {
  return word_start_set<kCouriers>();
}

namespace {

void waybill_numbers(Block& b) {
  static RegexCell cell;
  static const std::string pattern =
      R"(\G(?:)" + std::string(kCouriers) +
      R"()(?:快递|速运|物流|快运|冷运)?(?:单号|运单号)?\s?[:：]?\s?([A-Z]{0,4}\d{10,20}))";
  const Regex& re = rules_regex(cell, pattern);
  b.each_match_starting(re, in_part(b.starts.of(kCourierStarts), b.part), [&](const Match& m) {
    std::size_t cs = b.pos(m.groups[1].start);
    std::size_t ce = b.pos(m.groups[1].end);
    if (!b.alnum_at(ce)) b.push(cs, ce, Kind::OtherId);
  });
}

// Eight digits that read as a date (20230115) are not an identifier.
bool reads_as_date(std::u32string_view digits) {
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), is_ascii_digit))
    return false;
  if (!(digits[0] == U'1' && digits[1] == U'9') && !(digits[0] == U'2' && digits[1] == U'0')) {
    return false;
  }
  int month = (digits[4] - U'0') * 10 + (digits[5] - U'0');
  return month >= 1 && month <= 12;
}

void bracketed_numbers(Block& b) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern(R"(\p{Han}[（(](\d{8,12})[）)])"));
  const auto starts = positions_before_in(b.starts.of(kOpenBracketChars), 1, 1, b.part);
  b.each_match_starting(re, starts, [&](const Match& m) {
    std::size_t cs = b.pos(m.groups[1].start);
    std::size_t ce = b.pos(m.groups[1].end);
    if (!reads_as_date(b.chars().substr(cs, ce - cs))) b.push(cs, ce, Kind::OtherId);
  });
}

void number_tails(Block& b) {
  static RegexCell cell;
  // A match begins with its label.
  b.each(cell, R"((?:尾号|末四位|后四位|后4位|末4位)\s?(?:为|是|:|：)?\s?(\d{4}))", 1,
         {"尾号", "末四位", "后四位", "后4位", "末4位"}, 16, [&](std::size_t cs, std::size_t ce) {
           if (ce < b.n() && is_ascii_digit(b.at(ce))) return;
           Kind kind = Kind::BankCard;
           if (has_context_before(b.chars(), cs, {U"身份证", U"证件"})) {
             kind = Kind::IdNumber;
           } else if (has_context_before(b.chars(), cs, {U"手机", U"电话", U"号码"})) {
             kind = Kind::Phone;
           }
           b.push(cs, ce, kind);
         });
}

void take_capital_code(Block& b, std::size_t cs, std::size_t ce) {
  if (ce - cs < 8) return;  // too short for either shape below
  std::u32string_view code = b.chars().substr(cs, ce - cs);
  std::size_t length = code.size();
  auto letters = static_cast<std::size_t>(std::count_if(code.begin(), code.end(), is_ascii_upper));
  auto digits = static_cast<std::size_t>(std::count_if(code.begin(), code.end(), is_ascii_digit));
  bool shaped =
      (length >= 8 && letters >= 2 && digits >= 4) || (length >= 10 && letters >= 1 && digits >= 8);
  if (!shaped || b.alnum_before(cs) || b.alnum_at(ce) || is_iso_8859_name(code)) return;
  // A province abbreviation up to three characters before the code (粤 AB…,
  // 粤字AB…) belongs to it.
  std::size_t p = cs > 0 && b.at(cs - 1) == U' ' ? cs - 1 : cs;
  std::size_t s = p;
  while (s > 0 && p - s < 3 && is_cjk(b.at(s - 1))) --s;
  std::size_t start = cs;
  for (std::size_t k = s; k < p; ++k) {
    if (in_char_set(kProvinces, b.at(k))) {
      start = k;
      break;
    }
  }
  b.push(start, ce, Kind::OtherId);
}

void capital_codes(Block& b) {
  auto take = [&](std::size_t cs, std::size_t ce) { take_capital_code(b, cs, ce); };
  if (!b.starts.dense_listed()) {
    // The runs are walked over the whole text, in the first part.
    if (b.part.from == 0) for_each_capital_code(b.starts, take);
    return;
  }
  // As for_each_capital_code, over the runs that begin in the part: a code
  // still open at its end may go on with the next part's first run.
  WalkState& w = b.state;
  const auto runs = b.starts.capital_runs();
  for (; w.next_run < runs.size() && runs[w.next_run].first < b.part.to; ++w.next_run) {
    const std::size_t a = runs[w.next_run].first;
    const std::size_t e = runs[w.next_run].second;
    if (w.open && a == w.code_end + 1 && b.view.chars[w.code_end] == U'-') {
      w.code_end = e;
      continue;
    }
    if (w.open) take(w.code_start, w.code_end);
    w.code_start = a;
    w.code_end = e;
    w.open = true;
  }
  // After the last part no run can go on with the open code.
  if (w.open && b.part.to == b.n()) {
    w.open = false;
    take(w.code_start, w.code_end);
  }
}

void province_digit_runs(Block& b) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern(PROVINCE_DIGIT_RUN_PATTERN));
  b.each_match_starting(re, in_part(b.starts.of(kProvinceDigitRuns), b.part), [&](const Match& m) {
    std::size_t cs = b.pos(m.start());
    std::size_t ce = b.pos(m.end());
    if (!b.alnum_at(ce)) b.push(cs, ce, Kind::OtherId);
  });
}

void urls(Block& b) {
  static RegexCell cell;
  // A match begins with http://, https://, ftp:// or www.
  b.each(
      cell,
      R"((?:(?:https?|ftp)://[A-Za-z0-9.\-]+(?::\d{2,5})?|www\.[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)(?:/[A-Za-z0-9._~%/?=&#\-]*)?)",
      0, {"http://", "https://", "ftp://", "www."}, 16, [&](std::size_t cs, std::size_t ce) {
        // A full stop or a question mark after a link ends the sentence.
        while (ce > cs + 1 && (b.at(ce - 1) == U'.' || b.at(ce - 1) == U'?')) --ce;
        b.push(cs, ce, Kind::Url);
      });
}

const std::unordered_set<std::string_view>& capital_stop_words() {
  static const std::unordered_set<std::string_view> words = [] {
    std::unordered_set<std::string_view> out;
    std::string_view rest = CAPITAL_STOP_WORDS;
    while (!rest.empty()) {
      std::size_t space = rest.find(' ');
      out.insert(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return out;
  }();
  return words;
}

void capital_names(Block& b) {
  static RegexCell cell;
  const Regex& re = rules_regex(cell, anchored_pattern(CAPITAL_NAME_PATTERN));
  b.each_match_starting(re, capital_name_starts(b.starts, b.part), [&](const Match& m) {
    const std::size_t cs = b.pos(m.start());
    const std::size_t ce = b.pos(m.end());
    if (ce - cs < 7 || b.alnum_before(cs) || b.alnum_at(ce)) return;
    std::string_view text = b.view.slice(cs, ce);
    const auto& stops = capital_stop_words();
    while (!text.empty()) {
      std::size_t space = text.find(' ');
      if (stops.count(text.substr(0, space))) return;
      text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    b.push(cs, ce, Kind::Person);
  });
}

}  // namespace

// The year bracket comes one to 31 characters after the start (fifteen
// repeats of " 字" after the first character).
const std::string_view ISSUED_DOCUMENT_PATTERN =
    R"([\p{Han}A-Za-z](?:[\p{Han}A-Za-z]| [\p{Han}]){0,15}[〔\[［【]\s?(?:19|20)\d{2}\s?[〕\]］】]\s?(?:[\p{Han}]{0,6}?第)?\s?\d+[0-9A-Za-z]*(?:-\d+)?(?:[、,，]\d+)*\s?号)";
const std::string_view NUMBERED_DOCUMENT_PATTERN =
    R"([\p{Han}]{1,10}字\s?(?:19|20)\d{2}\s?第\s?\d{1,8}\s?号)";

// The anchors of these lists are those a year may follow.
namespace {

// As positions_through over the anchors of `set`, the positions inside the
// part only: those before the anchors from one past the part's start to
// `far` past its end.
template <typename May>
std::vector<StartPosition> positions_through_in(const StartIndex& starts, StartSetId set,
                                                std::size_t far, May may, TextPart part) {
  std::vector<StartPosition> positions = positions_through(
      starts.view().chars, in_part(starts.of(set), TextPart{part.from + 1, part.to + far}), far,
      may, [](std::size_t) { return true; });
  std::erase_if(positions, [&](StartPosition p) { return p < part.from || p >= part.to; });
  return positions;
}

std::vector<StartPosition> issued_document_starts(const StartIndex& starts, TextPart part) {
  return positions_through_in(starts, kYearBracketChars, 31, may_be_han_letter_or_space, part);
}

std::vector<StartPosition> numbered_document_starts(const StartIndex& starts, TextPart part) {
  return positions_through_in(starts, kZiChars, 10, may_be_han, part);
}

}  // namespace

std::vector<StartPosition> issued_document_starts(const StartIndex& starts) {
  return issued_document_starts(starts, TextPart{0, starts.view().size()});
}

std::vector<StartPosition> numbered_document_starts(const StartIndex& starts) {
  return numbered_document_starts(starts, TextPart{0, starts.view().size()});
}

const std::string_view PROVINCE_DIGIT_RUN_PATTERN =
    R"([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼][\p{Han}]{0,3}\s?\d{12,20})";

namespace {

// Whether the province character at `p` is followed by a run of at least
// twelve digits that begins at the first digit after it, at most five
// characters on (three Han characters and a space between).
bool province_digit_run_at(std::u32string_view chars, std::size_t p) {
  const std::size_t n = chars.size();
  std::size_t d = p + 1;
  while (d < n && d <= p + 5 && !may_be_decimal_digit(chars[d])) ++d;
  if (d >= n || d > p + 5) return false;
  std::size_t e = d;
  while (e < n && e < d + 12 && may_be_decimal_digit(chars[e])) ++e;
  return e == d + 12;
}

}  // namespace

std::vector<StartPosition> province_digit_run_starts(const StartIndex& starts) {
  const std::span<const StartPosition> listed = starts.of(kProvinceDigitRuns);
  return {listed.begin(), listed.end()};
}

// A match never starts inside a run of capitals: it would need the same
// words after the run as a match from the run's start, so the look-behind
// changes nothing but keeps a long run of capitals from being rescanned
// from each of its letters.
const std::string_view CAPITAL_NAME_PATTERN = R"((?<![A-Z])[A-Z]{2,}(?: [A-Z]{2,}){1,3})";

namespace {

// The starts inside the part; a start lies inside its run of capitals.
std::vector<StartPosition> capital_name_starts(const StartIndex& index, TextPart part) {
  std::vector<StartPosition> starts;
  const std::u32string_view chars = index.view().chars;
  const std::size_t n = chars.size();
  auto capital = [&](std::size_t i) { return i < n && chars[i] >= U'A' && chars[i] <= U'Z'; };
  auto take_run = [&](std::size_t a, std::size_t end) {
    // Only the capitals that end the run of capitals and digits can be
    // followed by a space.
    if (end >= n || chars[end] != U' ' || !capital(end + 1) || !capital(end + 2)) return;
    std::size_t s = end;
    while (s > a && capital(s - 1)) --s;
    if (end - s >= 2) starts.push_back(static_cast<StartPosition>(s));
  };
  if (!index.dense_listed()) {
    // The runs are walked over the whole text, in the first part.
    if (part.from == 0) for_each_capital_run(index, take_run);
    return starts;
  }
  const auto runs = index.capital_runs();
  // A start lies inside its run: the runs that end after the part's start.
  auto it = std::lower_bound(runs.begin(), runs.end(), part.from,
                             [](const std::pair<StartPosition, StartPosition>& run,
                                std::size_t at) { return run.second <= at; });
  for (; it != runs.end() && it->first < part.to; ++it) take_run(it->first, it->second);
  std::erase_if(starts, [&](StartPosition p) { return p < part.from || p >= part.to; });
  return starts;
}

}  // namespace

std::vector<StartPosition> capital_name_starts(const StartIndex& starts) {
  return capital_name_starts(starts, TextPart{0, starts.view().size()});
}

const std::string_view CASE_NUMBER_PATTERN =
    R"([（(〔\[]\s?(?:19|20)\d{2}\s?[）)〕\]]\s?[\p{Han}]{1,2}\d{0,6}[\p{Han}]{1,6}\d+(?:[、,，]\d+)*\s?号)";

std::vector<StartPosition> case_number_starts(const TextView& view,
                                              std::span<const StartPosition> open_brackets) {
  std::vector<StartPosition> starts;
  auto year_digit = [&](std::size_t i) {
    return i < view.size() && (view.chars[i] == U'1' || view.chars[i] == U'2');
  };
  for (StartPosition p : open_brackets)
    if (year_digit(p + 1) || year_digit(p + 2)) starts.push_back(p);
  return starts;
}

// The leading look-ahead refuses a start inside a run of digits: such a
// start can only match where the run's own start matches, so it changes
// nothing but keeps a long digit run from being rescanned digit by digit.
const std::string_view BUILDING_RUN_PATTERN =
    R"((?!(?<=\d)\d)(?:[\p{Han}]{1,4}楼)?(?:[A-Za-z]{0,2}\d+(?:-\d+)?[A-Za-z]?\s?(?:号楼|栋|幢|座|层|楼|单元|室|号)(?:[、,]?\s?)){2,})";

namespace {

// Calls f(start, end) for each run of characters passing
// may_be_decimal_digit, in order, from the index's digit runs when it has
// them.
template <typename F>
void for_each_digit_run(const StartIndex& starts, F&& f) {
  if (const auto runs = starts.digit_runs()) {
    for (const auto& [start, end] : *runs) f(std::size_t{start}, std::size_t{end});
    return;
  }
  const TextView& view = starts.view();
  const std::size_t n = view.size();
  for (std::size_t i = 0; i < n;) {
    if (!may_be_decimal_digit(view.chars[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && may_be_decimal_digit(view.chars[end])) ++end;
    f(i, end);
    i = end;
  }
}

}  // namespace

void for_each_capital_code(const StartIndex& starts,
                           const std::function<void(std::size_t, std::size_t)>& f) {
  const std::u32string_view chars = starts.view().chars;
  std::size_t start = 0;
  std::size_t end = 0;
  bool open = false;
  for_each_capital_run(starts, [&](std::size_t a, std::size_t b) {
    if (open && a == end + 1 && chars[end] == U'-') {
      end = b;
      return;
    }
    if (open) f(start, end);
    start = a;
    end = b;
    open = true;
  });
  if (open) f(start, end);
}

std::vector<StartPosition> digit_run_starts(const StartIndex& starts, std::size_t min) {
  std::vector<StartPosition> positions;
  for_each_digit_run(starts, [&](std::size_t start, std::size_t end) {
    for (std::size_t s = start; s + min <= end; ++s)
      positions.push_back(static_cast<StartPosition>(s));
  });
  return positions;
}

std::vector<StartPosition> digit_run_starts(const StartIndex& starts, std::size_t min,
                                            std::size_t from, std::size_t to) {
  std::vector<StartPosition> positions;
  const TextView& view = starts.view();
  const std::size_t n = view.size();
  to = std::min(to, n);
  // A start only asks whether its run reaches `min` characters past it, so
  // a run known to reach past to + min may be cut there.
  auto take_run = [&](std::size_t start, std::size_t end) {
    for (std::size_t s = std::max(start, from); s < to && s + min <= end; ++s)
      positions.push_back(static_cast<StartPosition>(s));
  };
  if (const auto runs = starts.digit_runs()) {
    auto it = std::lower_bound(runs->begin(), runs->end(), from,
                               [](const std::pair<StartPosition, StartPosition>& run,
                                  std::size_t at) { return run.second <= at; });
    for (; it != runs->end() && it->first < to; ++it) take_run(it->first, it->second);
    return positions;
  }
  const std::size_t reach = std::min(n, to + min);
  for (std::size_t i = from; i < to;) {
    if (!may_be_decimal_digit(view.chars[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < reach && may_be_decimal_digit(view.chars[end])) ++end;
    take_run(i, end);
    i = end;
  }
  return positions;
}

namespace {

// Whether the number whose digits begin at `d` can go on, as every match of
// BUILDING_RUN_PATTERN needs after its first number ("\d+(?:-\d+)?", an
// optional letter and an optional space), with the first character of a
// building word (号楼 栋 幢 座 层 楼 单元 室 号). Any one character stands in
// for the optional space, so this may say yes where the pattern fails, never
// the other way round.
bool building_word_can_follow(std::u32string_view chars, std::size_t d) {
  auto is_building_word_start = [](char32_t c) {
    return c == U'号' || c == U'栋' || c == U'幢' || c == U'座' || c == U'层' || c == U'楼' ||
           c == U'单' || c == U'室';
  };
  const std::size_t n = chars.size();
  auto run_end = [&](std::size_t i) {
    while (i < n && may_be_decimal_digit(chars[i])) ++i;
    return i;
  };
  auto word_after = [&](std::size_t p) {
    const std::size_t q_last = p < n && is_ascii_alpha(chars[p]) ? p + 1 : p;
    for (std::size_t q = p; q <= q_last; ++q)
      for (std::size_t r = q; r <= q + 1 && r < n; ++r)
        if (is_building_word_start(chars[r])) return true;
    return false;
  };
  const std::size_t e = run_end(d);
  if (word_after(e)) return true;
  return e + 1 < n && chars[e] == U'-' && may_be_decimal_digit(chars[e + 1]) &&
         word_after(run_end(e + 1));
}

}  // namespace

namespace {

std::vector<StartPosition> building_run_starts(const StartIndex& starts, TextPart part) {
  std::vector<StartPosition> positions;
  const std::u32string_view chars = starts.view().chars;
  auto take_run = [&](std::size_t d, std::size_t) {
    if (!building_word_can_follow(chars, d)) return;
    std::size_t letters = d;
    while (letters > 0 && d - letters < 2 && is_ascii_alpha(chars[letters - 1])) --letters;
    for (std::size_t k = letters; k <= d; ++k) {
      if (k >= 2 && chars[k - 1] == U'楼')
        for (std::size_t s = k >= 5 ? k - 5 : 0; s <= k - 2; ++s)
          positions.push_back(static_cast<StartPosition>(s));
      positions.push_back(static_cast<StartPosition>(k));
    }
  };
  if (const auto runs = starts.digit_runs()) {
    // A run's starts lie from seven characters before it to its first
    // digit: the runs that begin from the part's start to seven past its
    // end.
    auto it = std::lower_bound(runs->begin(), runs->end(), part.from,
                               [](const std::pair<StartPosition, StartPosition>& run,
                                  std::size_t at) { return run.first < at; });
    for (; it != runs->end() && it->first < part.to + 8; ++it) take_run(it->first, it->second);
    std::erase_if(positions, [&](StartPosition p) { return p < part.from || p >= part.to; });
  } else if (part.from == 0) {
    // Walked over the whole text, in the first part.
    for_each_digit_run(starts, take_run);
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace

std::vector<StartPosition> building_run_starts(const StartIndex& starts) {
  return building_run_starts(starts, TextPart{0, starts.view().size()});
}

namespace {

void building_runs(Block& b) {
  static RegexCell cell;
  static const std::string pattern = anchored_pattern(BUILDING_RUN_PATTERN);
  const Regex& re = rules_regex(cell, pattern);
  b.each_match_starting(re, building_run_starts(b.starts, b.part), [&](const Match& m) {
    std::size_t cs = b.pos(m.start());
    std::size_t ce = b.pos(m.end());
    while (ce > cs && (b.at(ce - 1) == U' ' || b.at(ce - 1) == U',' || b.at(ce - 1) == U'、')) {
      --ce;
    }
    std::string_view text = b.view.slice(cs, ce);
    for (std::string_view mark : {"栋", "单元", "室", "号楼", "幢", "-"}) {
      if (text.find(mark) != std::string_view::npos) {
        b.push(cs, ce, Kind::Address);
        return;
      }
    }
  });
}

}  // namespace

namespace {

// The walks of the block, in the order their candidates go out.
using Walk = void (*)(Block&);
constexpr Walk kWalks[] = {
    case_numbers,
    issued_document_numbers,
    numbered_document_numbers,
    labelled_serials,
    meeting_numbers,
    certificate_numbers,
    long_digit_runs,
    contract_numbers,
    waybill_numbers,
    bracketed_numbers,
    number_tails,
    capital_codes,
    province_digit_runs,
    urls,
    capital_names,
    building_runs,
};
using ReferenceBlock = WalkListBlock<Block, WalkState, std::size(kWalks)>;

}  // namespace

void detect_reference_numbers(const TextView& view, const StartIndex& starts, Candidates& out) {
  ReferenceBlock block(kWalks);
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> reference_number_part_block() {
  return std::make_unique<ReferenceBlock>(kWalks);
}

}  // namespace ostrel
