// Delimited tables (TAB, Markdown bars, CSV commas): a header row gives each
// column a kind, and the cells below it are checked against that kind.
#include "rules/table_columns.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "rules/blocks.h"
#include "rules/part_blocks.h"
#include "rules/rule_context.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return contains(text, w); });
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view w) { return contains(text, w); });
}

bool is_mask_char(char32_t c) {
  return c == U'*' || c == U'＊' || c == U'×';
}
bool is_middle_dot(char32_t c) {
  return c == U'·' || c == U'•';
}

std::u32string_view trim_chars(std::u32string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && is_white_space(s[a])) ++a;
  while (b > a && is_white_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::size_t leading_white_space(std::u32string_view s) {
  std::size_t a = 0;
  while (a < s.size() && is_white_space(s[a])) ++a;
  return a;
}

bool is_masked_name(std::u32string_view t) {
  if (t.size() < 2 || t.size() > 4 || !is_cjk(t[0])) return false;
  bool masked = false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (is_mask_char(t[i])) {
      masked = true;
    } else if (!is_cjk(t[i])) {
      return false;
    }
  }
  return masked;
}

bool is_english_name(std::u32string_view t) {
  if (std::count(t.begin(), t.end(), U' ') >= 3 || t.size() >= 31) return false;
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t space = t.find(U' ', start);
    if (space == std::u32string_view::npos) space = t.size();
    std::u32string_view piece = t.substr(start, space - start);
    if (piece.empty() || !is_ascii_upper(piece[0])) return false;
    for (char32_t c : piece.substr(1)) {
      if (!is_ascii_lower(c) && c != U'\'' && c != U'-') return false;
    }
    start = space + 1;
  }
  return true;
}

bool is_chinese_name(std::u32string_view t) {
  bool dotted = std::any_of(t.begin(), t.end(), is_middle_dot);
  bool sized = (t.size() >= 2 && t.size() <= 6) || (t.size() < 17 && dotted);
  if (!sized) return false;
  if (!std::all_of(t.begin(), t.end(), [](char32_t c) { return is_cjk(c) || is_middle_dot(c); })) {
    return false;
  }
  return !starts_with_person_stop_word(utf8_from_chars(t));
}

bool is_money_value(std::u32string_view t) {
  static constexpr std::u32string_view kAllowed = U"¥￥$.,，元- 退款赔付";
  static constexpr std::u32string_view kLeadingWords = U"¥￥$退款赔付";
  if (t.empty() || std::none_of(t.begin(), t.end(), is_ascii_digit)) return false;
  for (char32_t c : t) {
    if (!is_ascii_digit(c) && kAllowed.find(c) == std::u32string_view::npos) return false;
  }
  std::size_t i = 0;
  while (i < t.size() && kLeadingWords.find(t[i]) != std::u32string_view::npos) ++i;
  return std::any_of(t.begin() + i, t.end(), [](char32_t c) { return c >= U'1' && c <= U'9'; });
}

// Appends the span of one data cell when it passes the check of its
// column's kind. `cell_start` is the cell's character position in the text.
void check_cell(Kind kind, std::u32string_view cell, std::size_t cell_start, Candidates& out) {
  std::u32string_view t = trim_chars(cell);
  std::size_t start = cell_start + leading_white_space(cell);
  std::size_t end = start + t.size();
  std::size_t alnum = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), is_ascii_alnum));
  auto push = [&](Kind k, std::size_t s) { out.push_back({s, end, k, Source::Rule}); };
  switch (kind) {
    case Kind::Person:
      if (is_masked_name(t) || is_english_name(t) || is_chinese_name(t)) push(Kind::Person, start);
      return;
    case Kind::Phone:
      if (alnum >= 5) push(alnum == 11 && t[0] == U'1' ? Kind::Phone : Kind::Landline, start);
      return;
    case Kind::IdNumber:
    case Kind::BankCard:
    case Kind::OtherId:
    case Kind::SocialCard:
      if (alnum >= 5) push(kind, start);
      return;
    case Kind::Email:
      if (t.find(U'@') != std::u32string_view::npos) push(kind, start);
      return;
    case Kind::QQ:
      if (is_qq_number(t)) push(kind, start);
      return;
    case Kind::WeChat:
      // An account in another shape (often the owner's phone number) is
      // still an identifier of the column.
      if (is_wechat_account(t)) {
        push(kind, start);
      } else if (alnum >= 5) {
        push(Kind::OtherId, start);
      }
      return;
    case Kind::Address:
      if (t.size() >= 4) push(kind, start);
      return;
    case Kind::Ethnicity:
      if (t.size() >= 2 && t.size() <= 6 && t.back() == U'族') push(kind, start);
      return;
    case Kind::Money:
      if (is_money_value(t)) {
        auto first = std::find_if(t.begin(), t.end(), [](char32_t c) {
          return is_ascii_digit(c) || c == U'$' || c == U'¥' || c == U'￥';
        });
        push(kind, start + static_cast<std::size_t>(first - t.begin()));
      }
      return;
    default:
      return;
  }
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

