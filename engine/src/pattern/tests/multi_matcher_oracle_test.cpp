// The multi-pattern matcher against a brute-force leftmost-longest scan on
// random patterns and texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/multi_matcher.h"

namespace ostrel {
namespace {

// Folds ASCII capitals only. Bytes of multi-byte UTF-8 characters never fall in 'A'..'Z', so the
// Han tokens always compare exactly.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool matches_at(std::string_view text, std::size_t pos, std::string_view pat, bool fold_case) {
  // An empty pattern never matches here, so the oracle never reports one. The bound check keeps
  // the comparison inside the text.
  if (pat.empty() || pos + pat.size() > text.size()) return false;
  for (std::size_t k = 0; k < pat.size(); ++k) {
    char a = text[pos + k];
    char b = pat[k];
    if (fold_case ? fold(a) != fold(b) : a != b) return false;
  }
  return true;
}

// Leftmost-longest, non-overlapping; among equal lengths the lowest number.
std::vector<LiteralMatch> oracle(const std::vector<std::string>& patterns, std::string_view text,
                                 bool fold_case) {
  std::vector<LiteralMatch> out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool found = false;
    LiteralMatch best;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (!matches_at(text, i, patterns[p], fold_case)) continue;
      // Strict > keeps the lowest-numbered pattern among those of equal length, which settles the
      // duplicate added in the random test.
      if (!found || patterns[p].size() > best.end - best.start) {
        best = {i, i + patterns[p].size(), p};
        found = true;
      }
    }
    // After a hit the scan resumes at its end, so matches never overlap. Otherwise it moves one
    // byte; that cannot start a false match inside a character, because a pattern's first byte is
    // a lead byte, never a continuation byte.
    if (found) {
      out.push_back(best);
      i = best.end;
    } else {
      ++i;
    }
  }
  return out;
}

std::string random_string(std::mt19937& rng, std::size_t max_tokens) {
  // Few distinct tokens so that patterns share prefixes and overlap often;
  // multi-byte tokens share their lead bytes.
  static const char* const kTokens[] = {"a", "b", "A", "B", "中", "文", "中国", "-"};
  // The token count can be zero, so empty patterns and empty texts are among the cases.
  std::uniform_int_distribution<std::size_t> len(0, max_tokens);
  std::uniform_int_distribution<std::size_t> tok(0, std::size(kTokens) - 1);
  std::string s;
  for (std::size_t n = len(rng); n > 0; --n) s += kTokens[tok(rng)];
  return s;
}

bool same(const std::vector<LiteralMatch>& a, const std::vector<LiteralMatch>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].pattern != b[i].pattern)
      return false;
  }
  return true;
}

TEST(MultiMatcherOracle, RandomPatternsAndTexts) {
  std::mt19937 rng(20261214);
  for (int round = 0; round < 400; ++round) {
    const bool fold_case = round % 2 == 1;
    std::vector<std::string> patterns;
    std::uniform_int_distribution<int> count(1, 12);
    for (int n = count(rng); n > 0; --n) patterns.push_back(random_string(rng, 4));
    if (round % 5 == 0) patterns.push_back(patterns.front());  // a duplicate: lowest number wins
    const MultiMatcher matcher(patterns, fold_case);
    for (int t = 0; t < 10; ++t) {
      const std::string text = random_string(rng, 40);
      const std::vector<LiteralMatch> expected = oracle(patterns, text, fold_case);
      ASSERT_TRUE(same(matcher.find_all(text), expected))
          << "round " << round << " text \"" << text << "\" fold " << fold_case;
      LiteralMatch m;
      // longest_at is checked at every position, the end included. The oracle run on the suffix
      // hits at offset 0 exactly when some pattern starts at pos, and that first match is the
      // longest there. Its end is relative to the suffix, hence m.end - pos.
      for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        std::vector<LiteralMatch> at =
            oracle(patterns, std::string_view(text).substr(pos), fold_case);
        const bool expect_hit = !at.empty() && at.front().start == 0;
        ASSERT_EQ(matcher.longest_at(text, pos, m), expect_hit) << text << " @" << pos;
        if (expect_hit) {
          EXPECT_EQ(m.end - pos, at.front().end);
          EXPECT_EQ(m.pattern, at.front().pattern);
        }
      }
    }
  }
}

TEST(MultiMatcherOracle, ReplaceAllAgreesWithTheMatches) {
  // With folding, "ABC" at byte 1 takes pattern 1 over the shorter "ab", and 中国 takes 2. The final
  // "ab" and "B" take 0 and 4; the empty pattern 3 never fires.
  const std::vector<std::string> patterns = {"ab", "abc", "中国", "", "B"};
  const MultiMatcher matcher(patterns, true);
  const std::string out = matcher.replace_all("xABCx中国abB", [](std::size_t p) {
    return std::string_view(p == 1 ? "<1>" : p == 2 ? "<2>" : p == 0 ? "<0>" : "<4>");
  });
  EXPECT_EQ(out, "x<1>x<2><0><4>");
}

}  // namespace
}  // namespace ostrel
