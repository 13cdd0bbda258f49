// The rule pass: every recogniser with a fixed written shape or a telling
// context, run over one text view in a fixed order. It only proposes
// candidates; span resolution decides between them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "pattern/regex.h"
#include "text/text_view.h"

namespace ostrel {

// Another walk over the text from start to end, run beside the rule pass
// so that it reads each part of a large text while the rule blocks have
// just brought it into the cache.
class PassCompanion {
 public:
  virtual ~PassCompanion() = default;
  // Reads the text up to character `to`: called with rising `to`, over a
  // large text after the blocks of each part, the last time with the text's
  // size.
  virtual void run_to(std::size_t to) = 0;
};

// Candidate spans (source Rule) in the order the blocks appended them.
// `expected` is room to reserve for them (a list grown by doubling may
// hold twice its size, and three times while it moves). `beside`, if
// given, reads the text along with the blocks.
std::vector<Span> detect_by_rules(const TextView& view, std::size_t expected = 0,
                                  PassCompanion* beside = nullptr);

// The same with the part-wise blocks run over parts of `part_size`
// characters whatever the text's size (detect_by_rules runs a text of up
// to a million characters block after block over the whole text, a larger
// one in parts of 64K characters), and the dense start sets
// listed or not. For tests.
std::vector<Span> detect_by_rules_in_parts(const TextView& view, std::size_t part_size,
                                           bool list_dense = true, PassCompanion* beside = nullptr);

}  // namespace ostrel
