// The suffix finder: runs of name characters that end in an organisation
// suffix, trimmed of the words around a name and tested against stop lists.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orgs/candidate_scanner.h"
#include "orgs/org_dictionary.h"
#include "orgs/org_words.h"
#include "orgs/orgs.h"
#include "pattern/regex.h"
#include "rules/word_lists.h"
#include "text/text_helpers.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

using Chars = std::u32string_view;

// Each pattern has its own file-scope RegexCell, and every call for that pattern passes the same
// cell.
const Regex& orgs_regex(RegexCell& cell, std::string_view pattern) {
  return cell.get(pattern);
}

// A zero character is never a member. This is the value before() and at() give past the ends of
// the text.
bool in_set(Chars set, char32_t c) {
  return c != 0 && set.find(c) != Chars::npos;
}

template <std::size_t N>
bool is_one_of(const Chars (&words)[N], Chars x) {
  return std::find(std::begin(words), std::end(words), x) != std::end(words);
}

// Builds the province and city names once, from their bar-separated lists. It then tests each one,
// in list order, as a prefix of x.
bool starts_with_place(Chars x) {
  static const std::vector<std::u32string> places = [] {
    std::vector<std::u32string> out;
    for (std::string_view list : {ORG_PROVINCE_NAMES, ORG_CITY_NAMES}) {
      for (std::string_view word : split_bar_list(list)) out.push_back(chars_from_utf8(word));
    }
    return out;
  }();
  for (const std::u32string& w : places) {
    if (x.starts_with(w)) return true;
  }
  return false;
}

// Word lists indexed by one character of their words, each bucket keeping
// list order, so that "the first word in list order" stays what it was.
class WordIndex {
 public:
  template <typename Words>
  WordIndex(const Words& words, bool by_last) {
    // With by_last set, a word is filed under its last character, otherwise under its first. Words
    // go into each bucket in the order the input gives them.
    for (Chars w : words) buckets_[by_last ? w.back() : w.front()].push_back(w);
  }
  const std::vector<Chars>* find(char32_t c) const {
    auto it = buckets_.find(c);
    return it == buckets_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<char32_t, std::vector<Chars>> buckets_;
};

const WordIndex& suffixes_by_last() {
  static const WordIndex index(ORG_SUFFIXES, /*by_last=*/true);
  return index;
}

// The first suffix in list order that x ends with (empty when none).
Chars suffix_of(Chars x) {
  if (x.empty()) return {};
  if (const auto* bucket = suffixes_by_last().find(x.back())) {
    for (Chars s : *bucket) {
      if (x.ends_with(s)) return s;
    }
  }
  return {};
}

bool ends_with_any_suffix(Chars x, std::size_t min_len) {
  if (x.empty()) return false;
  if (const auto* bucket = suffixes_by_last().find(x.back())) {
    for (Chars s : *bucket) {
      // With min_len 2, the one-character suffixes 店, 部 and 局 never count.
      if (s.size() >= min_len && x.ends_with(s)) return true;
    }
  }
  return false;
}

// Marker words followed by the action verbs: a name starts afresh after them.
const WordIndex& restart_words_by_first() {
  static const WordIndex index = [] {
    std::vector<Chars> all(std::begin(ORG_MARKER_WORDS), std::end(ORG_MARKER_WORDS));
    all.insert(all.end(), std::begin(ORG_ACTION_VERBS), std::end(ORG_ACTION_VERBS));
    return WordIndex(all, /*by_last=*/false);
  }();
  return index;
}

// Whether a leading word may start x: its first character begins one.
bool may_start_with_leading_word(Chars x) {
  // This is a prefilter only: a true result means some leading word shares x's first character,
  // not that one matches. First characters inside the BMP are looked up in a 65,536-entry table. A
  // character above it falls back to whether any leading word begins above the BMP.
  static const std::vector<bool> firsts = [] {
    std::vector<bool> t(0x10000, false);
    for (Chars w : ORG_LEADING_WORDS) {
      if (!w.empty() && w.front() < 0x10000) t[w.front()] = true;
    }
    return t;
  }();
  static const bool any_above =
      std::any_of(std::begin(ORG_LEADING_WORDS), std::end(ORG_LEADING_WORDS),
                  [](Chars w) { return !w.empty() && w.front() >= 0x10000; });
  if (x.empty()) return false;
  return x.front() < 0x10000 ? firsts[x.front()] : any_above;
}

// Before a final 局 these make an ordinary word (开局, 格局, 布局 ...).
bool forms_word_before_ju(char32_t c) {
  return in_set(U"开格布结大全时僵骗饭赌当残终变对", c);
}
// Before a final 部 these make an ordinary word (全部, 外部, 内部 ...).
bool forms_word_before_bu(char32_t c) {
  return in_set(U"全外内干局细腹胸背头顶底面东西南北中首", c);
}

// process takes the first tail in this order that follows the candidate directly. Both full-width
// and ASCII bracket forms are listed.
constexpr Chars kPartnershipTails[] = {U"（普通合伙）", U"（特殊普通合伙）", U"（有限合伙）",
                                       U"(普通合伙)",   U"(特殊普通合伙)",   U"(有限合伙)"};

RegexCell building_number_cell;
RegexCell numbered_item_cell;
RegexCell year_cell;
RegexCell count_cell;

// Character positions of a sub-range of the view's text.
struct Window {
  const TextView& view;
  std::size_t start;
  std::size_t end;

