// Brands, products and domains: helpers shared with their tests.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/blocks.h"
#include "rules/start_sets.h"
#include "text/text_view.h"

namespace ostrel {

// Whether the characters around [s, e) let it stand as a domain name: no
// letter, digit or address punctuation directly before or after it.
bool domain_boundary_ok(const TextView& view, std::size_t s, std::size_t e);

// Whether the text holds a character that matches an ASCII letter of a
// pattern when case is ignored with Unicode rules: the Kelvin sign (k), the
// long s (s) and the Turkish i forms.
bool has_odd_case_letter(std::string_view text);

// A domain name: dotted labels and a known ending, in any case. The
// look-behind refuses the starts that domain_boundary_ok refuses anyway, and
// every character of a match is one of them, so the found names are the
// same; without it a long chain of dotted labels is scanned again from
// every label.
inline constexpr std::string_view DOMAIN_PATTERN =
    R"re((?i)(?<![a-z0-9@./:_\-])(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:com\.cn|net\.cn|org\.cn|gov\.cn|edu\.cn|com|cn|net|org|io|top|xyz|info|vip|cc|tv|ai|app|tech|site|online|ltd|shop|club|wang|link))re";

// The successive matches of DOMAIN_PATTERN in the view's text, as byte
// ranges: the same as a plain walk of the pattern, but only tried at the
// start of a label that ends in a point.
std::vector<std::pair<std::size_t, std::size_t>> domain_pattern_matches(const TextView& view);

// An Android or Java package name (com.example.app).
inline constexpr std::string_view PACKAGE_PATTERN =
    R"((?<![A-Za-z0-9@./:_\-])(?:com|cn|org|net|io|me|top)\.[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+)";

// The successive matches of PACKAGE_PATTERN, as byte ranges: tried only
// where one of its first words stands right before a point.
std::vector<std::pair<std::size_t, std::size_t>> package_pattern_matches(const TextView& view);

RuleBlock detect_brands_and_domains;

// The start set the block reads.
StartSetDef brand_anchor_chars_set();

}  // namespace ostrel
