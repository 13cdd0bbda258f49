#include "mask/mapping.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "mask/value_copies.h"
#include "pattern/multi_matcher.h"
#include "pattern/regex.h"
#include "text/char_walker.h"
#include "text/text_helpers.h"
#include "text/unicode.h"
#include "text/width_fold.h"

namespace ostrel {

namespace {

constexpr std::string_view kCompoundSurnames[] = {
    "欧阳", "司马", "上官", "诸葛", "东方", "皇甫", "尉迟", "公孙", "慕容",
    "长孙", "宇文", "司徒", "夏侯", "令狐", "端木", "独孤", "南宫",
};

// Tried in order; the first one the name ends with wins.
constexpr std::string_view kOrgSuffixes[] = {
    "股份有限公司", "有限责任公司", "有限公司", "分公司",   "公司",       "集团",         "银行",
    "支行",         "分行",         "医院",     "卫生院",   "诊所",       "大学",         "学院",
    "中学",         "小学",         "幼儿园",   "学校",     "律师事务所", "会计师事务所", "事务所",
    "研究院",       "研究所",       "委员会",   "人民法院", "人民检察院", "法院",         "检察院",
    "公安局",       "派出所",       "局",       "厅",       "办",         "中心",         "协会",
    "基金会",       "合作社",       "工作室",   "店",
};

constexpr std::u32string_view kUniquenessSuffixes = U"乙丙丁戊己庚辛壬癸";
constexpr std::u32string_view kRegionChars = U"省市区县州盟旗";

std::string stars(std::size_t n) {
  return std::string(n, '*');
}

std::string keep_ends(std::u32string_view chars, std::size_t a, std::size_t b) {
  std::size_t n = chars.size();
  if (n <= a + b) return stars(std::max<std::size_t>(n, 2));
  std::string out = utf8_from_chars(chars.substr(0, a));
  out += stars(std::min<std::size_t>(n - a - b, 8));
  out += utf8_from_chars(chars.substr(n - b));
  return out;
}

std::string person_mask(std::string_view text, std::u32string_view chars) {
  if (chars.empty()) return "某";
  bool all_han = std::all_of(chars.begin(), chars.end(),
                             [](char32_t c) { return is_cjk_narrow(c) || c == U'\u00B7'; });
  std::size_t surname_len = 1;
  if (all_han && text.size() >= 6) {
    for (std::string_view s : kCompoundSurnames) {
      if (text.starts_with(s)) {
        surname_len = 2;
        break;
      }
    }
  }
  return utf8_from_chars(chars.substr(0, std::min(surname_len, chars.size()))) + "某";
}

std::string email_mask(std::string_view text, std::u32string_view chars) {
  std::size_t at = text.find('@');
  if (at == std::string_view::npos) return keep_ends(chars, 1, 0);
  return first_char_string(chars) + "***" + std::string(text.substr(at));
}

std::string address_mask(std::u32string_view chars) {
  std::size_t limit = std::min<std::size_t>(chars.size(), 14);
  std::size_t found = kNoPos;
  for (std::size_t i = 0; i < limit; ++i) {
    if (kRegionChars.find(chars[i]) != std::u32string_view::npos) found = i;
  }
  if (found == kNoPos || found + 1 >= chars.size()) return "***";
  return utf8_from_chars(chars.substr(0, found + 1)) + "***";
}

std::string org_mask(std::string_view text) {
  for (std::string_view s : kOrgSuffixes) {
    if (text.ends_with(s)) return "某" + std::string(s);
  }
  return "某单位";
}

// The characters a decoding of `text` gives, without keeping them, counted
// up to `limit`.
std::size_t decoded_count(std::string_view text, std::size_t limit) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < limit; ++n) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else {
      decode_utf8(text, i);
    }
  }
  return n;
}

