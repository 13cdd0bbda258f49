// Test support: the candidates of one block (or of the whole rule pass) as
// readable strings "Kind start end text", so that a table of cases reads
// like the output of the rule_candidates tool.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "rules/blocks.h"
#include "rules/start_index.h"
#include "rules/start_set_table.h"
#include "text/text_view.h"

namespace ostrel::testing {

using Block = RuleBlock*;

// A random text of up to `most` of the pieces, for comparing a hand scan
// with the pattern it stands for.
inline std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces,
                               int most) {
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, most);
  std::string text;
  for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
  return text;
}

inline std::string describe(const TextView& view, const Span& s) {
  return std::string(kind_name(s.kind)) + " " + std::to_string(s.start) + " " +
         std::to_string(s.end) + " " + view_substring(view, s.start, s.end);
}

inline std::vector<std::string> describe_all(const TextView& view, const Candidates& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.push_back(describe(view, s));
  return out;
}

// The candidates of a block run on its own over a view, with an index of
// its own as the rule pass would build.
inline Candidates run_block(Block block, const TextView& view) {
  const StartIndex starts(view, start_set_table());
  Candidates out;
  block(view, starts, out);
  return out;
}

inline std::vector<std::string> candidates_of(Block block, std::string_view text) {
  TextView view = build_text_view(text);
  const Candidates out = run_block(block, view);
  return describe_all(view, out);
}

struct BlockCase {
  std::string_view text;
  std::vector<std::string> expected;
};

// Runs a block over each case's text and compares its candidates.
inline void expect_cases(Block block, const std::vector<BlockCase>& cases) {
  for (const BlockCase& c : cases) EXPECT_EQ(candidates_of(block, c.text), c.expected) << c.text;
}

// "Kind start end" of each candidate of a block, in the order appended;
// every candidate of the rule pass must carry the source Rule.
inline std::vector<std::string> positions_of(Block block, std::string_view text) {
  TextView view = build_text_view(text);
  const Candidates out = run_block(block, view);
  std::vector<std::string> described;
  for (const Span& s : out) {
    EXPECT_EQ(s.source, Source::Rule);
    described.push_back(std::string(kind_name(s.kind)) + " " + std::to_string(s.start) + " " +
                        std::to_string(s.end));
  }
  return described;
}

struct PositionCase {
  const char* text;
  std::vector<std::string> spans;
};

inline void expect_positions(Block block, const std::vector<PositionCase>& cases) {
  for (const PositionCase& c : cases) EXPECT_EQ(positions_of(block, c.text), c.spans) << c.text;
}

}  // namespace ostrel::testing
