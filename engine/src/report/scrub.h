// The scrubbing of error texts before they are queued or sent: home and
// user folders, document names (whole, where quotes or a path show where
// they begin), absolute folders anywhere, e-mail addresses, long numbers
// and numbers of seven digits or more written in groups are replaced, so that an automatic report
// never carries who the user is or what they worked on. Linear in the text's length whatever it
// holds.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The steps with `home` as the home folder (nothing is done for it
// when it is shorter than 4 bytes).
std::string sanitize_error_text_with_home(std::string_view text, std::string_view home);

// The same with the home folder of the process: HOME, else USERPROFILE
// (bytes that are not UTF-8 become U+FFFD).
std::string sanitize_error_text(std::string_view text);

// The first `limit` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view truncate_chars(std::string_view text, std::size_t limit);

}  // namespace ostrel
