// Brands, products and domains: helpers shared with their tests.
#pragma once

#include <cstddef>

#include "text/text_view.h"

namespace ostrel {

// Whether the characters around [s, e) let it stand as a domain name: no
// letter, digit or address punctuation directly before or after it.
bool domain_boundary_ok(const TextView& view, std::size_t s, std::size_t e);

}  // namespace ostrel
