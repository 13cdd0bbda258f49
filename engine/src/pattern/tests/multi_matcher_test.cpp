/*
 * Checks MultiMatcher's leftmost-longest choice, its handling of duplicate and empty patterns, and
 * ASCII case folding. It also compares it with a brute-force scan on random strings over a
 * four-letter alphabet.
 */
#include "pattern/multi_matcher.h"

#include <gtest/gtest.h>

#include <random>

namespace ostrel {
namespace {

// Leftmost-longest by brute force: at each position the longest pattern,
// the lowest number among equals.
std::vector<LiteralMatch> oracle(const std::vector<std::string>& pats, const std::string& text,
                                 bool fold) {
  auto eq = [&](char a, char b) {
    if (fold) {
      a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
      b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
    }
    return a == b;
  };
  std::vector<LiteralMatch> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t best_len = 0, best = 0;
    for (std::size_t p = 0; p < pats.size(); ++p) {
      const std::string& s = pats[p];
      // Skipping patterns no longer than the best so far drops empty ones and keeps the first,
      // lowest-numbered, of equal length. A best_len of 0 then means no hit at i.
      if (s.empty() || s.size() <= best_len || i + s.size() > text.size()) continue;
      bool ok = true;
      for (std::size_t k = 0; k < s.size() && ok; ++k) ok = eq(text[i + k], s[k]);
      if (ok) best_len = s.size(), best = p;
    }
    if (best_len) {
      out.push_back({i, i + best_len, best});
      i += best_len;
    } else {
      ++i;
    }
  }
  return out;
}

bool same(const std::vector<LiteralMatch>& a, const std::vector<LiteralMatch>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].pattern != b[i].pattern)
      return false;
  }
  return true;
}

TEST(MultiMatcher, LeftmostLongestAndEmptyPatternsSkipped) {
  MultiMatcher m(std::vector<std::string>{"", "张先生", "张先生的助理", "张先生"});
  // The 18-byte pattern 2 wins at byte 0. After the three-byte 和, the second 张先生 starts at byte
  // 21, where the duplicates 1 and 3 tie.
  auto hits = m.find_all("张先生的助理和张先生");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].pattern, 2u);
  EXPECT_EQ(hits[1].pattern, 1u);  // duplicates: the lower number wins
  EXPECT_EQ(hits[1].start, 21u);
  EXPECT_EQ(m.replace_all("x张先生y", [](std::size_t) { return std::string_view("Z"); }), "xZy");
  // A matcher whose only pattern is empty reports nothing, rather than an empty match at each
  // position.
  MultiMatcher only_empty(std::vector<std::string>{""});
  EXPECT_TRUE(only_empty.find_all("abc").empty());
}

TEST(MultiMatcher, AsciiCaseFolding) {
  MultiMatcher m(std::vector<std::string>{"IBM"}, true);
  // Folding matches all three spellings; without it only the exact "IBM" matches.
  EXPECT_EQ(m.find_all("ibm Ibm IBM").size(), 3u);
  MultiMatcher exact(std::vector<std::string>{"IBM"});
  EXPECT_EQ(exact.find_all("ibm Ibm IBM").size(), 1u);
}

TEST(MultiMatcher, AgreesWithBruteForceOnRandomInput) {
  std::mt19937 rng(7);
  const std::string alphabet = "abAB";
  auto rand_str = [&](std::size_t max_len) {
    // Lengths start at 0, so empty patterns and empty texts occur. The alternating fold flag runs
    // both modes over the same generator.
    std::string s(rng() % (max_len + 1), 'a');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> pats(1 + rng() % 6);
    for (auto& p : pats) p = rand_str(4);
    std::string text = rand_str(40);
    bool fold = round % 2;
    EXPECT_TRUE(same(MultiMatcher(pats, fold).find_all(text), oracle(pats, text, fold)))
        << "text " << text;
  }
}

}  // namespace
}  // namespace ostrel
