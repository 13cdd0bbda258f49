// Organisation names: the suffix finder and the built-in organisation list.
#pragma once

#include <vector>

#include "core/kinds.h"
#include "text/text_view.h"

namespace ostrel {

// Spans of the suffix finder (source Rule) followed, when use_dictionary is
// set, by hits of the built-in list (source Dict).
std::vector<Span> detect_organisations(const TextView& view, bool use_dictionary);

// The suffix finder alone: names that end in an organisation suffix, in the
// order their candidates are processed (source Rule).
std::vector<Span> find_organisations(const TextView& view);

}  // namespace ostrel
