// Organisation span filter: drops organisation spans naming state bodies,
// provincial governments and their departments, colleges named after their
// disciplines, and well-known platforms, unless the text around a platform
// name says that somebody works there. The lists (rules/known_bodies.h) are
// shared with the recognisers that must not report these names in the
// first place.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/kinds.h"
#include "rules/known_bodies.h"
#include "text/text_view.h"

namespace ostrel {

bool is_state_body_name(std::string_view text);
bool is_known_platform_name(std::string_view text);

// A college named after its disciplines: 计算机科学与技术学院, 外国语学院.
bool is_college_name(std::string_view text);
// As is_college_name, also trying the text without its first character.
bool is_college_name_loose(std::string_view text);

// Whether the text around an organisation span says that someone works
// there. `person_starts` holds the start positions of the person spans of
// the same list, sorted ascending.
bool has_workplace_context(const Span& span, const TextView& view,
                           std::span<const std::size_t> person_starts);

// True keeps the span; spans of kinds other than Org are always kept.
// `person_starts` as for has_workplace_context.
bool keep_org_span(const Span& span, const TextView& view,
                   std::span<const std::size_t> person_starts);

}  // namespace ostrel