std::string base_partial_mask(Kind kind, std::string_view text) {
  const KindRow& row = kind_row(kind);
  switch (row.partial) {
    case PartialMask::Org:
      return org_mask(text);
    case PartialMask::Stars:
      return stars(std::max<std::size_t>(decoded_count(text, 6), 2));
    default:
      break;
  }
  std::u32string chars = chars_from_utf8(text);
  switch (row.partial) {
    case PartialMask::Person:
      return person_mask(text, chars);
    case PartialMask::KeepEnds:
      return keep_ends(chars, row.keep_head, row.keep_tail);
    case PartialMask::Email:
      return email_mask(text, chars);
    case PartialMask::Address:
      return address_mask(chars);
    default:
      if (chars.size() <= 7) return stars(std::max<std::size_t>(chars.size(), 2));
      return keep_ends(chars, 2, 2);
  }
}

// Variant `w` of a partial mask: the base itself, then the base with 乙,
// 丙, … (then 11, 12, …) appended.
std::string partial_variant(bool person, std::string_view base, std::size_t w) {
  if (w == 0) return std::string(base);
  const std::size_t i = w - 1;
  std::string out;
  out.reserve(base.size() + 26);
  out.append(base);
  if (!person) out.append("（");
  if (i < kUniquenessSuffixes.size()) {
    append_utf8(out, kUniquenessSuffixes[i]);
  } else {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i + 2);
    out.append(digits, end);
  }
  if (!person) out.append("）");
  return out;
}

// The `partial_holders` key of a text in a series.
std::string holder_key(uint32_t series, std::string_view text) {
  std::string key(reinterpret_cast<const char*>(&series), sizeof series);
  key.append(text);
  return key;
}

uint64_t kind_bit(Kind kind) {
  return uint64_t{1} << static_cast<uint8_t>(kind);
}

// Person variants are spelled differently, so they get their own series.
constexpr char kPersonSeries = 'P';

char series_prefix(Kind kind) {
  return kind == Kind::Person ? kPersonSeries : 'O';
}

// The mask a holder holds: its series' base with its variant.
std::string holder_mask(const Mapping& m, uint32_t holder) {
  uint32_t series = 0;
  std::memcpy(&series, m.partial_holders.key(holder).data(), sizeof series);
  const std::string_view key = m.partial_series_keys[series];
  return partial_variant(key.front() == kPersonSeries, key.substr(1),
                         m.partial_holders.value(holder));
}

// The number of the series of a kind and base, added if new.
uint32_t series_of(Mapping& m, Kind kind, std::string_view base) {
  const char prefix = series_prefix(kind);
  if (m.last_partial_series < m.partial_series_keys.size()) {
    const std::string_view last = m.partial_series_keys[m.last_partial_series];
    if (last.front() == prefix && last.substr(1) == base) return m.last_partial_series;
  }
  const auto [found, fresh] = m.partial_series.try_emplace(
      prefix + std::string(base), static_cast<uint32_t>(m.partial_series_keys.size()));
  if (fresh) {
    m.partial_series_keys.push_back(found->first);
    m.partial_series_taken.push_back(0);
  }
  m.last_partial_series = found->second;
  return found->second;
}

// The partial mask made unique within the mapping: the first variant of
// the base that is free or already stands for this text.
std::string unique_partial_mask(Mapping& m, Kind kind, std::string_view text) {
  const std::string base = base_partial_mask(kind, text);
  const bool person = kind == Kind::Person;
  const uint32_t series = series_of(m, kind, base);
  std::size_t& taken = m.partial_series_taken[series];
  // Tens of thousands of texts make both tables far larger than the cache:
  // the holder's slot and the slot of the mask a new text would take are
  // asked for together, so that their waits for memory overlap.
  const std::string key = holder_key(series, text);
  const uint64_t key_hash = FlatStringMap::hash(key);
  m.partial_holders.prefetch(key_hash);
  std::string candidate = partial_variant(person, base, taken);
  uint64_t candidate_hash = HashSlots::hash(candidate);
  m.partial_masks.prefetch(candidate_hash);
  const auto [holder, new_holder] = m.partial_holders.try_insert(key, 0, key_hash);
  if (!new_holder) {
    m.partial_kinds.add(holder, kind);
    return partial_variant(person, base, m.partial_holders.value(holder));
  }
  m.partial_kinds.push_back(kind);
  const auto holds_candidate = [&](uint32_t mask) {
    return holder_mask(m, m.partial_mask_holders[mask]) == candidate;
  };
  // A document with thousands of amounts of one length shares one base;
  // starting after the variants taken in a row keeps this linear.
  for (std::size_t w = taken;; ++w) {
    if (w != taken) {
      candidate = partial_variant(person, base, w);
      candidate_hash = HashSlots::hash(candidate);
    }
    std::size_t slot = 0;
    const uint32_t mask = m.partial_masks.find(candidate_hash, holds_candidate, slot);
    if (mask == HashSlots::kNone) {
      m.partial_masks.add(candidate_hash, slot);
      m.partial_mask_holders.push_back(holder);
    } else {
      // A mask taken by another series is free only when it stands for
      // this text.
      const uint32_t other = m.partial_mask_holders[mask];
      if (m.partial_holders.key(other).substr(sizeof(uint32_t)) != text) continue;
      m.partial_mask_holders[mask] = holder;
    }
    taken = w + 1;
    m.partial_holders.set_value(holder, static_cast<uint32_t>(w));
    return candidate;
  }
}