Ranges split_bar_cells(std::u32string_view line) {
  Ranges cells;
  std::size_t i = leading_white_space(line);
  if (i < line.size() && line[i] == U'|') ++i;
  while (true) {
    std::size_t bar = line.find(U'|', i);
    std::size_t end = bar == std::u32string_view::npos ? line.size() : bar;
    if (!trim_chars(line.substr(i, end - i)).empty()) cells.emplace_back(i, end - i);
    if (bar == std::u32string_view::npos) break;
    i = bar + 1;
  }
  return cells;
}

Ranges split_comma_cells(std::u32string_view line) {
  Ranges cells;
  auto add = [&](std::size_t a, std::size_t b) {
    if (b - a >= 2 && line[a] == U'"' && line[b - 1] == U'"') {
      ++a;
      --b;
    }
    cells.emplace_back(a, b - a);
  };
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == U'"') {
      quoted = !quoted;
    } else if (line[i] == U',' && !quoted) {
      add(start, i);
      start = i + 1;
    }
  }
  add(start, line.size());
  return cells;
}

bool is_space_delimiter(char32_t c) {
  return c == U' ' || c == U'\u3000';
}

// Runs of spaces separate the cells; none is empty.
Ranges split_space_cells(std::u32string_view line) {
  Ranges cells;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space_delimiter(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space_delimiter(line[i])) ++i;
    if (i > start) cells.emplace_back(start, i - start);
  }
  return cells;
}

Ranges split_tab_cells(std::u32string_view line) {
  Ranges cells;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == U'\t') {
      cells.emplace_back(start, i - start);
      start = i + 1;
    }
  }
  return cells;
}

// What choose_delimiter looks at in a line: it asks only whether the bars
// and the commas reach one and three, so a count may stop at three.
struct LineMarks {
  bool tab = false;
  bool wide_comma = false;
  std::size_t bars = 0;
  std::size_t commas = 0;
  bool spaces = false;
  // Names a QQ or WeChat column: only such a header opens a table whose
  // columns are lined up by spaces (a contact list pasted as text).
  bool messenger = false;
};

bool has_messenger_word(std::string_view line) {
  for (std::string_view w : {"QQ", "qq", "微信", "WeChat", "Wechat", "wechat", "扣扣"})
    if (line.find(w) != std::string_view::npos) return true;
  return false;
}

char32_t choose_delimiter(std::u32string_view line, const LineMarks& marks, bool table_open,
                          char32_t table_delimiter) {
  if (table_open) {
    const bool present = table_delimiter == U'\t'  ? marks.tab
                         : table_delimiter == U'|' ? marks.bars > 0
                         : table_delimiter == U',' ? marks.commas > 0
                         : table_delimiter == U' '
                             ? marks.spaces
                             : line.find(table_delimiter) != std::u32string_view::npos;
    return present ? table_delimiter : 0;
  }
  if (marks.tab) return U'\t';
  std::size_t lead = leading_white_space(line);
  if (lead < line.size() && line[lead] == U'|' && marks.bars >= 3) return U'|';
  if (marks.commas >= 3 && !marks.wide_comma) return U',';
  if (marks.messenger && marks.spaces) return U' ';
  return 0;
}

bool is_separator_row(std::u32string_view line) {
  return std::all_of(line.begin(), line.end(), [](char32_t c) {
    return c == U'|' || c == U'-' || c == U':' || c == U' ' || c == U'\t';
  });
}

bool is_numeric_cell(std::u32string_view cell) {
  std::u32string_view t = trim_chars(cell);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char32_t c) {
    return is_ascii_digit(c) || c == U'.' || c == U'-' || c == U',' || c == U'，';
  });
}

