// Amounts of money, dates, and counted, measured or proportional numbers,
// plus the amount columns of tab-separated tables.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/regex.h"
#include "rules/blocks.h"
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

// The cell of a pattern that is only tried at chosen start positions
// (for_each_match_starting).
const Regex& anchored_quantities_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get_made([&] { return single_attempt_pattern(pattern); });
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

bool in_set(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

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

using Starts = const std::vector<StartPosition>*;

// The first characters of the words of a "|"-list.
std::u32string first_chars(std::string_view bar_list) {
  std::u32string out;
  std::u32string chars = chars_from_utf8(bar_list);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (i == 0 || chars[i - 1] == U'|') out += chars[i];
  return out;
}

constexpr std::u32string_view kCnUnitChars = U"十百千万亿";

// Calls f for each match of `re`; with a start list, only those positions
// are tried and `re` is an anchored pattern.
template <typename F>
void for_each_quantity(const TextView& view, const Regex& re, Starts starts, F&& f) {
  if (starts)
    for_each_match_starting(re, view, *starts, f);
  else
    re.for_each(view.text, f);
}

// Appends every match of `re` that passes the standard boundary test.
void add_standard_matches(const TextView& view, const Regex& re, Kind kind, Candidates& out,
                          Starts starts = nullptr) {
  for_each_quantity(view, re, starts, [&](const Match& m) {
    Bounds b = char_bounds(view, m);
    if (passes_standard_test(view, b)) add(b, kind, out);
  });
}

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
    has_digit = has_digit || in_set(c, kNumeralDigits);
    has_unit = has_unit || in_set(c, kNumeralUnits);
  }
  return has_digit && (run.size() >= 2 || has_unit);
}

