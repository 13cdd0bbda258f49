// Amounts of money, dates, and counted, measured or proportional numbers,
// plus the amount columns of tab-separated tables.
#include "rules/quantities_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/quantities_scan.h"
#include "rules/rule_context.h"
#include "rules/start_index.h"
#include "rules/table_columns.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {
namespace {

const Regex& quantities_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// A number with optional thousands groups and decimals.
constexpr std::string_view kAmountNum = R"(\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?)";
// The same where a pattern starts with it. A match can only start inside a
// run of digits when the start one digit earlier fails, and for the "\d+"
// branch that never happens (the earlier start takes one more digit and
// goes on the same way), so refusing that branch after a digit changes no
// result. It keeps a long digit run linear: otherwise every digit of the
// run starts a scan to the end of the run.
constexpr std::string_view kLeadingAmountNum =
    R"(\d{1,3}(?:[,，]\d{3})+(?:\.\d+)?|(?<!\d)\d+(?:\.\d+)?)";
constexpr std::string_view kCnNumClass =
    "[零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬]";
constexpr std::string_view kCnUnit = "(?:十万|百万|千万|万亿|十|百|千|万|亿)?";
constexpr std::string_view kCurrencyWords =
    "元|圆|块钱|美元|美金|港元|港币|欧元|日元|英镑|韩元|澳元|加元|新台币|卢布";
constexpr std::string_view kJiaoFen =
    "(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]角)?"
    "(?:[零壹贰叁肆伍陆柒捌玖一二三四五六七八九]分)?(?:整|正)?";
constexpr std::string_view kTimeSuffix =
    R"((?:\s*\d{1,2}[:：]\d{2}(?:[:：]\d{2})?|\s*\d{1,2}\s*[时点](?:\s*\d{1,2}\s*分)?(?:\s*\d{1,2}\s*秒)?)?)";
constexpr std::string_view kMonthNames =
    R"((?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\.?)";

constexpr std::string_view kMeasureUnits =
    "平方公里|平方千米|平方米|平米|㎡|立方米|公顷|千瓦时|千瓦|兆瓦|吨|千克|公斤|公里|千米|亩|毫米|"
    "厘米|米|斤";
constexpr std::string_view kCountWords =
    "个社区|个村|个小区|个乡镇|座|个|项|家|户|台|套|件|辆|名|人|次|场|轮|批|笔|份|株|所|条|篇|节|"
    "款|间|张|册|吨|处|口|头|床|路|栋|只|棵|匹";

std::string cn_num() {
  return join({kCnNumClass, "+"});
}
// A run of Chinese numerals where a pattern starts with it: as with digits,
// a start inside the run is never the leftmost one.
std::string leading_cn_num() {
  return join({"(?<!", kCnNumClass, ")", kCnNumClass, "+"});
}

constexpr std::u32string_view kCnNumChars =
    U"零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟萬";
constexpr std::u32string_view kNumeralDigits = U"一二两三四五六七八九十零〇壹贰叁肆伍陆柒捌玖拾";
constexpr std::u32string_view kNumeralUnits = U"十百千万亿拾佰仟萬";

constexpr std::string_view kPeriodContextWords[] = {"期限",   "有效期", "提前", "期满", "届满",
                                                    "之日起", "后",     "内",   "逾期", "延期",
                                                    "宽限",   "工作日", "为期", "期为"};

struct Bounds {
  std::size_t start;
  std::size_t end;
};

Bounds char_bounds(const TextView& view, const Match& m) {
  return {view.char_at_byte(m.start()), view.char_at_byte(m.end())};
}

bool passes_standard_test(const TextView& view, Bounds b) {
  if (b.end <= b.start) return false;
  if (b.start > 0) {
    char32_t before = view.chars[b.start - 1];
    if (is_ascii_alnum(before) || before == U'.' || before == U'_' || before == U'第') return false;
  }
  return b.end >= view.size() || !is_ascii_digit(view.chars[b.end]);
}

void add(Bounds b, Kind kind, Candidates& out) {
  if (b.end > b.start) out.push_back(Span{b.start, b.end, kind, Source::Rule});
}

// The first characters of the words of a "|"-list.
std::u32string first_chars(std::string_view bar_list) {
  std::u32string out;
  std::u32string chars = chars_from_utf8(bar_list);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (i == 0 || chars[i - 1] == U'|') out += chars[i];
  return out;
}

constexpr std::u32string_view kCnUnitChars = U"十百千万亿";

// 一元 and 万元 are words, not amounts: the numeral run needs a digit, and
// either a second character or a magnitude.
bool passes_numeral_test(const TextView& view, Bounds b) {
  if (b.end <= b.start) return false;
  if (b.start > 0 && view.chars[b.start - 1] == U'第') return false;
  std::u32string run = chars_from_utf8(
      take_numeral_prefix(std::u32string_view(view.chars).substr(b.start, b.end - b.start)));
  bool has_digit = false;
  bool has_unit = false;
  for (char32_t c : run) {
    has_digit = has_digit || in_char_set(kNumeralDigits, c);
    has_unit = has_unit || in_char_set(kNumeralUnits, c);
  }
  return has_digit && (run.size() >= 2 || has_unit);
}

// 2023.05 is a month unless it reads as an amount (2023.05元, $2023.05) or
// as part of a longer number.
bool passes_year_month_test(const TextView& view, Bounds b) {
  if (b.end <= b.start) return false;
  if (b.end < view.size()) {
    char32_t after = view.chars[b.end];
    if (is_ascii_alnum(after) || after == U'%' || after == U'.' || after == U'元' || after == U'万')
      return false;
  }
  if (b.start > 0) {
    char32_t before = view.chars[b.start - 1];
    if (is_ascii_alnum(before) || before == U'.' || before == U'$' || before == U'¥' ||
        before == U'￥')
      return false;
  }
  return true;
}

bool contains_any_period_word(std::string_view context) {
  for (std::string_view w : kPeriodContextWords)
    if (context.find(w) != std::string_view::npos) return true;
  return false;
}

// 三天 alone is too weak to be a period; 为期三天 or 三天内 is one. 2023年
// and 5月3日 are dates, not periods.
bool passes_period_test(const TextView& view, Bounds b) {
  std::string_view matched = view.slice(b.start, b.end);
  std::size_t digit_run = 0;
  while (digit_run < matched.size() && matched[digit_run] >= '0' && matched[digit_run] <= '9')
    ++digit_run;
  char32_t after = view.at(b.end);
  char32_t before = b.start > 0 ? view.chars[b.start - 1] : 0;
  bool plausible = true;
  if ((b.end < view.size() && (is_ascii_digit(after) || after == U'月')) ||
      (digit_run == 4 && matched.find("年") != std::string_view::npos) || before == U'年' ||
      before == U'月')
    plausible = false;
  bool strict = plausible;
  if (digit_run == 0 && b.end - b.start < 3) strict = plausible && matched.ends_with("内");
  // The context words matter only where they change the verdict.
  bool verdict = plausible;
  if (plausible != strict) {
    std::size_t context_start = b.start >= 12 ? b.start - 12 : 0;
    verdict = contains_any_period_word(view.slice(context_start, b.start)) ? plausible : strict;
  }
  return verdict && passes_standard_test(view, b);
}

bool is_zero_amount(std::string_view s) {
  return s.find_first_not_of(",.0") == std::string_view::npos;
}

// Amount columns of tab-separated tables: a header line names the amount
// columns, and the plain numbers under them are money until a blank line or
// the next header.
void detect_table_amounts(const TextView& view, Candidates& out) {
  std::string_view text = view.text;
  if (text.find('\t') == std::string_view::npos) return;
  std::vector<bool> header;
  std::vector<std::string_view> cells;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    cells.clear();
    std::size_t cell_start = 0;
    while (true) {
      std::size_t tab = line.find('\t', cell_start);
      if (tab == std::string_view::npos) {
        cells.push_back(line.substr(cell_start));
        break;
      }
      cells.push_back(line.substr(cell_start, tab - cell_start));
      cell_start = tab + 1;
    }
    if (trim_whitespace(line).empty()) {
      header.clear();
    } else if (cells.size() >= 2) {
      std::vector<bool> flags = is_amount_header(cells);
      bool any_flag = false;
      bool any_number = false;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        any_flag = any_flag || flags[i];
        any_number = any_number || is_plain_number(cells[i]);
      }
      if (any_flag && !any_number) {
        header = std::move(flags);
      } else {
        for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) {
          if (!header[i]) continue;
          std::string_view value = trim_whitespace(cells[i]);
          if (!is_plain_number(value) || is_zero_amount(value)) continue;
          std::size_t start_byte = static_cast<std::size_t>(value.data() - text.data());
          add({view.char_at_byte(start_byte), view.char_at_byte(start_byte + value.size())},
              Kind::Money, out);
        }
      }
    }
    line_start = line_end + 1;
  }
}