struct TableState {
  std::vector<uint8_t> header_kinds;  // empty while no table is open
  char32_t delimiter = U'\t';
  bool just_taken = false;

  bool open() const { return !header_kinds.empty(); }
};

// With no table open, a row becomes the header when it is not numeric, has
// a cell that names a kind and no cell over 20 characters; a comma row
// needs two such cells.
void read_header_candidate(std::u32string_view line, const Ranges& cells, char32_t delimiter,
                           TableState& state) {
  for (const auto& [start, length] : cells) {
    if (length > 20 || is_numeric_cell(line.substr(start, length))) return;
  }
  std::vector<std::string> texts = collect_range_texts(line, cells);
  std::vector<uint8_t> kinds;
  kinds.reserve(texts.size());
  for (const std::string& text : texts) kinds.push_back(classify_column_header(text));
  std::size_t typed = static_cast<std::size_t>(
      std::count_if(kinds.begin(), kinds.end(), [](uint8_t k) { return k != kNoKind; }));
  if (typed == 0 || (delimiter == U',' && typed < 2)) return;
  if (delimiter == U' ' && std::none_of(kinds.begin(), kinds.end(), [](uint8_t k) {
        return k == static_cast<uint8_t>(Kind::QQ) || k == static_cast<uint8_t>(Kind::WeChat);
      })) {
    return;
  }
  state.header_kinds = std::move(kinds);
  state.delimiter = delimiter;
  state.just_taken = true;
}

void read_table_line(std::u32string_view line, const LineMarks& marks, std::size_t line_start,
                     TableState& state, Candidates& out) {
  char32_t delimiter = choose_delimiter(line, marks, state.open(), state.delimiter);
  Ranges cells;
  if (delimiter == U'|') cells = split_bar_cells(line);
  if (delimiter == U',') cells = split_comma_cells(line);
  if (delimiter == U'\t') cells = split_tab_cells(line);
  if (delimiter == U' ') cells = split_space_cells(line);
  if (cells.size() < 2) {
    // A short line right after the header (a count such as 共3人) keeps the
    // table open; any other line that is not a row closes it.
    if (state.open() && !(state.just_taken && line.size() < 13)) state.header_kinds.clear();
    state.just_taken = false;
    return;
  }
  if (delimiter == U'|' && is_separator_row(line)) return;

  if (!state.open()) {
    read_header_candidate(line, cells, delimiter, state);
    return;
  }
  // Columns lined up by spaces are known only in rows of as many cells as
  // the header (a value with a space in it would shift the rest).
  if (delimiter == U' ' && cells.size() != state.header_kinds.size()) {
    state.just_taken = false;
    return;
  }
  // Inside an open table every row is data, header-like rows included.
  for (std::size_t i = 0; i < cells.size() && i < state.header_kinds.size(); ++i) {
    if (state.header_kinds[i] == kNoKind) continue;
    const auto& [start, length] = cells[i];
    check_cell(static_cast<Kind>(state.header_kinds[i]), line.substr(start, length),
               line_start + start, out);
  }
  state.just_taken = false;
}

}  // namespace

// 5 to 11 digits, the first not 0.
bool is_qq_number(std::u32string_view t) {
  return t.size() >= 5 && t.size() <= 11 && t[0] != U'0' &&
         std::all_of(t.begin(), t.end(), is_ascii_digit);
}

// An account of 6 to 20 characters that begins with a letter, or an id
// given by the service itself (wxid_ and its letters and digits).
bool is_wechat_account(std::u32string_view t) {
  auto account_char = [](char32_t c) { return is_ascii_alnum(c) || c == U'_' || c == U'-'; };
  if (t.starts_with(U"wxid_"))
    return t.size() >= 8 && t.size() <= 40 && std::all_of(t.begin(), t.end(), account_char);
  return t.size() >= 6 && t.size() <= 20 && is_ascii_alpha(t[0]) &&
         std::all_of(t.begin(), t.end(), account_char);
}

uint8_t classify_messenger_header(std::string_view t) {
  auto kind = [](Kind k) { return static_cast<uint8_t>(k); };
  if (t == "QQ" || t == "qq" || t == "Qq" ||
      contains_any(t, {"QQ号", "QQ账号", "QQ帐号", "qq号", "QQ群", "扣扣"})) {
    return kind(Kind::QQ);
  }
  // Plain 微信 only as the whole header: 微信支付金额 is an amount.
  if (t == "微信" || t == "WeChat" || t == "Wechat" || t == "wechat" || t == "WECHAT" ||
      contains_any(t, {"微信号", "微信账号", "微信帐号", "微信ID", "微信id", "WeChat ID"})) {
    return kind(Kind::WeChat);
  }
  return kNoKind;
}