  std::string_view utf8() const { return view.slice(start, end); }
  // Converts a byte offset, relative to utf8(), into a character offset relative to start. For
  // example, in 12号楼 the match ends at byte 8 (2 ASCII digits plus 2×3 bytes), which gives
  // character 4.
  std::size_t char_of(std::size_t rel_byte) const {
    return view.char_at_byte(view.byte_at_char(start) + rel_byte) - start;
  }
};

// Narrows one candidate [start, end), given in character positions, through the steps in process.
// It appends zero, one or two Org spans to out_; the second span comes only from split_at_and.
class CandidateTrimmer {
 public:
  CandidateTrimmer(const TextView& view, std::vector<Span>& out) : view_(view), out_(out) {}

  void process(std::size_t start, std::size_t end);

 private:
  Chars range(std::size_t a, std::size_t b) const { return Chars(view_.chars).substr(a, b - a); }
  char32_t at(std::size_t pos) const { return view_.at(pos); }
  char32_t before(std::size_t pos) const { return pos > 0 ? view_.chars[pos - 1] : 0; }
  bool drop_for_next_word(Chars s, char32_t next) const;
  void skip_building_number(std::size_t& start, std::size_t end, std::size_t sc) const;
  void strip_leading_words(std::size_t& start, std::size_t end, std::size_t sc) const;
  void cut_clause(std::size_t start, std::size_t& end) const;
  void skip_markers(std::size_t& start, std::size_t end) const;
  void split_at_and(std::size_t& start, std::size_t end);
  void skip_numbered_item(std::size_t& start, std::size_t end) const;
  bool fails_final_checks(std::size_t start, std::size_t end, Chars s) const;

