// Candidate runs of the suffix finder: 2 to 24 name characters (as few as
// possible) ending in an organisation suffix, then any number of further
// groups of up to 12 name characters (as many as possible) ending in a
// suffix. That is the leftmost-first match set of org_candidate_pattern();
// the scanner finds the same matches in linear time without backtracking.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text_view.h"

namespace ostrel {

// Function words, pronouns and punctuation that never belong to a name.
bool is_org_boundary_char(char32_t c);

// The pattern the scanner is equivalent to (kept for tests and tools).
const std::string& org_candidate_pattern();

// The successive non-overlapping matches a stretch at a time, so that a
// caller can look at each stretch's candidates while the stretch is cached.
class OrgCandidateScanner {
 public:
  explicit OrgCandidateScanner(const TextView& view);
  ~OrgCandidateScanner();
  OrgCandidateScanner(const OrgCandidateScanner&) = delete;
  OrgCandidateScanner& operator=(const OrgCandidateScanner&) = delete;

  // Appends the matches that begin before character `to`, going on from
  // where the last call stopped. A match may end past `to`, and the next
  // one is looked for from its end.
  void run_to(std::size_t to, std::vector<std::pair<std::size_t, std::size_t>>& out);

  struct Walk;

 private:
  std::u32string_view text_;
  std::unique_ptr<Walk> walk_;
  std::size_t s_ = 0;  // where the walk goes on from
};

// [start, end) character ranges of the successive non-overlapping matches.
std::vector<std::pair<std::size_t, std::size_t>> find_org_candidates(const TextView& view);

}  // namespace ostrel
