// The server's few pages of its own (login, the launch-key notice, a
// restored result) share one head: language, character set, viewport.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// A whole page: `title` (already escaped) and `style` go into the head,
// `body` between the body tags, each as given.
std::string html_page(std::string_view title, std::string_view style, std::string_view body);

}  // namespace ostrel