// The partial mask this kind and text got since the memo was last rebuilt,
// if any.
std::optional<std::string> remembered_partial_mask(const Mapping& m, Kind kind,
                                                   std::string_view text) {
  if (m.partial_series.empty()) return std::nullopt;
  const std::string base = base_partial_mask(kind, text);
  auto series = m.partial_series.find(series_prefix(kind) + base);
  if (series == m.partial_series.end()) return std::nullopt;
  const uint32_t holder = m.partial_holders.find(holder_key(series->second, text));
  if (holder == FlatStringMap::kNone || !m.partial_kinds.contains(holder, kind)) {
    return std::nullopt;
  }
  return partial_variant(kind == Kind::Person, base, m.partial_holders.value(holder));
}

std::string star_mask(std::string_view text) {
  return stars(std::min<std::size_t>(std::max<std::size_t>(count_chars(text), 2), 10));
}

// Appends `piece` with its full-width letters and digits as ASCII ones:
// an answer that writes ［人名１］ means [人名1].
void append_narrowed(std::string& out, std::string_view piece) {
  for (std::size_t i = 0; i < piece.size();) {
    if (static_cast<unsigned char>(piece[i]) < 0x80) {
      out.push_back(piece[i++]);
      continue;
    }
    const char32_t c = decode_utf8(piece, i);
    const bool wide_digit = c >= U'０' && c <= U'９';
    const bool wide_letter = (c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ');
    append_utf8(out, wide_digit || wide_letter ? c - 0xFEE0 : c);
  }
}

// The key written in a loose placeholder: "[" + label + digits + "]".
void written_placeholder_key(std::string_view text, const Match& match, std::string& key) {
  key.assign("[");
  key.append(match.str(text, 1));
  key.append(match.str(text, 2));
  key.push_back(']');
}

// The placeholder keys written in the text being masked. The text is read
// once, and only when a new placeholder is about to be handed out.
class WrittenKeys {
 public:
  explicit WrittenKeys(std::string_view text) : text_(text) {}

  bool contains(const std::string& key) {
    if (!keys_) {
      keys_.emplace();
      std::string k;
      loose_placeholder().for_each(text_, [&](const Match& match) {
        written_placeholder_key(text_, match, k);
        keys_->insert(k);
        loose_placeholder_key(text_, match, k);
        keys_->insert(k);
      });
    }
    return keys_->contains(key);
  }

 private:
  std::string_view text_;  // valid UTF-8
  std::optional<std::unordered_set<std::string>> keys_;
};

// What one masking run adds to the replacement of a single text.
struct MaskRun {
  WrittenKeys written;
  MaskReport& report;
};

// Next free placeholder of a kind. Numbers never wrap: a counter at the
// maximum (only reachable through a crafted table) gets no new number.
// Each number is passed over at most once, as the counter only grows.
std::optional<std::string> next_placeholder(Mapping& m, Kind kind, std::string_view text,
                                            WrittenKeys* written) {
  uint64_t& counter = m.counters[static_cast<uint8_t>(kind)];
  while (counter < std::numeric_limits<uint64_t>::max()) {
    ++counter;
    std::string key = "[" + std::string(kind_label(kind)) + std::to_string(counter) + "]";
    auto it = m.entries.find(key);
    if (it != m.entries.end()) {
      // A number already handed out for another text is never reused.
      if (it->second != text) continue;
    } else if (written && written->contains(key)) {
      // Restoring would turn the key written in the text into this text.
      continue;
    }
    m.entries[key] = std::string(text);
    return key;
  }
  return std::nullopt;
}

bool parse_u64(std::string_view digits, uint64_t& out) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool valid_span(const Span& s, std::size_t n) {
  return s.start < s.end && s.end <= n;
}

std::vector<Span> sorted_by_start(const std::vector<Span>& spans) {
  std::vector<Span> sorted = spans;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  return sorted;
}

// The text being masked, valid UTF-8 (repaired as a text view repairs it),
// with the character count and the bytes where characters start. Masking
// asks for positions in increasing order only, so they are found by one
// walk over the text instead of a character table.
class MaskText {
 public:
  explicit MaskText(std::string_view text)
      : text_(valid_utf8(text, repaired_)), size_(count_chars(text_)), walker_(text_) {}
  std::string_view text() const { return text_; }
  std::size_t size() const { return size_; }
  // The byte where character `c` starts; `c` is never below the last
  // character asked for.
  std::size_t byte_at(std::size_t c) const { return walker_.byte_at(c); }

 private:
  std::string repaired_;
  std::string_view text_;
  std::size_t size_ = 0;
  mutable CharWalker walker_;
};

// The pieces of a masked text in order: plain(text) for the text between
// kept spans (possibly empty, and once after the last span), masked(span,
// text) for each kept span. A span that is empty, reaches past the text or
// starts inside an earlier span is skipped.
template <typename Plain, typename Masked>
void for_each_piece(const MaskText& input, const std::vector<Span>& spans, Plain&& plain,
                    Masked&& masked) {
  const std::string_view text = input.text();
  std::size_t cursor = 0;
  std::size_t cursor_byte = 0;
  for (const Span& s : sorted_by_start(spans)) {
    if (s.start < cursor || !valid_span(s, input.size())) continue;
    const std::size_t from = input.byte_at(s.start);
    plain(text.substr(cursor_byte, from - cursor_byte));
    const std::size_t to = input.byte_at(s.end);
    masked(s, text.substr(from, to - from));
    cursor = s.end;
    cursor_byte = to;
  }
  plain(text.substr(cursor_byte));
}

// The replacement of one text; a masking run also keeps clear of the keys
// written in its text and counts what could not be numbered.
std::string replacement_for(Mapping& m, Kind kind, std::string_view text, MaskRun* run) {
  for (const Override& o : m.custom) {
    if (o.kind == kind && o.original == text) return o.replacement;
  }
  auto& memo = m.memo[static_cast<uint8_t>(kind)];
  // A memoised placeholder stays even when the text holds it written out:
  // the mapping restores that key to this same text anyway.
  if (!memo.empty()) {
    if (auto it = memo.find(std::string(text)); it != memo.end()) return it->second;
  }
  // The memo of partial masks is kept with the partial masks themselves.
  if (m.style == Style::Partial) return unique_partial_mask(m, kind, text);
  if (auto held = remembered_partial_mask(m, kind, text)) return std::move(*held);

  std::string result;
  switch (m.style) {
    case Style::Placeholder: {
      auto key = next_placeholder(m, kind, text, run ? &run->written : nullptr);
      if (!key) {
        // Not memoised, so that every occurrence, in this run or a later
        // one, is reported as unrestorable.
        if (run) ++run->report.unnumbered;
        return star_mask(text);
      }
      result = std::move(*key);
      break;
    }
    case Style::Partial:
      break;  // answered above
    case Style::Stars:
      result = star_mask(text);
      break;
  }
  memo.emplace(std::string(text), result);
  return result;
}

}  // namespace