void detect_money(const TextView& view, const QuantityStarts& starts, Candidates& out) {
  static RegexCell after_currency_cell;
  static const std::string after_currency =
      join({R"((?:人民币|RMB|CNY|USD|US\$|HK\$|￥|¥|\$|€|£)\s*(?:)", kAmountNum, "|", cn_num(),
            R"()\s*)", kCnUnit, R"(\s*(?:)", kCurrencyWords, ")?", kJiaoFen});
  add_standard_matches(view, quantities_regex(after_currency_cell, after_currency), Kind::Money,
                       out);

  static RegexCell with_currency_word_cell;
  static const std::string with_currency_word =
      join({"(?:", kLeadingAmountNum, R"()(?:\s*+[-~～—至到]\s*+(?:)", kAmountNum, R"())?\s*+)",
            kCnUnit, R"(\s*+(?:)", kCurrencyWords, ")", kJiaoFen});
  const auto currency_starts = quantity_followers().currency.starts(view, starts.digits);
  add_standard_matches(view, anchored_quantities_regex(with_currency_word_cell, with_currency_word),
                       Kind::Money, out, &currency_starts);

  static RegexCell in_numerals_cell;
  static const std::string in_numerals =
      join({leading_cn_num(), "(?:", kCurrencyWords, ")", kJiaoFen});
  const auto numeral_starts = quantity_followers().numeral_currency.starts(view, starts.numerals);
  for_each_quantity(view, anchored_quantities_regex(in_numerals_cell, in_numerals), &numeral_starts,
                    [&](const Match& m) {
                      Bounds b = char_bounds(view, m);
                      if (passes_numeral_test(view, b)) add(b, Kind::Money, out);
                    });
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

void detect_dates(const TextView& view, const QuantityStarts& starts, Candidates& out) {
  static RegexCell year_month_cell;
  quantities_regex(year_month_cell, R"((?:19|20)\d{2}\.(?:0[1-9]|1[0-2]))")
      .for_each(view.text, [&](const Match& m) {
        Bounds b = char_bounds(view, m);
        if (passes_year_month_test(view, b)) add(b, Kind::Date, out);
      });

  static RegexCell english_date_cell;
  static const std::string english_date =
      join({R"(\b(?:\d{1,2}(?:st|nd|rd|th)? )", kMonthNames, R"(,? (?:19|20)\d{2}|)", kMonthNames,
            R"( \d{1,2}(?:st|nd|rd|th)?,? (?:19|20)\d{2})\b)"});
  for_each_quantity(view, anchored_quantities_regex(english_date_cell, english_date),
                    &starts.english_dates,
                    [&](const Match& m) { add(char_bounds(view, m), Kind::Date, out); });

  static RegexCell chinese_date_cell;
  static const std::string chinese_date =
      join({R"((?:19|20)\d{2}\s*年\s*\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?)", kTimeSuffix});
  add_standard_matches(view, quantities_regex(chinese_date_cell, chinese_date), Kind::Date, out);

  static RegexCell numeric_date_cell;
  static const std::string numeric_date =
      join({R"((?:19|20)\d{2}[-/.]\d{1,2}[-/.]\d{1,2})", kTimeSuffix});
  add_standard_matches(view, quantities_regex(numeric_date_cell, numeric_date), Kind::Date, out);

  static RegexCell numeral_date_cell;
  add_standard_matches(view,
                       quantities_regex(numeral_date_cell,
                                        "[〇零一二三四五六七八九]{4}年[一二三四五六七八九十]{1,2}月"
                                        "(?:[一二三四五六七八九十]{1,3}[日号])?"),
                       Kind::Date, out);

  static RegexCell month_day_cell;
  static const std::string month_day = join({R"(\d{1,2}\s*月\s*\d{1,2}\s*[日号])", kTimeSuffix});
  const auto month_starts = quantity_followers().month.starts(view, starts.digits);
  add_standard_matches(view, anchored_quantities_regex(month_day_cell, month_day), Kind::Date, out,
                       &month_starts);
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
  std::size_t context_start = b.start >= 12 ? b.start - 12 : 0;
  bool verdict = contains_any_period_word(view.slice(context_start, b.start)) ? plausible : strict;
  return verdict && passes_standard_test(view, b);
}

void detect_numbers(const TextView& view, const QuantityStarts& starts, Candidates& out) {
  static RegexCell percentage_cell;
  static const std::string percentage =
      join({"[-+]?(?:", kLeadingAmountNum, R"()\s*(?:[%％‰]|个百分点|个基点|基点|BP|bp))"});
  const auto percent_starts = quantity_followers().percent.starts(view, starts.digits_and_signs);
  add_standard_matches(view, anchored_quantities_regex(percentage_cell, percentage), Kind::Number,
                       out, &percent_starts);

  static RegexCell fraction_cell;
  if (text_has_any(view.text, {"分之"}))
    add_standard_matches(
        view,
        quantities_regex(fraction_cell,
                         "(?:百分之|千分之|万分之)[零〇一二两三四五六七八九十百点]+"),
        Kind::Number, out);

  static RegexCell large_number_cell;
  static const std::string large_number = join(
      {"(?:", kLeadingAmountNum,
       R"()(?:多|余)?\s*(?:十万|百万|千万|万亿|万|亿)(?:[\p{Han}]{0,4}?(?:吨|千克|公斤|平方公里|平方米|立方米|千瓦时|千瓦|公里|人次|户|人|个|台|辆|件|套|元))?(?:/[日天月年])?)"});
  const auto large_starts = quantity_followers().magnitude.starts(view, starts.digits);
  add_standard_matches(view, anchored_quantities_regex(large_number_cell, large_number),
                       Kind::Number, out, &large_starts);

  static RegexCell measure_cell;
  static const std::string measure =
      join({"(?:", kLeadingAmountNum, R"()(?:多|余)?\s*(?:)", kMeasureUnits, ")"});
  const auto measure_starts = quantity_followers().measure_unit.starts(view, starts.digits);
  add_standard_matches(view, anchored_quantities_regex(measure_cell, measure), Kind::Number, out,
                       &measure_starts);

  static RegexCell count_cell;
  static const std::string count =
      join({R"((?<!\d)\d{2,}(?:\.\d+)?(?:多|余)?\s*(?:)", kCountWords, ")"});
  const auto count_starts = quantity_followers().count_word.starts(view, starts.digits);
  add_standard_matches(view, anchored_quantities_regex(count_cell, count), Kind::Number, out,
                       &count_starts);

  static RegexCell grouped_cell;
  const auto grouped_starts = quantity_followers().comma.starts(view, starts.digits);
  add_standard_matches(view,
                       anchored_quantities_regex(grouped_cell, R"(\d{1,3}(?:,\d{3})+(?:\.\d+)?)"),
                       Kind::Number, out, &grouped_starts);

  static RegexCell english_period_cell;
  add_standard_matches(
      view,
      anchored_quantities_regex(
          english_period_cell,
          R"(\b\d+ (?:calendar |working |business )?(?:days|months|years|weeks)\b)"),
      Kind::Number, out, &starts.boundary_digits);

  static RegexCell chinese_period_cell;
  static const std::string chinese_period = join(
      {R"((?:(?<!\d)\d+(?:\.\d+)?|)", leading_cn_num(),
       R"()\s*+(?:个)?\s*+(?:(?:工作日|自然日|日历天|日|天|个月|年|小时)(?:内|以内|之内)?|(?:周|星期)(?:内|以内|之内)))"});
  const auto period_starts = quantity_followers().period.starts(view, starts.digits_and_numerals);
  for_each_quantity(view, anchored_quantities_regex(chinese_period_cell, chinese_period),
                    &period_starts, [&](const Match& m) {
                      Bounds b = char_bounds(view, m);
                      if (b.end > b.start && passes_period_test(view, b)) add(b, Kind::Number, out);
                    });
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

}  // namespace

const QuantityFollowers& quantity_followers() {
  static const QuantityFollowers followers{
      .currency =
          NumberThen(U",，.-~～—至到", std::u32string(kCnUnitChars) + first_chars(kCurrencyWords)),
      .numeral_currency = NumberThen(kCnNumChars, first_chars(kCurrencyWords)),
      .month = NumberThen(U"", U"月"),
      .percent = NumberThen(U",，.+-", U"%％‰个基Bb"),
      .magnitude = NumberThen(U",，.多余", kCnUnitChars),
      .measure_unit = NumberThen(U",，.多余", first_chars(kMeasureUnits)),
      .count_word = NumberThen(U".多余", first_chars(kCountWords)),
      .comma = NumberThen(U"", U","),
      .period =
          NumberThen(std::u32string(U".") + std::u32string(kCnNumChars), U"个工自日天年小周星"),
  };
  return followers;
}

namespace {

// Every character of the plane with a quantity_start_class.
const StartSetId kQuantityStartChars = register_start_set(
    [] {
      std::u32string chars;
      for (char32_t c = 0; c < 0x10000; ++c)
        if (quantity_start_class(c) != 0) chars.push_back(c);
      return chars;
    },
    true);

}  // namespace

QuantityStarts quantity_starts(const TextView& view) {
  const StartLists lists(view);
  if (lists.beyond_plane() || !lists.dense_listed()) return QuantityStarts(view);
  return QuantityStarts(view, lists.of(kQuantityStartChars));
}

void detect_quantities(const TextView& view, Candidates& out) {
  const QuantityStarts starts = quantity_starts(view);
  detect_money(view, starts, out);
  detect_dates(view, starts, out);
  detect_numbers(view, starts, out);
  detect_table_amounts(view, out);
}

}  // namespace ostrel