// The pattern tried at the start list `list`; every match of it begins at
// a start of that list.
struct QuantityStep {
  QuantityList list;
  std::string pattern;
  Kind kind;
  bool (*keep)(const TextView&, Bounds);
};

bool keep_standard(const TextView& view, Bounds b) {
  return passes_standard_test(view, b);
}
// After a bare dollar sign, a single digit is a reference of a pattern's
// replacement or a macro ($1), and a number inside a formula ($2^n$,
// $10\times$) is no amount either.
bool keep_currency_sign(const TextView& view, Bounds b) {
  if (!passes_standard_test(view, b)) return false;
  if (view.chars[b.start] != U'$') return true;
  std::size_t amount = b.start + 1;
  std::size_t amount_end = b.end;
  while (amount < amount_end && is_white_space(view.chars[amount])) ++amount;
  while (amount_end > amount && is_white_space(view.chars[amount_end - 1])) --amount_end;
  if (amount_end - amount == 1 && is_ascii_digit(view.chars[amount])) return false;
  const char32_t after = view.at(b.end);
  return !(b.end < view.size() && in_char_set(U"$^_\\{}", after));
}
bool keep_numeral_amount(const TextView& view, Bounds b) {
  return passes_numeral_test(view, b);
}
bool keep_year_month(const TextView& view, Bounds b) {
  return passes_year_month_test(view, b);
}
bool keep_any(const TextView&, Bounds) {
  return true;
}
bool keep_period(const TextView& view, Bounds b) {
  return b.end > b.start && passes_period_test(view, b);
}