  const TextView& view_;
  std::vector<Span>& out_;
};

// The whole candidate is dropped when the next character makes it an ordinary word or part of an
// address. This happens when a one-character suffix is followed by, say, 长 (部长), when any suffix
// is followed by 路 or 区, or in the cases 证券交 and 银行卡/账.
bool CandidateTrimmer::drop_for_next_word(Chars s, char32_t next) const {
  if (s.size() == 1 && in_set(U"长员任分属件位品门下里外内署", next)) return true;
  if (in_set(U"路街道巷弄镇乡村区县", next)) return true;
  if (s == U"证券" && next == U'交') return true;
  if (s == U"银行" && (next == U'卡' || next == U'账')) return true;
  return false;
}

// Moves start past the end of the last building or room number, but only if at least sc + 2
// characters would remain. For example, in 3号楼华为公司 the last match ends at character 3, which
// leaves 4 ≥ 2 + 2 characters, so the candidate becomes 华为公司.
void CandidateTrimmer::skip_building_number(std::size_t& start, std::size_t end,
                                            std::size_t sc) const {
  const Regex& re = orgs_regex(building_number_cell, "\\d+(?:号楼|号院|号|楼|层|室|栋|幢|单元)");
  Window w{view_, start, end};
  std::size_t last_end = kNoPos;
  re.for_each(w.utf8(), [&](const Match& m) { last_end = m.end(); });
  if (last_end == kNoPos) return;
  std::size_t p = w.char_of(last_end);
  if (end - start - p >= sc + 2) start += p;
}

void CandidateTrimmer::strip_leading_words(std::size_t& start, std::size_t end,
                                           std::size_t sc) const {
  bool moved = true;
  // Stripping repeats, because one leading word can follow another. Each round takes the first
  // word in list order that fits. A word is skipped if stripping it would leave fewer than sc + 2
  // characters.
  while (moved) {
    moved = false;
    Chars x = range(start, end);
    if (!may_start_with_leading_word(x)) return;
    for (Chars w : ORG_LEADING_WORDS) {
      if (!x.starts_with(w) || x.size() - w.size() < sc + 2) continue;
      if (w == U"有" && x.starts_with(U"有限")) continue;
      // 同, 和 and 都 are stripped only when a CJK character stands right before the candidate.
      if ((w == U"同" || w == U"和" || w == U"都") && !(start > 0 && is_cjk(before(start)))) {
        continue;
      }
      start += w.size();
      moved = true;
      break;
    }
  }
}

// Only the shortest prefix of at least 3 characters that ends in a suffix of two or more
// characters is examined. If any action verb occurs after that prefix, end is cut back to it. For
// example, 华为公司申请注销 is cut at 4, giving 华为公司.
void CandidateTrimmer::cut_clause(std::size_t start, std::size_t& end) const {
  std::size_t k = end - start;
  if (k < 4) return;
  for (std::size_t i = 3; i < k; ++i) {
    if (!ends_with_any_suffix(range(start, start + i), 2)) continue;
    Chars tail = range(start + i, end);
    for (Chars v : ORG_ACTION_VERBS) {
      if (tail.find(v) != Chars::npos) {
        end = start + i;
        break;
      }
    }
    return;
  }
}

void CandidateTrimmer::skip_markers(std::size_t& start, std::size_t end) const {
  // The name restarts after the rightmost end of any occurrence of a marker
  // word or action verb; a one-character word at the very start of the
  // candidate does not count.
  const WordIndex& words = restart_words_by_first();
  while (true) {
    Chars x = range(start, end);
    std::size_t best = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const auto* bucket = words.find(x[j]);
      if (bucket == nullptr) continue;
      for (Chars w : *bucket) {
        if (w.size() == 1 && j == 0) continue;
        if (x.substr(j).starts_with(w)) best = std::max(best, j + w.size());
      }
    }
    // The loop ends when no word occurs, or when the rightmost one reaches the end, because
    // restarting there would leave nothing. Otherwise it measures again from the new start.
    if (best == 0 || best >= x.size()) return;
    start += best;
  }
}

// Only the rightmost 和 is examined. Because j starts at k − 3, at least two characters follow it.
void CandidateTrimmer::split_at_and(std::size_t& start, std::size_t end) {
  std::size_t k = end - start;
  if (k < 4) return;
  for (std::size_t j = k - 3; j >= 1; --j) {
    if (at(start + j) != U'和') continue;
    // For 腾讯公司和阿里巴巴集团, 和 is at j = 4. 腾讯公司 ends with a suffix, so it is emitted as its own span,
    // and the candidate then starts after 和.
    if (j >= 3 && ends_with_any_suffix(range(start, start + j), 1)) {
      out_.push_back(Span{start, start + j, Kind::Org, Source::Rule});
      start = start + j + 1;
    } else if (in_set(U"市省县区国中", at(start + j + 1)) &&
               !(j + 2 < k && at(start + j + 2) == U'场')) {
      start = start + j + 1;
    }
    return;
  }
}

void CandidateTrimmer::skip_numbered_item(std::size_t& start, std::size_t end) const {
  // The ^ anchors the match at the window's start, so only a leading item mark such as （一） or (12)
  // is skipped.
  const Regex& re = orgs_regex(numbered_item_cell, "^[（(][一二三四五六七八九十\\d]{1,3}[）)]");
  Window w{view_, start, end};
  Match m;
  if (re.search(w.utf8(), 0, m)) start += w.char_of(m.end());
}