void HolderKinds::add(uint32_t holder, Kind kind) {
  uint8_t& first = first_[holder];
  const auto mine = static_cast<uint8_t>(static_cast<uint8_t>(kind) + 1);
  if (first == mine) return;
  if (first == kNone) {
    first = mine;
  } else if (first == kSeveral) {
    several_[holder] |= kind_bit(kind);
  } else {
    several_[holder] = kind_bit(static_cast<Kind>(first - 1)) | kind_bit(kind);
    first = kSeveral;
  }
}

bool HolderKinds::contains(uint32_t holder, Kind kind) const {
  const uint8_t first = first_[holder];
  if (first != kSeveral) return first == static_cast<uint8_t>(kind) + 1;
  return (several_.at(holder) & kind_bit(kind)) != 0;
}

void HolderKinds::forget() {
  first_.fill(kNone);
  several_.clear();
}

std::string first_char_string(std::u32string_view chars) {
  return chars.empty() ? std::string() : utf8_from_char(chars.front());
}

std::string placeholder_for(Mapping& m, Kind kind, std::string_view text) {
  return replacement_for(m, kind, text, nullptr);
}

Result<void> set_override(Mapping& m, Kind kind, std::string_view original,
                          std::string_view replacement) {
  std::string_view trimmed = trim_whitespace(replacement);
  const bool setting = !trimmed.empty() && trimmed != original;
  if (setting) {
    auto it = m.entries.find(std::string(trimmed));
    if (it != m.entries.end() && it->second != original) {
      return error_from_message("替换文字“" + std::string(trimmed) + "”已经代表另一段原文“" +
                                it->second + "”，请换一个替换文字");
    }
  }
  auto old = std::find_if(m.custom.begin(), m.custom.end(), [&](const Override& o) {
    return o.kind == kind && o.original == original;
  });
  if (old != m.custom.end()) {
    auto entry = m.entries.find(old->replacement);
    if (entry != m.entries.end() && entry->second == original &&
        (old->replacement.empty() || old->replacement.front() != '[')) {
      m.entries.erase(entry);
    }
    m.custom.erase(old);
  }
  if (setting) {
    m.custom.push_back(Override{kind, std::string(original), std::string(trimmed)});
    m.entries[std::string(trimmed)] = std::string(original);
  }
  return {};
}