// The patterns in the order their candidates are handed on (resolution
// keeps the earlier of two equal candidates). The fractions, which need a
// word of their own, are tried between the percentages and the large
// numbers; kFractionAfter is the step they follow.
const std::vector<QuantityStep>& quantity_steps() {
  static const std::vector<QuantityStep> steps = [] {
    std::vector<QuantityStep> out;
    auto step = [&](QuantityList list, std::string pattern, Kind kind,
                    bool (*keep)(const TextView&, Bounds)) {
      out.push_back({list, single_attempt_pattern(pattern), kind, keep});
    };
    // Money.
    step(kCurrencySignStarts,
         join({R"((?:人民币|RMB|CNY|USD|US\$|HK\$|￥|¥|\$|€|£)\s*(?:)", kAmountNum, "|", cn_num(),
               R"()\s*)", kCnUnit, R"(\s*(?:)", kCurrencyWords, ")?", kJiaoFen}),
         Kind::Money, keep_currency_sign);
    step(kCurrencyStarts,
         join({"(?:", kLeadingAmountNum, R"()(?:\s*+[-~～—至到]\s*+(?:)", kAmountNum, R"())?\s*+)",
               kCnUnit, R"(\s*+(?:)", kCurrencyWords, ")", kJiaoFen}),
         Kind::Money, keep_standard);
    step(kNumeralCurrencyStarts, join({leading_cn_num(), "(?:", kCurrencyWords, ")", kJiaoFen}),
         Kind::Money, keep_numeral_amount);
    // Dates.
    step(kYearStarts, R"((?:19|20)\d{2}\.(?:0[1-9]|1[0-2]))", Kind::Date, keep_year_month);
    step(kEnglishDateStarts,
         join({R"(\b(?:\d{1,2}(?:st|nd|rd|th)? )", kMonthNames, R"(,? (?:19|20)\d{2}|)",
               kMonthNames, R"( \d{1,2}(?:st|nd|rd|th)?,? (?:19|20)\d{2})\b)"}),
         Kind::Date, keep_any);
    step(kYearStarts,
         join({R"((?:19|20)\d{2}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?)", kTimeSuffix}),
         Kind::Date, keep_standard);
    step(kYearStarts, join({R"((?:19|20)\d{2}[-/.]\d{1,2}[-/.]\d{1,2})", kTimeSuffix}), Kind::Date,
         keep_standard);
    step(kNumeralYearStarts,
         "[〇零一二三四五六七八九]{4}年[一二三四五六七八九十]{1,2}月"
         "(?:[一二三四五六七八九十]{1,3}[日号])?",
         Kind::Date, keep_standard);
    step(kMonthStarts, join({R"(\d{1,2}\s*月\s*\d{1,2}\s*[日号])", kTimeSuffix}), Kind::Date,
         keep_standard);
    // Numbers.
    step(kPercentStarts,
         join({"[-+]?(?:", kLeadingAmountNum, R"()\s*(?:[%％‰]|个百分点|个基点|基点|BP|bp))"}),
         Kind::Number, keep_standard);
    step(
        kMagnitudeStarts,
        join(
            {"(?:", kLeadingAmountNum,
             R"()(?:多|余)?\s*(?:十万|百万|千万|万亿|万|亿)(?:[\p{Han}]{0,4}?(?:吨|千克|公斤|平方公里|平方米|立方米|千瓦时|千瓦|公里|人次|户|人|个|台|辆|件|套|元))?(?:/[日天月年])?)"}),
        Kind::Number, keep_standard);
    step(kMeasureStarts,
         join({"(?:", kLeadingAmountNum, R"()(?:多|余)?\s*(?:)", kMeasureUnits, ")"}), Kind::Number,
         keep_standard);
    step(kCountStarts, join({R"((?<!\d)\d{2,}(?:\.\d+)?(?:多|余)?\s*(?:)", kCountWords, ")"}),
         Kind::Number, keep_standard);
    step(kCommaStarts, R"(\d{1,3}(?:,\d{3})+(?:\.\d+)?)", Kind::Number, keep_standard);
    step(kEnglishPeriodStarts,
         R"(\b\d+ (?:calendar |working |business )?(?:days|months|years|weeks)\b)", Kind::Number,
         keep_standard);
    step(
        kPeriodStarts,
        join(
            {R"((?:(?<!\d)\d+(?:\.\d+)?|)", leading_cn_num(),
             R"()\s*+(?:个)?\s*+(?:(?:工作日|自然日|日历天|日|天|个月|年|小时)(?:内|以内|之内)?|(?:周|星期)(?:内|以内|之内)))"}),
        Kind::Number, keep_period);
    return out;
  }();
  return steps;
}