uint8_t classify_column_header(std::string_view cell) {
  std::string_view t = trim_whitespace(cell);
  if (t.empty() || count_chars(t) > 20) return kNoKind;
  auto kind = [](Kind k) { return static_cast<uint8_t>(k); };
  if (contains_any(t, {"身份证", "证件号", "身份号码"})) return kind(Kind::IdNumber);
  if (contains_any(t, {"社保", "医保卡", "医保号", "社会保障号"}) &&
      !contains_any(t, {"部分", "基数", "单位", "个人)", "个人）", "缴", "金额", "费"})) {
    return kind(Kind::SocialCard);
  }
  if (contains_any(t, {"公积金账号", "公积金个人账号", "公积金账户"})) return kind(Kind::OtherId);
  // Before the account words: 微信账号 and QQ账号 name the account, not a
  // bank card.
  if (uint8_t k = classify_messenger_header(t); k != kNoKind) return k;
  if (contains_any(t, {"银行卡", "账号", "卡号", "帐号", "账户"}) &&
      !contains_any(t, {"会员卡", "会员号"})) {
    return kind(Kind::BankCard);
  }
  if (contains_any(t, {"手机", "电话", "联系方式", "联系电话"})) return kind(Kind::Phone);
  if (contains_any(t, {"邮箱", "Email", "email", "E-mail"})) return kind(Kind::Email);
  if (contains_any(t, {"地址", "住址", "住所", "家庭住址"})) return kind(Kind::Address);
  if (contains_any(t, {"学号",     "工号",   "考号",     "考生号", "学籍号",   "准考证",
                       "证书编号", "车牌",   "订单号",   "运单号", "快递单号", "物流单号",
                       "会员卡号", "会员号", "微信号",   "病历号", "住院号",   "门诊号",
                       "病案号",   "保单号", "合同编号", "工单号", "售后单号"})) {
    return kind(Kind::OtherId);
  }
  if (t == "民族") return kind(Kind::Ethnicity);
  // A pivot table's sum or mean column adds up whatever its rows measure
  // (body mass, hours) as often as money.
  if (t == "Grand Total" || t == "GRAND TOTAL" || t == "Grand total") return kNoKind;
  if (contains_any(t, MONEY_COLUMN_WORDS) &&
      !contains_any(t, {"日期", "时间", "比例", "%", "人数", "数量", "说明", "备注", "方式", "类型",
                        "原因"})) {
    return kind(Kind::Money);
  }
  if (contains_any(t, PERSON_ROLE_WORDS) &&
      !contains_any(t, {"单位", "公司", "名称", "昵称", "部门"})) {
    return kind(Kind::Person);
  }
  return kNoKind;
}

bool is_person_column_header(std::string_view cell) {
  return count_chars(cell) <= 10 && contains_any(cell, PERSON_ROLE_WORDS) &&
         !contains_any(cell, {"身份证", "电话"});
}

std::vector<bool> is_amount_header(const std::vector<std::string_view>& cells) {
  std::vector<bool> flags;
  flags.reserve(cells.size());
  for (std::string_view cell : cells) {
    flags.push_back(count_chars(cell) <= 16 && contains_any(cell, AMOUNT_HEADER_WORDS));
  }
  return flags;
}

std::vector<bool> is_amount_header(const std::vector<std::string>& cells) {
  return is_amount_header(std::vector<std::string_view>(cells.begin(), cells.end()));
}

std::vector<std::string> collect_range_texts(std::u32string_view chars, const Ranges& ranges) {
  std::vector<std::string> texts;
  texts.reserve(ranges.size());
  for (const auto& [start, length] : ranges)
    texts.push_back(utf8_from_chars(chars.substr(start, length)));
  return texts;
}

