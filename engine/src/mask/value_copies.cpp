#include "mask/value_copies.h"

#include <algorithm>
#include <unordered_map>

#include "text/unicode.h"

namespace ostrel {
namespace {

// A name written in Latin letters may have its words parted by more than
// one blank kind; beyond three gaps the variants are too many to list, and
// names that long are rare.
constexpr std::size_t kMostGaps = 3;
constexpr std::string_view kGapVariants[] = {" ", "\t", "\n"};

std::size_t head_pair(char a, char b) {
  return static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8 |
         static_cast<unsigned char>(b);
}

bool is_ascii_alnum_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Latin words parted by single spaces (Tom Prince, H. A. Atwater): the
// variants with a tab or a line break in each gap, the value itself not
// among them.
std::vector<std::string> gap_variants(std::string_view value) {
  std::vector<std::size_t> gaps;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ') {
      if (i == 0 || i + 1 == value.size() || value[i - 1] == ' ') return {};
      gaps.push_back(i);
    } else if (!is_ascii_alnum_byte(c) && c != '.' && c != '-' && c != '\'' &&
               static_cast<unsigned char>(c) < 0x80) {
      return {};
    }
  }
  if (gaps.empty() || gaps.size() > kMostGaps) return {};
  std::vector<std::string> out;
  std::size_t combinations = 1;
  for (std::size_t k = 0; k < gaps.size(); ++k) combinations *= std::size(kGapVariants);
  for (std::size_t n = 1; n < combinations; ++n) {
    std::string v;
    std::size_t from = 0;
    std::size_t digits = n;
    for (std::size_t gap : gaps) {
      v.append(value.substr(from, gap - from));
      v.append(kGapVariants[digits % std::size(kGapVariants)]);
      digits /= std::size(kGapVariants);
      from = gap + 1;
    }
    v.append(value.substr(from));
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

MaskedValues::MaskedValues(const std::vector<std::string_view>& values,
                           const std::vector<Kind>& kinds, bool every_kind) {
  std::unordered_map<std::string_view, bool> seen;
  for (std::size_t i = 0; i < values.size() && i < kinds.size(); ++i) {
    const std::string_view v = values[i];
    if (count_chars(v) < 2 || !(every_kind || kind_row(kinds[i]).repeatable)) continue;
    if (!seen.emplace(v, true).second) continue;
    patterns_.emplace_back(v);
    kinds_.push_back(kinds[i]);
    for (std::string& variant : gap_variants(v)) {
      patterns_.push_back(std::move(variant));
      kinds_.push_back(kinds[i]);
    }
  }
  if (patterns_.empty()) return;
  matcher_ = MultiMatcher(patterns_);
  heads_.assign(1024, 0);
  for (const std::string& p : patterns_) {
    firsts_[static_cast<unsigned char>(p[0])] = true;
    const std::size_t pair = head_pair(p[0], p[1]);
    heads_[pair >> 6] |= uint64_t{1} << (pair & 63);
  }
}

std::vector<ValueCopy> MaskedValues::copies_in(std::string_view text,
                                               const std::vector<ByteRange>& taken, bool over_taken,
                                               std::size_t near) const {
  std::vector<ValueCopy> out;
  if (patterns_.empty()) return out;
  std::size_t next_taken = 0;
  LiteralMatch m;
  for (std::size_t i = 0; i < text.size();) {
    while (next_taken < taken.size() && taken[next_taken].end <= i) ++next_taken;
    if (next_taken < taken.size() && taken[next_taken].start <= i) {
      i = taken[next_taken].end;
      continue;
    }
    // The plain piece [i, piece_end) before the next range; only its edges
    // when `near` says so.
    const std::size_t piece_start = next_taken > 0 ? taken[next_taken - 1].end : 0;
    const std::size_t piece_end = next_taken < taken.size() ? taken[next_taken].start : text.size();
    if (near != kEverywhere && i >= piece_start + near && i + near < piece_end) {
      i = piece_end - near;
      continue;
    }
    const std::size_t stop = near != kEverywhere && i < piece_start + near
                                 ? std::min(piece_end, piece_start + near)
                                 : piece_end;
    // Most bytes begin no value.
    while (i < stop && !firsts_[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= stop) continue;
    // Only where a character starts and two bytes begin a value.
    const bool char_start = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    const std::size_t pair = i + 1 < text.size() ? head_pair(text[i], text[i + 1]) : 0;
    if (!char_start || i + 1 >= text.size() || !(heads_[pair >> 6] >> (pair & 63) & 1) ||
        !matcher_.longest_at(text, i, m)) {
      ++i;
      continue;
    }
    const bool cut_before =
        is_ascii_alnum_byte(text[i]) && i > 0 && is_ascii_alnum_byte(text[i - 1]);
    const bool cut_after = is_ascii_alnum_byte(text[m.end - 1]) && m.end < text.size() &&
                           is_ascii_alnum_byte(text[m.end]);
    // The ranges the copy reaches into must lie inside it whole.
    std::size_t after = next_taken;
    bool cuts_taken = false;
    while (after < taken.size() && taken[after].start < m.end) {
      cuts_taken = cuts_taken || !over_taken || taken[after].end > m.end;
      ++after;
    }
    if (cut_before || cut_after || cuts_taken) {
      ++i;
      continue;
    }
    out.push_back({{i, m.end}, kinds_[m.pattern]});
    i = m.end;
    next_taken = after;
  }
  return out;
}

void add_copies_of_values(std::vector<Span>& spans, const TextView& view) {
  std::vector<std::string_view> texts;
  std::vector<Kind> kinds;
  std::vector<ByteRange> taken;
  for (const Span& s : spans) {
    if (s.start >= s.end || s.end > view.size()) return;
    if (!taken.empty() && view.byte_at_char(s.start) < taken.back().end) return;
    taken.push_back({view.byte_at_char(s.start), view.byte_at_char(s.end)});
    // Names only: the repeated values of the pass find the other kinds, and
    // a name is what stands beside anything (Knuth卓越, Daly_2007).
    if (s.kind != Kind::Person) continue;
    texts.push_back(view.slice(s.start, s.end));
    kinds.push_back(s.kind);
  }
  if (texts.empty()) return;
  const MaskedValues values(texts, kinds);
  std::vector<ValueCopy> copies = values.copies_in(view.text, taken, true);
  // 张伟路 and 鸿运路 are roads, not the person or the company.
  std::erase_if(copies, [&](const ValueCopy& c) {
    const std::size_t end = view.char_at_byte(c.bytes.end);
    return end > 0 && is_cjk(view.at(end - 1)) &&
           std::u32string_view(U"路街巷弄道").find(view.at(end)) != std::u32string_view::npos;
  });
  if (copies.empty()) return;
  // A finding inside a copy goes: the copy masks it with the rest.
  std::size_t c = 0;
  std::size_t k = 0;
  std::erase_if(spans, [&](const Span&) {
    const ByteRange r = taken[k++];
    while (c < copies.size() && copies[c].bytes.end <= r.start) ++c;
    return c < copies.size() && copies[c].bytes.start <= r.start && r.end <= copies[c].bytes.end;
  });
  for (const ValueCopy& copy : copies) {
    spans.push_back({view.char_at_byte(copy.bytes.start), view.char_at_byte(copy.bytes.end),
                     copy.kind, Source::Dict});
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace ostrel