// The fractions' candidates come after those of the percentage step.
constexpr std::size_t kFractionAfter = 9;

const std::vector<Regex>& quantity_step_regexes() {
  static const std::vector<Regex> regexes = [] {
    std::vector<Regex> out;
    for (const QuantityStep& s : quantity_steps()) out.push_back(must_compile(s.pattern));
    return out;
  }();
  return regexes;
}

void detect_fractions(const TextView& view, const StartIndex& starts, Candidates& out) {
  static RegexCell fraction_cell;
  if (!text_has_any(starts, view.text, {"分之"})) return;
  quantities_regex(fraction_cell, "(?:百分之|千分之|万分之)[零〇一二两三四五六七八九十百点]+")
      .for_each(view.text, [&](const Match& m) {
        Bounds b = char_bounds(view, m);
        if (passes_standard_test(view, b)) add(b, Kind::Number, out);
      });
}

// The follower lists' sets, by QuantityList.
const std::array<NumberThen, kFollowerLists>& followers() {
  static const std::array<NumberThen, kFollowerLists> f = {
      NumberThen(U",，.-~～—至到", std::u32string(kCnUnitChars) + first_chars(kCurrencyWords)),
      NumberThen(kCnNumChars, first_chars(kCurrencyWords)),
      NumberThen(U"", U"月"),
      NumberThen(U",，.+-", U"%％‰个基Bb"),
      NumberThen(U",，.多余", kCnUnitChars),
      NumberThen(U",，.多余", first_chars(kMeasureUnits)),
      NumberThen(U".多余", first_chars(kCountWords)),
      NumberThen(U"", U","),
      NumberThen(std::u32string(U".") + std::u32string(kCnNumChars), U"个工自日天年小周星"),
  };
  return f;
}

