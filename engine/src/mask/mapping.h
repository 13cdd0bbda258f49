// The masking state: turns found spans into placeholders, partial masks or
// stars, remembers what every restorable replacement stands for, and
// restores texts written with placeholders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/flat_string_map.h"
#include "core/kinds.h"
#include "pattern/regex.h"

namespace ostrel {

// One user-edited replacement.
struct Override {
  Kind kind = Kind::Person;
  std::string original;
  std::string replacement;

  friend bool operator==(const Override&, const Override&) = default;
};

// Per holder of a partial mask, the kinds its text was masked as. Most
// texts are masked as one kind only: a byte per holder says which, and the
// few texts of several kinds keep them, one bit each, in a map.
class HolderKinds {
 public:
  // A new holder, masked as `kind`.
  void push_back(Kind kind) {
    first_.push_back(static_cast<uint8_t>(static_cast<uint8_t>(kind) + 1));
  }
  void add(uint32_t holder, Kind kind);
  bool contains(uint32_t holder, Kind kind) const;
  // Every holder forgets its kinds.
  void forget();

 private:
  static_assert(kKindCount <= 64, "several kinds are kept one bit each");
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kSeveral = 0xFF;
  BlockVector<uint8_t> first_;  // kNone, the kind plus one, or kSeveral
  std::unordered_map<uint32_t, uint64_t> several_;
};

// Per kind, a placeholder number.
using PlaceholderNumbers = std::array<uint64_t, kKindCount>;

struct Mapping {
  // Saved: placeholder or override replacement -> the text it replaced,
  // keys in byte-wise order.
  std::map<std::string, std::string> entries;
  Style style = Style::Placeholder;
  std::vector<Override> custom;

  // In memory only; rebuilt from `entries` by rebuild_index.
  std::unordered_map<std::string, std::string> memo[kKindCount];
  PlaceholderNumbers counters{};
  // Numbers that answers masked outside this table may hold (an earlier
  // table of the same user or agent): new placeholders stay above them,
  // also after rebuild_index, so that such an answer never restores to a
  // text of this table.
  PlaceholderNumbers numbered_elsewhere{};
  // Partial masks, in flat tables since a document may hand out tens of
  // thousands of them:
  // - per base of a partial mask (the base, then 乙, 丙, … follow it), its
  //   series number, and per series number its key (Person or not, then
  //   the base) and how many of its variants are taken in a row, so that a
  //   new text never walks the variants already handed out; texts in a row
  //   often share a series, so the last one is tried first;
  // - `partial_holders`: series number (4 bytes) + text -> the variant the
  //   text holds;
  // - `partial_kinds`: per `partial_holders` entry, the kinds the text was
  //   masked as since `memo` was last rebuilt: the memo of partial masks;
  // - `partial_masks`: mask -> `partial_mask_holders` entry, the
  //   `partial_holders` entry of its text. The masks themselves are not
  //   kept: a holder's series and variant spell its mask again.
  std::unordered_map<std::string, uint32_t> partial_series;
  std::vector<std::string> partial_series_keys;
  std::vector<std::size_t> partial_series_taken;
  uint32_t last_partial_series = 0;
  FlatStringMap partial_holders;
  HolderKinds partial_kinds;
  HashSlots partial_masks;
  BlockVector<uint32_t> partial_mask_holders;
};

// The replacement for one non-empty text of a kind; may add to the memo,
// the counters, `entries` and the partial masks.
std::string placeholder_for(Mapping& mapping, Kind kind, std::string_view text);

// Sets, changes or clears the user's replacement for (kind, original). A
// replacement that is already the key of another text's entry is refused.
Result<void> set_override(Mapping& mapping, Kind kind, std::string_view original,
                          std::string_view replacement);

// Takes over what `other` knows and `mapping` does not, then rebuilds.
void merge_mapping(Mapping& mapping, const Mapping& other);

// Rebuilds the memo and the counters from `entries`; no counter goes below
// `numbered_elsewhere`.
void rebuild_index(Mapping& mapping);

// New placeholders of each kind take numbers above `numbers` from now on.
void number_after(Mapping& mapping, const PlaceholderNumbers& numbers);

// An empty table of the same style that numbers after every placeholder
// `previous` handed out or kept clear of: what replaces a table the user
// clears while answers written with its placeholders are still about.
Mapping continued_mapping(const Mapping& previous);

// What a masking run could not make restorable although the style asked
// for placeholders.
struct MaskReport {
  // Texts starred because their kind had no number left (a table holding
  // the largest number of a kind); they have no entry to restore from.
  std::size_t unnumbered = 0;
};

// The masked text. Spans are character positions of `text`; a span that is
// empty, reaches past the text or starts inside an earlier span is skipped.
// New placeholders never take a key that the text already holds in any
// form that restoring accepts, so restoring cannot put a found text where
// the input had written the placeholder itself.
std::string mask_spans(std::string_view text, const std::vector<Span>& spans, Mapping& mapping);
std::string mask_spans(std::string_view text, const std::vector<Span>& spans, Mapping& mapping,
                       MaskReport& report);

// What a request leaves in clear although a value of its table may stand
// there: the kinds it does not mask and the words of its whitelist (one a
// line, as the request gave them).
struct LeftInClear {
  std::vector<Kind> kinds;
  std::string whitelist;
};

// A masked text that was read once more.
struct CheckedMask {
  std::string text;
  // Places replaced after the read, beside those of the spans.
  std::size_t added = 0;
};

// mask_spans, then the masked text read once more for what an AI service
// must not get in clear: every text the run replaced, every value the
// mapping holds under a placeholder and every original of the user's
// replacements, of any kind. Where one still stands readable outside the
// replacements (found as MaskedValues finds copies: two characters or
// more, never inside a longer Latin word or number, a name of Latin words
// also parted by a tab or a line break) and outside `clear`, it is
// replaced as that text is everywhere: the same placeholder for the same
// text. Fails, giving no text, when a value still stands readable after
// that.
Result<CheckedMask> mask_spans_checked(std::string_view text, const std::vector<Span>& spans,
                                       Mapping& mapping, MaskReport& report,
                                       const LeftInClear& clear);

// One plain or masked piece of the browser's masked view.
struct Segment {
  std::string text;
  std::optional<std::string> placeholder;  // none for a plain piece
  uint8_t kind = kNoKind;                  // kNoKind for a plain piece