void detect_table_columns_by_chars(const TextView& view, Candidates& out) {
  std::u32string_view chars = view.chars;
  const std::size_t n = chars.size();
  TableState state;
  std::size_t line_start = 0;
  while (line_start <= n) {
    LineMarks marks;
    std::size_t line_end = line_start;
    for (; line_end < n; ++line_end) {
      const char32_t c = chars[line_end];
      if (c == U'\n') break;
      marks.tab |= c == U'\t';
      marks.wide_comma |= c == U'，';
      marks.bars += c == U'|';
      marks.commas += c == U',';
      marks.spaces |= is_space_delimiter(c);
    }
    marks.messenger =
        has_messenger_word(utf8_from_chars(chars.substr(line_start, line_end - line_start)));
    std::size_t content_end = line_end;
    if (content_end > line_start && chars[content_end - 1] == U'\r') --content_end;
    read_table_line(chars.substr(line_start, content_end - line_start), marks, line_start, state,
                    out);
    line_start = line_end + 1;
  }
}

namespace {

// How often `c` stands in the `length` bytes at `p`, counted up to three.
std::size_t count_up_to_three(const unsigned char* p, std::size_t length, unsigned char c) {
  std::size_t count = 0;
  const unsigned char* const end = p + length;
  while (count < 3 && p < end) {
    const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
    if (at == nullptr) break;
    ++count;
    p = static_cast<const unsigned char*>(at) + 1;
  }
  return count;
}

}  // namespace

namespace {

// The lines are read part by part: a part reads the lines that begin in
// its bytes (the last part also the empty line after a final line feed),
// each whole, and the table state goes on to the next part.
class TableColumnBlock : public PartBlock {
 public:
  void run(const TextView& view, const StartIndex& /*starts*/, TextPart part,
           Candidates& out) override {
    // The lines are walked by their bytes: every mark the delimiter choice
    // counts is ASCII but the full-width comma, and most lines choose no
    // delimiter outside a table, so that their characters are never read.
    const std::string_view text = view.text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::size_t last = part.to == view.size() ? n : view.byte_at_char(part.to) - 1;
    while (line_start_ <= last) {
      const void* lf =
          line_start_ < n ? std::memchr(bytes + line_start_, '\n', n - line_start_) : nullptr;
      const std::size_t line_end =
          lf == nullptr ? n
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes);
      // Only whether the counts reach one and three matters to the choice.
      const unsigned char* line = bytes + line_start_;
      const std::size_t length = line_end - line_start_;
      LineMarks marks;
      marks.tab = std::memchr(line, '\t', length) != nullptr;
      marks.bars = count_up_to_three(line, length, '|');
      marks.commas = count_up_to_three(line, length, ',');
      // U+FF0C, the full-width comma, counts only against three commas.
      marks.wide_comma = marks.commas >= 3 &&
                         std::string_view(reinterpret_cast<const char*>(line), length).find("，") !=
                             std::string_view::npos;
      // Spaces matter only to a table lined up by spaces, which only a
      // line naming a QQ or WeChat column opens.
      const std::string_view line_text(reinterpret_cast<const char*>(line), length);
      auto has_spaces = [&] {
        return std::memchr(line, ' ', length) != nullptr ||
               line_text.find("\u3000") != std::string_view::npos;
      };
      const bool other_delimiter =
          marks.tab || marks.bars >= 3 || (marks.commas >= 3 && !marks.wide_comma);
      if (state_.open()) {
        if (state_.delimiter == U' ') marks.spaces = has_spaces();
      } else if (!other_delimiter) {
        marks.messenger = (marks.spaces = has_spaces()) && has_messenger_word(line_text);
      }
      if (!state_.open() && !other_delimiter && !marks.messenger) {
        // No delimiter can be chosen: the line is no row and opens nothing.
        state_.just_taken = false;
      } else {
        // A CR of a CR LF line end belongs to no cell.
        std::size_t content_end = line_end;
        if (content_end > line_start_ && bytes[content_end - 1] == '\r') --content_end;
        const std::size_t start = view.char_at_byte(line_start_);
        const std::size_t end = view.char_at_byte(content_end);
        read_table_line(std::u32string_view(view.chars).substr(start, end - start), marks, start,
                        state_, out);
      }
      line_start_ = line_end + 1;
    }
  }

 private:
  TableState state_;
  std::size_t line_start_ = 0;  // byte where the next line begins
};

}  // namespace

void detect_table_columns(const TextView& view, const StartIndex& starts, Candidates& out) {
  TableColumnBlock block;
  run_as_one_part(block, view, starts, out);
}

std::unique_ptr<PartBlock> table_column_part_block() {
  return std::make_unique<TableColumnBlock>();
}

}  // namespace ostrel