constexpr uint32_t kAllFollowers = (uint32_t{1} << kFollowerLists) - 1;
constexpr uint32_t kDigitFollowers = kAllFollowers & ~(uint32_t{1} << kNumeralCurrencyStarts);
constexpr uint32_t kSignFollowers = uint32_t{1} << kPercentStarts;
constexpr uint32_t kNumeralFollowers =
    (uint32_t{1} << kNumeralCurrencyStarts) | (uint32_t{1} << kPeriodStarts);

// For a character, bit k says that follower list k needs it after the
// number, bit 16 + k that list k passes over it. Characters beyond the
// plane are passed over by every list (no needed set holds one).
uint32_t follower_bits(char32_t c) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(0x10000, 0);
    for (char32_t k = 0; k < 0x10000; ++k)
      if (may_be_digit_or_space(k)) t[k] = kAllFollowers << 16;
    for (std::size_t list = 0; list < kFollowerLists; ++list) {
      const NumberThen& f = followers()[list];
      for (char32_t k : f.extra_chars()) t[k] |= uint32_t{1} << (16 + list);
      for (char32_t k : f.needed_chars()) {
        t[k] |= uint32_t{1} << list;
        t[k] &= ~(uint32_t{1} << (16 + list));
      }
    }
    return t;
  }();
  return c < 0x10000 ? table[c] : kAllFollowers << 16;
}

// NumberThen::starts of all follower lists at once, for ascending starts:
// list k keeps a start when the first character from it that list k does
// not pass over is one it needs. Each list remembers how far its last scan
// went; a start inside that stretch has the same answer.
class Followers {
 public:
  // The follower lists that keep `s`, as bits.
  uint32_t kept(std::u32string_view chars, std::size_t s) {
    if (s >= min_limit_) refresh(chars, s);
    return kept_;
  }

 private:
  void refresh(std::u32string_view chars, std::size_t s) {
    uint32_t stale = 0;
    std::size_t fresh_min = SIZE_MAX;  // the smallest limit of the lists not stale
    for (std::size_t k = 0; k < kFollowerLists; ++k) {
      if (s >= limit_[k])
        stale |= uint32_t{1} << k;
      else
        fresh_min = std::min(fresh_min, limit_[k]);
    }
    kept_ &= ~stale;
    const std::size_t n = chars.size();
    std::size_t first_stop = SIZE_MAX;  // the limit of the first list to stop
    std::size_t p = s;
    for (uint32_t open = stale; open != 0; ++p) {
      while (p < n && is_ascii_digit(chars[p])) ++p;
      if (p == n) {
        for (; open != 0; open &= open - 1) limit_[std::countr_zero(open)] = n + 1;
        first_stop = std::min(first_stop, n + 1);
        break;
      }
      const uint32_t bits = follower_bits(chars[p]);
      const uint32_t stop = open & ~(bits >> 16);
      if (stop == 0) continue;
      first_stop = std::min(first_stop, p + 1);
      kept_ |= bits & stop;
      if (stop == kAllFollowers) {
        std::fill(std::begin(limit_), std::end(limit_), p + 1);
        break;
      }
      for (uint32_t m = stop; m != 0; m &= m - 1) limit_[std::countr_zero(m)] = p + 1;
      open &= ~stop;
    }
    min_limit_ = std::min(fresh_min, first_stop);
  }

  std::size_t limit_[kFollowerLists] = {};  // one past the end of each list's stretch
  std::size_t min_limit_ = 0;
  uint32_t kept_ = 0;
};