// Returns true to reject. s is the suffix of the untrimmed candidate, so after trimming or a
// bracket or partnership tail it may no longer be x's ending.
bool CandidateTrimmer::fails_final_checks(std::size_t start, std::size_t end, Chars s) const {
  const std::size_t sc = s.size();
  Chars x = range(start, end);
  // Only the first generic reference that x ends with is checked. The candidate is rejected when
  // at most four characters stand before it.
  for (Chars g : ORG_GENERIC_REFERENCES) {
    if (x.ends_with(g)) {
      if (x.size() - g.size() <= 4) return true;
      break;
    }
  }
  if (s == U"中心" && at(end) == U'组') return true;
  // 民法院, 民检察院 and 民政府 at the front mean 人 was left outside the candidate. 上市公司 at the end is
  // rejected as well.
  if (x.starts_with(U"民法院") || x.starts_with(U"民检察院") || x.starts_with(U"民政府") ||
      x.ends_with(U"上市公司")) {
    return true;
  }
  const std::string_view utf8 = view_.slice(start, end);
  if (orgs_regex(year_cell, "\\d{4}\\s?年").is_match(utf8)) return true;
  char32_t before_last = x.size() >= 2 ? x[x.size() - 2] : 0;
  if (s == U"局" && forms_word_before_ju(before_last)) return true;
  if (trim_leading_counts(utf8).starts_with("家")) return true;
  if (s == U"部" && forms_word_before_bu(before_last)) return true;
  // A shop name is kept only when quotes enclose it, or when the part before the suffix contains a
  // province, city, district, county or town character.
  if (is_one_of(ORG_SHOP_SUFFIXES, s)) {
    bool quoted = start > 0 && in_set(U"“「『\"", before(start)) && in_set(U"”」』\"", at(end));
    if (!quoted) {
      Chars name = x.substr(0, x.size() >= sc ? x.size() - sc : 0);
      if (name.find_first_of(U"省市区县镇乡") == Chars::npos) return true;
    }
  }
  if (may_start_with_leading_word(x)) {
    for (Chars w : ORG_LEADING_WORDS) {
      if (w.size() >= 2 && x.starts_with(w)) return true;
    }
  }
  // Fewer than two characters before the suffix are rejected. This check also guarantees m ≥ 2 for
  // the index in the next lines.
  if (x.size() < sc + 2) return true;
  const std::size_t m = x.size() - sc;
  if (is_one_of(ORG_STOP_NAMES, x)) return true;
  if (x[m - 1] == U'之') return true;
  for (Chars w : {U"以上", U"以下", U"有关", U"相关", U"所属", U"各级"}) {
    if (x.find(w) != Chars::npos) return true;
  }
  if (orgs_regex(count_cell, "\\d+\\s?[家个所座]").is_match(utf8)) return true;
  if (is_one_of(ORG_GENERIC_NAME_WORDS, x.substr(0, m))) return true;
  return false;
}

void CandidateTrimmer::process(std::size_t start, std::size_t end) {
  const std::size_t n = view_.size();
  // s and next are taken from the candidate as found. Later steps read them even after start or
  // end has moved.
  const Chars s = suffix_of(range(start, end));
  const std::size_t sc = s.size();
  const char32_t next = at(end);  // 0 at the end of the text
  if (next != 0 && drop_for_next_word(s, next)) return;

  // A bracket opened inside the name and closed right after the suffix.
  Chars x = range(start, end);
  auto opens =
      std::count_if(x.begin(), x.end(), [](char32_t c) { return c == U'（' || c == U'('; });
  auto closes =
      std::count_if(x.begin(), x.end(), [](char32_t c) { return c == U'）' || c == U')'; });
  // A bracket that was opened inside the name and left unclosed takes the closing bracket that
  // follows it.
  if (end < n && closes < opens && (next == U'）' || next == U')')) ++end;

  for (Chars tail : kPartnershipTails) {
    if (end + tail.size() <= n && range(end, end + tail.size()) == tail) {
      end += tail.size();
      break;
    }
  }

  skip_building_number(start, end, sc);
  // A 人 at the front belongs to a word before it, such as 联系人 or 代理人, so it is dropped.
  if (start > 0 && at(start) == U'人' && in_set(U"请告诉理表任系件货款保护", before(start))) {
    ++start;
  }
  strip_leading_words(start, end, sc);
  cut_clause(start, end);
  skip_markers(start, end);
  split_at_and(start, end);
  while (start < end && in_set(U"）)、", at(start))) ++start;
  skip_numbered_item(start, end);
  if (end <= start) return;

  if (start > 0) {
    // After 《, a candidate that starts with 中华人民共和国, or is followed by 关于, reads as part of a
    // title and is dropped. This does not apply when 》 follows right away.
    if (before(start) == U'《' && next != 0 && next != U'》') {
      const std::size_t after_end = std::min(end + 2, n);
      if (range(start, end).starts_with(U"中华人民共和国") || range(end, after_end) == U"关于") {
        return;
      }
    }
    // For candidates longer than four characters, a leading 地 or 致 before a place name is dropped
    // first. If that leaves four characters or fewer, the step below is skipped.
    if (end - start > 4) {
      bool moved_to_place = false;
      if ((at(start) == U'地' || at(start) == U'致') && starts_with_place(range(start + 1, end))) {
        ++start;
        moved_to_place = true;
      }
      if (!(moved_to_place && end - start <= 4)) {
        const char32_t c = before(start);
        // The first character is dropped when it forms a verb pair with the boundary character
        // before it (对 + 接 in 对接), or when dropping it brings a place name to the front. At least
        // sc + 2 characters must remain.
        if (is_org_boundary_char(c)) {
          Chars rest = range(start + 1, end);
          const char32_t pair[2] = {c, at(start)};
          bool verb_pair = is_one_of(ORG_VERB_PAIRS, Chars(pair, 2));
          bool place_after = starts_with_place(rest) && !starts_with_place(range(start, end));
          if (rest.size() >= sc + 2 && (verb_pair || place_after)) ++start;
        }
      }
    }
  }

  if (fails_final_checks(start, end, s)) return;
  out_.push_back(Span{start, end, Kind::Org, Source::Rule});
}

}  // namespace