void merge_mapping(Mapping& m, const Mapping& other) {
  for (const auto& [key, value] : other.entries) m.entries.emplace(key, value);
  for (const Override& o : other.custom) {
    bool present = std::any_of(m.custom.begin(), m.custom.end(), [&](const Override& mine) {
      return mine.kind == o.kind && mine.original == o.original;
    });
    if (!present) m.custom.push_back(o);
  }
  // Numbering a session was told to continue after stays past that number.
  const auto floor = m.counters;
  rebuild_index(m);
  for (std::size_t k = 0; k < m.counters.size(); ++k) {
    m.counters[k] = std::max({m.counters[k], floor[k], other.counters[k]});
  }
}

void rebuild_index(Mapping& m) {
  static RegexCell cell;
  const Regex& re = cell.get("^\\[(\\p{Han}+?|[A-Za-z]+?)(\\d+)\\]$");
  for (auto& memo : m.memo) memo.clear();
  m.partial_kinds.forget();
  m.counters = m.numbered_elsewhere;
  Match match;
  for (const auto& [key, value] : m.entries) {
    if (!is_valid_utf8(key) || !re.match_at(key, 0, match, true)) continue;
    uint8_t k = kind_from_label(match.str(key, 1));
    if (k == kNoKind) continue;
    uint64_t number = 0;
    if (!parse_u64(match.str(key, 2), number)) number = 0;
    m.counters[k] = std::max(m.counters[k], number);
    m.memo[k][value] = key;
  }
}

void number_after(Mapping& m, const PlaceholderNumbers& numbers) {
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    m.numbered_elsewhere[k] = std::max(m.numbered_elsewhere[k], numbers[k]);
    m.counters[k] = std::max(m.counters[k], numbers[k]);
  }
}

Mapping continued_mapping(const Mapping& previous) {
  Mapping next;
  next.style = previous.style;
  number_after(next, previous.numbered_elsewhere);
  number_after(next, previous.counters);
  return next;
}

std::string mask_spans(std::string_view text, const std::vector<Span>& spans, Mapping& m) {
  MaskReport report;
  return mask_spans(text, spans, m, report);
}

