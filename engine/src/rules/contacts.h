// The shapes of the contact blocks that are scanned by hand rather than by
// their pattern over the whole text (see blocks.h for the blocks).
#pragma once

#include <functional>
#include <string_view>

#include "pattern/regex.h"

namespace ostrel {

// An e-mail address.
extern const std::string_view EMAIL_PATTERN;

// Calls f for each match of EMAIL_PATTERN in `text`, as Regex::for_each of
// the pattern would, trying it only before each @.
void for_each_email(std::string_view text, const std::function<void(const Match&)>& f);

}  // namespace ostrel