bool month_prefix_at(std::u32string_view chars, std::size_t i) {
  static constexpr std::u32string_view kMonths[] = {U"Jan", U"Feb", U"Mar", U"Apr", U"May", U"Jun",
                                                    U"Jul", U"Aug", U"Sep", U"Oct", U"Nov", U"Dec"};
  const std::u32string_view three = chars.substr(i, 3);
  return std::find(std::begin(kMonths), std::end(kMonths), three) != std::end(kMonths);
}

bool currency_sign_at(std::u32string_view chars, std::size_t i) {
  const std::u32string_view rest = chars.substr(i);
  switch (chars[i]) {
    case U'人':
      return rest.starts_with(U"人民币");
    case U'R':
      return rest.starts_with(U"RMB");
    case U'C':
      return rest.starts_with(U"CNY");
    case U'U':
      return rest.starts_with(U"USD") || rest.starts_with(U"US$");
    case U'H':
      return rest.starts_with(U"HK$");
    default:
      return true;
  }
}

// Walks the quantity start characters from `from` up to `to` (a digit run
// begun before `to` is taken whole): from the index's list of them when
// `candidates` is given, else over every character.
QuantityStarts walk_quantity_starts(const TextView& view,
                                    std::optional<std::span<const StartPosition>> candidates,
                                    std::size_t from, std::size_t to) {
  QuantityStarts out;
  const std::u32string_view chars = view.chars;
  const std::size_t n = chars.size();
  to = std::min(to, n);
  Followers followers;
  auto push = [&](QuantityList list, std::size_t pos) {
    out.lists[list].push_back(static_cast<StartPosition>(pos));
  };
  auto push_kept = [&](uint32_t kept, std::size_t pos) {
    for (; kept != 0; kept &= kept - 1)
      push(static_cast<QuantityList>(std::countr_zero(kept)), pos);
  };
  std::size_t i = from;
  std::size_t next_candidate = 0;
  if (candidates)
    next_candidate = static_cast<std::size_t>(
        std::lower_bound(candidates->begin(), candidates->end(), from) - candidates->begin());
  while (i < to) {
    if (candidates) {
      const std::span<const StartPosition> c = *candidates;
      while (next_candidate < c.size() && c[next_candidate] < i) ++next_candidate;
      if (next_candidate == c.size() || c[next_candidate] >= to) break;
      i = c[next_candidate];
    }
    const uint8_t cls = quantity_start_class(chars[i]);
    if (cls == 0) {
      ++i;
      continue;
    }
    // Asked only where it matters: for most characters of a Chinese text
    // it would need a Unicode table lookup.
    auto boundary = [&] { return i == 0 || is_boundary_after(chars[i - 1]); };
    if (cls & kMayBeDigit) {
      std::size_t run_end = i + 1;
      while (run_end < n && (quantity_start_class(chars[run_end]) & kMayBeDigit)) ++run_end;
      const char32_t after = run_end < n ? chars[run_end] : 0;
      if (boundary()) {
        if (run_end - i <= 2 &&
            (after == U's' || after == U'n' || after == U'r' || after == U't' || after == U' '))
          push(kEnglishDateStarts, i);
        if (after == U' ' && run_end + 1 < n &&
            std::u32string_view(U"cwbdmy").find(chars[run_end + 1]) != std::u32string_view::npos)
          push(kEnglishPeriodStarts, i);
      }
      if (run_end - i >= 4) {
        const std::size_t y = run_end - 4;
        if ((chars[y] == U'1' && chars[y + 1] == U'9') ||
            (chars[y] == U'2' && chars[y + 1] == U'0'))
          push(kYearStarts, y);
      }
      // The run's first digit and its last three.
      push_kept(followers.kept(chars, i) & kDigitFollowers, i);
      for (std::size_t k = run_end >= i + 4 ? run_end - 3 : i + 1; k < run_end; ++k)
        push_kept(followers.kept(chars, k) & kDigitFollowers, k);
      i = run_end;
      continue;
    }
    if (cls & kCurrencyLead) {
      if (currency_sign_at(chars, i)) push(kCurrencySignStarts, i);
    } else if (cls & kSign) {
      push_kept(followers.kept(chars, i) & kSignFollowers, i);
    } else if (cls & kNumeral) {
      push_kept(followers.kept(chars, i) & kNumeralFollowers, i);
      if (i + 4 < n && chars[i + 4] == U'年') push(kNumeralYearStarts, i);
    } else if ((cls & kMonthInitial) && boundary() && month_prefix_at(chars, i)) {
      push(kEnglishDateStarts, i);
    }
    ++i;
  }
  out.next = std::max(i, to);
  return out;
}