std::string mask_spans(std::string_view text, const std::vector<Span>& spans, Mapping& m,
                       MaskReport& report) {
  const MaskText input(text);
  MaskRun run{WrittenKeys(input.text()), report};
  std::string out;
  out.reserve(input.text().size());
  for_each_piece(
      input, spans, [&](std::string_view plain) { out.append(plain); },
      [&](const Span& s, std::string_view piece) {
        out += replacement_for(m, s.kind, piece, &run);
      });
  return out;
}

namespace {

// One replacement of a masking run: the text it replaced, its kind and
// where the replacement stands in the masked text.
struct Replaced {
  std::string_view original;
  Kind kind;
  ByteRange written;
};

// The places of `text` inside a match of the whitelist's words, as
// detection reads them (trimmed lines, also with their wide letters and
// digits folded).
std::vector<ByteRange> whitelisted_places(std::string_view text, std::string_view whitelist) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < whitelist.size()) {
    const std::size_t nl = whitelist.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? whitelist.size() : nl;
    const std::string_view word = trim_whitespace(whitelist.substr(pos, end - pos));
    pos = nl == std::string_view::npos ? whitelist.size() : nl + 1;
    if (word.empty() || !is_valid_utf8(word)) continue;
    words.emplace_back(word);
    std::string folded = fold_width(word);
    if (folded != word) words.push_back(std::move(folded));
  }
  std::vector<ByteRange> out;
  if (words.empty()) return out;
  MultiMatcher(words).for_each(text, [&](const LiteralMatch& w) {
    out.push_back({w.start, w.end});
  });
  return out;
}

