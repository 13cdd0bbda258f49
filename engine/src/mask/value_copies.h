// The texts a masking run replaces, looked for again in the rest of the
// text: a value masked in one place must not stay readable in another,
// whatever stands beside it there (a Latin name between Chinese
// characters, a citation key, a tab or a line break between the words of
// a name).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/multi_matcher.h"
#include "text/text_view.h"

namespace ostrel {

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
};

// One place where a value stands: byte range and the value's kind.
struct ValueCopy {
  ByteRange bytes;
  Kind kind = Kind::Person;
};

class MaskedValues {
 public:
  // `values` are the masked texts (UTF-8) and their kinds, in the order
  // masking met them; only the first kind of a text counts. Texts of one
  // character are left out, and so are kinds that are never repeated
  // (amounts, ages) unless `every_kind` says otherwise.
  MaskedValues(const std::vector<std::string_view>& values, const std::vector<Kind>& kinds,
               bool every_kind = false);

  bool empty() const { return patterns_.empty(); }

  // Every place of `text` outside `taken` (byte ranges in rising order,
  // not overlapping) where a value stands whole: the longest value at the
  // earliest place first, never one inside a longer Latin word or number
  // ("Lee" in "Leeds"), and a value of Latin words also with other blanks
  // or a line break between its words ("Tom⇥Prince" for "Tom Prince").
  // With `over_taken`, a copy may also hold whole ranges of `taken` (the
  // finding "A.⇥Atwater" inside the copy "H.⏎A.⇥Atwater" of "H. A.
  // Atwater"); the caller drops those. With `near`, only copies that begin
  // within `near` bytes of the edge of a range of `taken` are looked for.
  static constexpr std::size_t kEverywhere = ~std::size_t{0};
  std::vector<ValueCopy> copies_in(std::string_view text, const std::vector<ByteRange>& taken,
                                   bool over_taken = false, std::size_t near = kEverywhere) const;

 private:
  std::vector<std::string> patterns_;
  std::vector<Kind> kinds_;
  MultiMatcher matcher_;
  // The values' first two bytes, one bit per pair: most places of a text
  // are turned away by one test, before the matcher is asked.
  std::vector<uint64_t> heads_;
  std::array<bool, 256> firsts_{};
};

// Adds to `spans` (findings of `view`, in start order, not overlapping) a
// span for every further place where the text of a name among them stands whole,
// of its kind, and drops the findings such a copy holds whole; keeps the
// start order. What masking then replaces leaves no masked value readable
// elsewhere, while a place the user unmarks later stays unmarked.
void add_copies_of_values(std::vector<Span>& spans, const TextView& view);

}  // namespace ostrel
