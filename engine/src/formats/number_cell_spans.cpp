#include "formats/number_cell_spans.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "formats/xlsx_reader.h"
#include "rules/table_columns.h"
#include "text/offset_index.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

struct GridCell {
  std::size_t part = 0;
  std::size_t column = 0;
  std::size_t row = 0;
  std::size_t start = 0;  // characters of the text
  std::size_t end = 0;
  std::string_view text;
  std::optional<double> number;  // number cells only: the value shown
};

std::optional<double> parse_number(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size() || t.empty()) return std::nullopt;
  return value;
}

bool holds_digit(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19)) return true;
  }
  return false;
}

bool number_kind(Kind kind) {
  switch (kind) {
    case Kind::Money:
    case Kind::Phone:
    case Kind::Landline:
    case Kind::IdNumber:
    case Kind::BankCard:
    case Kind::SocialCard:
    case Kind::OtherId:
    case Kind::QQ:
      return true;
    default:
      return false;
  }
}

// Words of a sum or a mean, which head measurements (Grand Total, Average
// of body mass) as often as money.
constexpr std::string_view kTotalWords[] = {"Grand Total", "Total", "total", "TOTAL", "Sum",
                                            "Average",     "合计",  "小计",  "总计",  "平均"};

// Signs and names of currencies: beside a total they say it is money.
constexpr std::string_view kCurrencyWords[] = {"元",  "¥",   "￥",  "$",      "€",    "£",
                                               "RMB", "CNY", "USD", "人民币", "美元", "欧元"};

// Whether a header or label that names money does so by more than a total
// or a mean alone: another money word, or a currency with it.
bool speaks_of_money(std::string_view header) {
  std::string rest(header);
  for (std::string_view word : kTotalWords) {
    for (std::size_t at = rest.find(word); at != std::string::npos; at = rest.find(word, at))
      rest.erase(at, word.size());
  }
  if (rest.size() == header.size()) return true;
  for (std::string_view word : kCurrencyWords) {
    if (rest.find(word) != std::string::npos) return true;
  }
  if (classify_column_header(rest) == static_cast<uint8_t>(Kind::Money)) return true;
  for (std::string_view word : AMOUNT_HEADER_WORDS) {
    if (rest.find(word) != std::string::npos) return true;
  }
  return false;
}

// The kind a header or label names for the numbers under or beside it.
std::optional<Kind> named_kind(std::string_view text) {
  std::string_view t = trim_whitespace(text);
  while (t.ends_with(":")) t = trim_whitespace(t.substr(0, t.size() - 1));
  while (t.ends_with("：")) t = trim_whitespace(t.substr(0, t.size() - 3));
  if (t.empty() || holds_digit(t) || count_chars(t) > 20) return std::nullopt;
  const uint8_t k = classify_column_header(t);
  if (k != kNoKind && number_kind(static_cast<Kind>(k))) {
    if (static_cast<Kind>(k) == Kind::Money && !speaks_of_money(t)) return std::nullopt;
    return static_cast<Kind>(k);
  }
  if (k == kNoKind) {
    for (std::string_view word : AMOUNT_HEADER_WORDS) {
      if (t.find(word) != std::string_view::npos)
        return speaks_of_money(t) ? std::optional<Kind>(Kind::Money) : std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether a header-like text: it replaces the column's header whatever it
// names.
bool is_header_like(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  return !t.empty() && !holds_digit(t) && count_chars(t) <= 20;
}

// The amounts written in a span's text: digits with "," between groups
// and an optional fraction, full-width forms read as ASCII. Only those
// that tell a value apart (three whole digits, or a fraction).
void collect_amounts(std::string_view text, std::set<double>& out) {
  std::string digits;
  bool fraction = false;
  auto flush = [&] {
    if (!digits.empty()) {
      const std::size_t dot = digits.find('.');
      const std::size_t whole = dot == std::string::npos ? digits.size() : dot;
      if (fraction || whole >= 3) {
        if (auto v = parse_number(digits)) out.insert(*v);
      }
    }
    digits.clear();
    fraction = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = decode_utf8(text, i);
    if (c >= 0xFF10 && c <= 0xFF19) c = c - 0xFF10 + '0';
    if (c == 0xFF0E) c = '.';
    if (c == 0xFF0C) c = ',';
    if (c >= '0' && c <= '9') {
      digits += static_cast<char>(c);
    } else if (c == ',' && !digits.empty() && !fraction) {
      continue;
    } else if (c == '.' && !digits.empty() && !fraction) {
      digits += '.';
      fraction = true;
    } else {
      flush();
    }
  }
  flush();
}

// Whether any span overlaps [start, end): spans sorted by start, with the
// largest end up to each.
bool touched(const std::vector<Span>& sorted, const std::vector<std::size_t>& max_end,
             std::size_t start, std::size_t end) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), end,
                                   [](const Span& s, std::size_t pos) { return s.start < pos; });
  if (it == sorted.begin()) return false;
  return max_end[static_cast<std::size_t>(it - sorted.begin()) - 1] > start;
}

}  // namespace