// Two lists of byte ranges in rising order as one, ranges that overlap
// joined.
std::vector<ByteRange> joined_ranges(const std::vector<ByteRange>& a,
                                     const std::vector<ByteRange>& b) {
  std::vector<ByteRange> all;
  all.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all),
             [](const ByteRange& x, const ByteRange& y) { return x.start < y.start; });
  std::vector<ByteRange> out;
  for (const ByteRange& r : all) {
    if (!out.empty() && r.start < out.back().end) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// The kind of a placeholder key ("[" label digits "]"); none for any other
// key of the table (a user's replacement, whose original the user's list
// gives with its kind).
std::optional<Kind> placeholder_kind(std::string_view key) {
  if (key.size() < 3 || key.front() != '[' || key.back() != ']') return std::nullopt;
  std::size_t digits = key.size() - 1;
  while (digits > 1 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  if (digits == key.size() - 1 || digits == 1) return std::nullopt;
  const uint8_t k = kind_from_label(key.substr(1, digits - 1));
  if (k == kNoKind) return std::nullopt;
  return static_cast<Kind>(k);
}

// The pairs of neighbouring bytes a text holds, one bit each. A value can
// stand in the text only where every pair of its bytes does, a pair with a
// blank aside (a tab or a line break may take the blank's place): a table
// of thousands of values is narrowed to the few that may be there before
// any search is built.
class BytePairs {
 public:
  explicit BytePairs(std::string_view text) : bits_(kWords, 0) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const std::size_t pair = pair_of(text[i], text[i + 1]);
      bits_[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
  }
  bool may_hold(std::string_view value) const {
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
      if (value[i] == ' ' || value[i + 1] == ' ') continue;
      const std::size_t pair = pair_of(value[i], value[i + 1]);
      if (!(bits_[pair >> 6] >> (pair & 63) & 1)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kWords = (std::size_t{1} << 16) / 64;
  static std::size_t pair_of(char a, char b) {
    return static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8 |
           static_cast<unsigned char>(b);
  }
  std::vector<uint64_t> bits_;
};

constexpr std::size_t kValuesSearchedWhole = 64;

Error readable_values_error(std::size_t left) {
  return error_from_message("脱敏后的文字里仍有 " + std::to_string(left) +
                            " 处已脱敏的原文能直接读出，为防止泄露，没有给出脱敏结果");
}

}  // namespace

Result<CheckedMask> mask_spans_checked(std::string_view text, const std::vector<Span>& spans,
                                       Mapping& m, MaskReport& report, const LeftInClear& clear) {
  const MaskText input(text);
  MaskRun run{WrittenKeys(input.text()), report};
  CheckedMask out;
  std::string& masked = out.text;
  masked.reserve(input.text().size());
  std::vector<Replaced> replaced;
  for_each_piece(
      input, spans, [&](std::string_view plain) { masked.append(plain); },
      [&](const Span& s, std::string_view piece) {
        const std::size_t from = masked.size();
        masked += replacement_for(m, s.kind, piece, &run);
        replaced.push_back({piece, s.kind, {from, masked.size()}});
      });

  const auto in_clear = [&](Kind kind) {
    return std::find(clear.kinds.begin(), clear.kinds.end(), kind) != clear.kinds.end();
  };
  // Only a large table is narrowed first: for a few values the pairs cost
  // more than the search they would spare.
  std::optional<BytePairs> pairs;
  if (replaced.size() + m.entries.size() + m.custom.size() > kValuesSearchedWhole)
    pairs.emplace(masked);
  std::vector<std::string_view> values;
  std::vector<Kind> kinds;
  const auto add = [&](std::string_view value, Kind kind) {
    if (in_clear(kind) || (pairs && !pairs->may_hold(value))) return;
    values.push_back(value);
    kinds.push_back(kind);
  };
  for (const Replaced& r : replaced) add(r.original, r.kind);
  for (const auto& [key, value] : m.entries) {
    if (auto kind = placeholder_kind(key)) add(value, *kind);
  }
  for (const Override& o : m.custom) add(o.original, o.kind);
  const MaskedValues readable(values, kinds, true);
  if (readable.empty()) return out;

  std::vector<ByteRange> written;
  written.reserve(replaced.size());
  for (const Replaced& r : replaced) written.push_back(r.written);
  std::vector<ByteRange> taken =
      joined_ranges(written, whitelisted_places(masked, clear.whitelist));
  const std::vector<ValueCopy> copies = readable.copies_in(masked, taken);
  if (copies.empty()) return out;

  // Each copy replaced, and the places taken moved along with the text.
  std::string again;
  again.reserve(masked.size());
  std::vector<ByteRange> taken_again;
  taken_again.reserve(taken.size() + copies.size());
  std::size_t from = 0;
  std::size_t next = 0;
  const auto keep_taken_before = [&](std::size_t end) {
    for (; next < taken.size() && taken[next].start < end; ++next) {
      const std::size_t at = again.size() + (taken[next].start - from);
      taken_again.push_back({at, at + (taken[next].end - taken[next].start)});
    }
  };
  for (const ValueCopy& c : copies) {
    keep_taken_before(c.bytes.start);
    again.append(masked, from, c.bytes.start - from);
    const std::string_view piece =
        std::string_view(masked).substr(c.bytes.start, c.bytes.end - c.bytes.start);
    const std::size_t at = again.size();
    again += replacement_for(m, c.kind, piece, &run);
    taken_again.push_back({at, again.size()});
    from = c.bytes.end;
  }
  keep_taken_before(masked.size());
  again.append(masked, from, std::string::npos);
  masked = std::move(again);
  out.added = copies.size();
  // A replacement only ever takes the place of a whole copy, so nothing is
  // left; should anything be, the text does not go out.
  const std::size_t left = readable.copies_in(masked, taken_again).size();
  if (left > 0) return readable_values_error(left);
  return out;
}

std::vector<Segment> mask_segments(std::string_view text, const std::vector<Span>& spans,
                                   Mapping& m) {
  const MaskText input(text);
  MaskReport report;
  MaskRun run{WrittenKeys(input.text()), report};
  std::vector<Segment> out;
  for_each_piece(
      input, spans,
      [&](std::string_view plain) {
        if (!plain.empty()) out.push_back(Segment{std::string(plain), std::nullopt, kNoKind});
      },
      [&](const Span& s, std::string_view piece) {
        std::string replacement = replacement_for(m, s.kind, piece, &run);
        out.push_back(
            Segment{std::string(piece), std::move(replacement), static_cast<uint8_t>(s.kind)});
      });
  return out;
}

const Regex& loose_placeholder() {
  static RegexCell cell;
  return cell.get("[\\[【［]\\s*([\\p{Han}A-Za-zＡ-Ｚａ-ｚ]+?)\\s*(\\d+)\\s*[\\]】］]");
}

void loose_placeholder_key(std::string_view text, const Match& match, std::string& key) {
  key.assign("[");
  append_narrowed(key, match.str(text, 1));
  append_narrowed(key, match.str(text, 2));
  key.push_back(']');
}

const std::string* restored_text(const Mapping& m, std::string_view text, const Match& match) {
  std::string key;
  // A table's own key as written first: one read from a file may hold
  // full-width digits.
  written_placeholder_key(text, match, key);
  if (auto it = m.entries.find(key); it != m.entries.end()) return &it->second;
  loose_placeholder_key(text, match, key);
  if (auto it = m.entries.find(key); it != m.entries.end()) return &it->second;
  return nullptr;
}

namespace {

// Placeholder-like texts that restoring never takes: a label and a number
// between escaped brackets (the label is checked by the caller).
const Regex& escaped_placeholder() {
  static RegexCell cell;
  return cell.get("(\\\\?)[\\[【［]\\s*([\\p{Han}A-Za-zＡ-Ｚａ-ｚ]+?)\\s*\\d+\\s*\\\\[\\]】］]");
}

// The placeholder-like texts left as written, each once, by where they
// first appear in the input.
class UnrestoredList {
 public:
  explicit UnrestoredList(RestoreReport* report) : report_(report) {}
  void add(std::string_view label, std::string_view text, std::size_t at) {
    if (!report_) return;
    std::string narrow;
    append_narrowed(narrow, label);
    if (kind_from_label(narrow) == kNoKind) return;
    auto [it, inserted] = first_at_.emplace(std::string(text), at);
    if (!inserted) it->second = std::min(it->second, at);
  }
  // Fills the report's list.
  void finish() {
    if (!report_) return;
    std::vector<std::pair<std::size_t, const std::string*>> order;
    order.reserve(first_at_.size());
    for (const auto& [text, at] : first_at_) order.emplace_back(at, &text);
    std::sort(order.begin(), order.end());
    for (const auto& [at, text] : order) {
      if (report_->unrestored.size() >= RestoreReport::kListed) {
        report_->more_unrestored = true;
        break;
      }
      report_->unrestored.push_back(*text);
    }
  }

 private:
  RestoreReport* report_;
  std::unordered_map<std::string, std::size_t> first_at_;
};

std::string restore_with(std::string_view input, const Mapping& m, RestoreReport* report) {
  std::string repaired;
  if (!is_valid_utf8(input)) {
    repaired = sanitize_utf8(input);
    input = repaired;
  }
  UnrestoredList unrestored(report);
  std::string step1 = loose_placeholder().replace_all(input, [&](const Match& match) {
    const std::string* original = restored_text(m, input, match);
    if (!original) {
      unrestored.add(match.str(input, 1), match.str(input, 0), match.start());
      return std::string(match.str(input, 0));
    }
    if (report) ++report->restored;
    return *original;
  });
  if (report) {
    escaped_placeholder().for_each(input, [&](const Match& match) {
      // Only an escaped closing bracket keeps the pass above from a
      // placeholder; one behind an escaped opening bracket came back.
      unrestored.add(match.str(input, 2), match.str(input, 0), match.start());
    });
    unrestored.finish();
  }
  if (m.custom.empty()) return step1;

  // Longest replacement first; equally long ones keep their order. An empty
  // replacement would match everywhere and is left out.
  std::vector<const Override*> order;
  for (const Override& o : m.custom) {
    if (!o.replacement.empty()) order.push_back(&o);
  }
  std::stable_sort(order.begin(), order.end(), [](const Override* a, const Override* b) {
    return count_chars(a->replacement) > count_chars(b->replacement);
  });
  std::vector<std::string_view> patterns;
  for (const Override* o : order) patterns.push_back(o->replacement);
  MultiMatcher matcher(patterns);
  return matcher.replace_all(step1,
                             [&](std::size_t i) -> std::string_view { return order[i]->original; });
}

}  // namespace

std::string restore_placeholders(std::string_view input, const Mapping& m) {
  return restore_with(input, m, nullptr);
}

std::string restore_placeholders(std::string_view input, const Mapping& m, RestoreReport& report) {
  report = RestoreReport{};
  return restore_with(input, m, &report);
}

}  // namespace ostrel