// Holds the state that carries over between run_to calls. candidates stays null when the whole
// text is read in one call.
struct OrgFinder::Walks {
  Walks(const TextView& view, std::vector<Span>& found) : trimmer(view, found) {}
  // Made when the text is read in stretches.
  std::unique_ptr<OrgCandidateScanner> candidates;
  std::vector<std::pair<std::size_t, std::size_t>> stretch;  // its candidates
  CandidateTrimmer trimmer;
  OrgDictionaryScan listed;
  bool candidates_done = false;
};

OrgFinder::OrgFinder(const TextView& view, bool use_dictionary)
    : view_(view), use_dictionary_(use_dictionary), walks_(std::make_unique<Walks>(view, found_)) {}

OrgFinder::~OrgFinder() = default;

// Calls may be made with to rising, and to is clamped to the text's size. The call that reaches
// the end marks the suffix finder done before the list scan runs. That call moves the held list
// hits after all Rule spans, so each Dict span follows them all.
void OrgFinder::run_to(std::size_t to) {
  const std::size_t n = view_.size();
  to = std::min(to, n);
  Walks& walks = *walks_;
  if (walks.candidates_done) {
    // Nothing left of the suffix finder.
  } else if (!walks.candidates && to == n) {
    // The whole text at once.
    const std::vector<std::pair<std::size_t, std::size_t>> candidates = find_org_candidates(view_);
    // A candidate gives one organisation at most but for the rare split at
    // 和: room for one each instead of a list that doubles as it grows.
    found_.reserve(candidates.size());
    for (const auto& [start, end] : candidates) walks.trimmer.process(start, end);
  } else {
    if (!walks.candidates) walks.candidates = std::make_unique<OrgCandidateScanner>(view_);
    walks.stretch.clear();
    walks.candidates->run_to(to, walks.stretch);
    for (const auto& [start, end] : walks.stretch) walks.trimmer.process(start, end);
    // Sized from the first stretch, the list stops doubling (each doubling
    // of a list as large as a large text's findings writes it again into
    // memory no cache holds). Room for one every eight characters at most.
    if (!sized_ && to < n && to > 0) {
      sized_ = true;
      // For example, with n = 1,000,000, to = 100,000 and 500 spans found, the room reserved is
      // 500 × 10 × 5/4 + 64 = 6,314. This is below the cap of n/8 = 125,000. n/to is integer
      // division.
      found_.reserve(std::min(found_.size() * (n / to) * 5 / 4 + 64, n / 8));
    }
  }
  if (to == n) walks.candidates_done = true;
  if (!use_dictionary_) return;
  if (walks.candidates_done && !listed_.empty()) {
    found_.insert(found_.end(), listed_.begin(), listed_.end());
    std::vector<Span>().swap(listed_);
  }
  // Until the suffix finder is done, list hits wait in listed_. After that, they go straight into
  // found_.
  walks.listed.run_to(view_, to, walks.candidates_done ? found_ : listed_);
}

std::vector<Span> OrgFinder::finish() {
  run_to(view_.size());
  // found_ is moved out, so this is the finder's last use.
  return std::move(found_);
}

std::vector<Span> detect_organisations(const TextView& view, bool use_dictionary) {
  OrgFinder finder(view, use_dictionary);
  return finder.finish();
}

}  // namespace ostrel