void add_number_cell_spans(const Document& doc, std::vector<Span>& spans,
                           const std::vector<Kind>& disabled) {
  if (doc.kind != FileKind::Excel || doc.package().anchors.empty() || !is_valid_utf8(doc.text))
    return;
  const OffsetIndex offsets(doc.text);
  std::vector<GridCell> cells;
  bool any_number = false;
  for (const TextAnchor& anchor : doc.package().anchors) {
    if (!is_cell_anchor(anchor.tag) || anchor.char_end() > offsets.char_count()) continue;
    const CellAttributes attrs = anchor_cell_attributes(doc, anchor);
    if (!attrs.r) continue;
    const auto column = reference_column(*attrs.r);
    const auto row = reference_row(*attrs.r);
    if (!column || !row) continue;
    GridCell cell{anchor.part,
                  *column,
                  *row,
                  anchor.char_start,
                  anchor.char_end(),
                  offsets.slice(doc.text, anchor.char_start, anchor.char_end()),
                  std::nullopt};
    if (number_cell_value(doc, anchor)) {
      cell.number = parse_number(cell.text);
      any_number |= cell.number.has_value();
    }
    cells.push_back(cell);
  }
  if (!any_number) return;
  const auto allowed = [&](Kind kind) {
    return std::find(disabled.begin(), disabled.end(), kind) == disabled.end();
  };

  std::vector<Span> sorted = spans;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<std::size_t> max_end(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    max_end[i] = std::max(i == 0 ? std::size_t{0} : max_end[i - 1], sorted[i].end);
  }
  std::set<double> amounts;
  for (const Span& span : spans) {
    if (span.kind != Kind::Money || span.end > offsets.char_count() || span.end < span.start) {
      continue;
    }
    collect_amounts(offsets.slice(doc.text, span.start, span.end), amounts);
  }

  // Kinds by header: down each column, the last header-like text above.
  std::vector<std::optional<Kind>> by_place(cells.size());
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const GridCell& x = cells[a];
    const GridCell& y = cells[b];
    return std::tie(x.part, x.column, x.row) < std::tie(y.part, y.column, y.row);
  });
  std::optional<Kind> header;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const GridCell& cell = cells[order[k]];
    if (k == 0 || cell.part != cells[order[k - 1]].part ||
        cell.column != cells[order[k - 1]].column) {
      header.reset();
    }
    if (!cell.number) {
      if (is_header_like(cell.text)) header = named_kind(cell.text);
      continue;
    }
    by_place[order[k]] = header;
  }
  // Else by label: the text just left of the number in its row.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const GridCell& x = cells[a];
    const GridCell& y = cells[b];
    return std::tie(x.part, x.row, x.column) < std::tie(y.part, y.row, y.column);
  });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const GridCell& cell = cells[order[k]];
    const GridCell& left = cells[order[k - 1]];
    if (!cell.number || by_place[order[k]] || left.part != cell.part || left.row != cell.row ||
        left.number) {
      continue;
    }
    by_place[order[k]] = named_kind(left.text);
  }

  // First the cells their header or label names, whose values then count
  // as masked amounts too (a formula's copy under another header); then
  // the cells equal to an amount.
  std::vector<Span> added;
  std::vector<bool> taken(cells.size(), false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const GridCell& cell = cells[i];
    if (!cell.number || !by_place[i] || !allowed(*by_place[i]) ||
        touched(sorted, max_end, cell.start, cell.end)) {
      continue;
    }
    added.push_back({cell.start, cell.end, *by_place[i], Source::Rule});
    taken[i] = true;
    if (*by_place[i] == Kind::Money) collect_amounts(cell.text, amounts);
  }
  for (std::size_t i = 0; i < cells.size() && allowed(Kind::Money); ++i) {
    const GridCell& cell = cells[i];
    if (!cell.number || taken[i] || !amounts.contains(*cell.number) ||
        touched(sorted, max_end, cell.start, cell.end)) {
      continue;
    }
    added.push_back({cell.start, cell.end, Kind::Money, Source::Rule});
  }
  if (added.empty()) return;
  spans.insert(spans.end(), added.begin(), added.end());
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace ostrel