  friend bool operator==(const Segment&, const Segment&) = default;
};

// The masked text in plain and masked pieces, replaced as mask_spans does.
std::vector<Segment> mask_segments(std::string_view text, const std::vector<Span>& spans,
                                   Mapping& mapping);

// Puts the replaced texts back: placeholders in loose forms ([ 人名 1 ],
// 【人名1】, ［人名１］: any of the brackets, blanks inside, full-width
// letters and digits) and the user's override replacements.
std::string restore_placeholders(std::string_view text, const Mapping& mapping);

// What a restore did: how many placeholders it put back, and the texts that
// look like placeholders of a kind but were left as written (a number the
// table does not hold, one written with a leading zero, brackets escaped
// with "\"), each
// once, in the order they first appear, the first `kListed` of them.
struct RestoreReport {
  static constexpr std::size_t kListed = 100;
  std::size_t restored = 0;
  std::vector<std::string> unrestored;
  bool more_unrestored = false;  // further ones were left out of the list
};
std::string restore_placeholders(std::string_view text, const Mapping& mapping,
                                 RestoreReport& report);

// The placeholder forms restoring accepts: any of three opening and three
// closing brackets, blanks inside; group 1 the label, group 2 the number.
// Masking reads the same forms to keep clear of the keys a text already
// holds; a document's restore finds its placeholders with it.
const Regex& loose_placeholder();
// The key a loose placeholder in `text` stands for: "[", the label, the
// number, "]", without the blanks, full-width letters and digits narrowed.
void loose_placeholder_key(std::string_view text, const Match& match, std::string& key);
// What the mapping restores a loose placeholder in `text` to: the entry of
// its key as written, else of its narrowed key; none when it holds neither.
const std::string* restored_text(const Mapping& mapping, std::string_view text, const Match& match);

// Small conversions used by the replacement code.
std::string first_char_string(std::u32string_view chars);

}  // namespace ostrel
