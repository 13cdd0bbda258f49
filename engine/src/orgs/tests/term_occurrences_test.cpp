// The one-pass term search against one substring search per term.
#include "orgs/term_occurrences.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Reference search: it restarts each find at the end of the previous hit, not one byte later, so
// hits of one term never overlap. An empty term returns no positions at once, as the one-pass
// search gives empty terms none.
std::vector<std::size_t> naive(std::string_view text, std::string_view term) {
  std::vector<std::size_t> out;
  if (term.empty()) return out;
  for (std::size_t at = text.find(term); at != std::string_view::npos;
       at = text.find(term, at + term.size())) {
    out.push_back(at);
  }
  return out;
}

TEST(TermOccurrences, AgreesWithOneSearchPerTerm) {
  // Stray lead and continuation bytes and a four-byte character too.
  static const char* const kTokens[] = {"哈",   "张",   "伟",   "a",    "A",
                                        "公司", "鸿运", "\xE5", "\x88", "😀"};
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> tok(0, std::size(kTokens) - 1);
  auto random_string = [&](int max_tokens) {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(0, max_tokens)(rng); n > 0; --n) {
      s += kTokens[tok(rng)];
    }
    return s;
  };
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> owned;
    // Up to eight terms of up to four tokens each, so terms may be empty, repeated or made of
    // stray bytes, and each keeps its own result list.
    for (int n = std::uniform_int_distribution<int>(0, 8)(rng); n > 0; --n) {
      owned.push_back(random_string(4));
    }
    const std::vector<std::string_view> terms(owned.begin(), owned.end());
    const std::string text = random_string(60);
    const auto found = find_term_occurrences(text, terms);
    ASSERT_EQ(found.size(), terms.size());
    for (std::size_t t = 0; t < terms.size(); ++t) {
      ASSERT_EQ(found[t], naive(text, terms[t])) << text << " / " << terms[t];
    }
  }
}

TEST(TermOccurrences, SelfOverlappingTermsDoNotOverlap) {
  // Offsets are in bytes, three per 哈. Both terms share one trie path, but the restart point is
  // kept per term, so 哈's hits at every third byte never block 哈哈's hits at 0 and 6.
  const auto found = find_term_occurrences("哈哈哈哈哈", {"哈哈", "哈"});
  EXPECT_EQ(found[0], (std::vector<std::size_t>{0, 6}));
  EXPECT_EQ(found[1], (std::vector<std::size_t>{0, 3, 6, 9, 12}));
}

}  // namespace
}  // namespace ostrel
