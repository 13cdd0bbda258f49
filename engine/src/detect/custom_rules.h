// Users' own patterns. They run over every text the user sends, so each is
// compiled with bounded matching and a size cap (and searched in a way that
// can keep to a deadline, see Regex::for_each_until), and refused when it
// would match nothing at all or swallow ordinary prose.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pattern/regex.h"

namespace ostrel {

inline constexpr std::size_t kCustomRuleMaxCompiledSize = 1'048'576;
inline constexpr std::size_t kCustomRuleMaxTestResults = 50;

// Options every user pattern is compiled with.
RegexOptions custom_rule_options();

// The compiled pattern, or an error whose plain text is the Chinese refusal
// shown to the user.
Result<Regex> compile_custom_rule(std::string_view pattern);

// What the pattern finds in `sample` (group 1 when it took part, else the
// whole match), at most 50 texts in match order; or the refusal.
Result<std::vector<std::string>> test_custom_rule(std::string_view pattern,
                                                  std::string_view sample);

}  // namespace ostrel
