// Organisation names: the suffix finder and the built-in organisation list.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

// Spans of the suffix finder (source Rule) followed, when use_dictionary is
// set, by hits of the built-in list (source Dict).
std::vector<Span> detect_organisations(const TextView& view, bool use_dictionary);

// detect_organisations a stretch at a time, in text order: over a large
// text each stretch can be read while it is still at hand from another
// walk over it (the rule pass's part). The spans, their order included, are
// those of detect_organisations.
class OrgFinder {
 public:
  OrgFinder(const TextView& view, bool use_dictionary);
  ~OrgFinder();
  OrgFinder(const OrgFinder&) = delete;
  OrgFinder& operator=(const OrgFinder&) = delete;

  // Reads the text up to character `to` (rising from call to call): the
  // suffix finder's candidates and the list's names that begin before it.
  void run_to(std::size_t to);
  // Reads the rest and gives the spans.
  std::vector<Span> finish();

 private:
  struct Walks;
  const TextView& view_;
  bool use_dictionary_;
  std::vector<Span> found_;
  // The list's hits while the suffix finder's are still coming: they go
  // after all of those.
  std::vector<Span> listed_;
  std::unique_ptr<Walks> walks_;  // writes to found_
  bool sized_ = false;
};

}  // namespace ostrel