// The starts are found and tried a part of the text at a time: each of the
// steps reads the characters and bytes at its starts, and a part's share of
// the text, of its tables and of its start lists stays in a core's cache
// from the first step to the last. Over a whole large text each step would
// fetch them from memory again.
constexpr std::size_t kQuantityPart = std::size_t{1} << 16;

}  // namespace

const NumberThen& quantity_follower(QuantityList list) {
  return followers()[list];
}

QuantityStarts quantity_starts(const StartIndex& starts, std::size_t from, std::size_t to) {
  return walk_quantity_starts(starts.view(), starts.quantity_chars(), from, to);
}

QuantityStarts quantity_starts(const StartIndex& starts) {
  return quantity_starts(starts, 0, starts.view().size());
}

QuantityStarts walked_quantity_starts(const TextView& view) {
  return walk_quantity_starts(view, std::nullopt, 0, view.size());
}

namespace {

// The quantity steps over the parts of a text; each part is walked again in
// stretches of at most `stretch` characters.
class QuantityBlock : public PartBlock {
 public:
  explicit QuantityBlock(std::size_t stretch)
      : stretch_(std::max<std::size_t>(stretch, 1)),
        found_(quantity_steps().size()),
        next_free_(quantity_steps().size(), 0) {}

  void run(const TextView& view, const StartIndex& starts, TextPart part,
           Candidates& /*out*/) override {
    const std::vector<QuantityStep>& steps = quantity_steps();
    const std::vector<Regex>& regexes = quantity_step_regexes();
    // A digit run begun before the end of a stretch is walked whole, so the
    // next stretch may begin after the end of the part.
    for (std::size_t from = std::max(resume_, part.from); from < part.to;) {
      const QuantityStarts stretch =
          quantity_starts(starts, from, std::min(from + stretch_, part.to));
      for (std::size_t k = 0; k < steps.size(); ++k) {
        const QuantityStep& step = steps[k];
        for_each_match_starting(regexes[k], view, stretch.of(step.list), next_free_[k],
                                [&](const Match& m) {
                                  const Bounds b = char_bounds(view, m);
                                  if (b.end > b.start && step.keep(view, b))
                                    found_[k].emplace_back(static_cast<StartPosition>(b.start),
                                                           static_cast<StartPosition>(b.end));
                                });
      }
      from = stretch.next;
      resume_ = from;
    }
  }

  // Each step's matches go out in the steps' order.
  void finish(const TextView& view, const StartIndex& starts, Candidates& out) override {
    const std::vector<QuantityStep>& steps = quantity_steps();
    for (std::size_t k = 0; k < steps.size(); ++k) {
      for (const auto& [start, end] : found_[k]) add({start, end}, steps[k].kind, out);
      found_[k] = {};
      if (k == kFractionAfter) detect_fractions(view, starts, out);
    }
    detect_table_amounts(view, out);
  }

 private:
  std::size_t stretch_;
  // Each step's matches, in text order, kept as character bounds until
  // they are handed on in the steps' order.
  std::vector<std::vector<std::pair<StartPosition, StartPosition>>> found_;
  std::vector<std::size_t> next_free_;
  std::size_t resume_ = 0;  // where the next stretch begins at the earliest
};

}  // namespace

void detect_quantities(const TextView& view, const StartIndex& starts, Candidates& out) {
  detect_quantities_in_parts(view, starts, out, kQuantityPart);
}

void detect_quantities_in_parts(const TextView& view, const StartIndex& starts, Candidates& out,
                                std::size_t part) {
  QuantityBlock block(part);
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> quantity_part_block() {
  return std::make_unique<QuantityBlock>(kQuantityPart);
}

}  // namespace ostrel
