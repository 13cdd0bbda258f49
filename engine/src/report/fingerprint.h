// The fingerprint under which like errors are counted together: the kind,
// a colon and a 64-bit FNV-1a hash of the text with quoted fragments
// removed, digit runs folded to "0" and white space dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

uint64_t fnv1a64(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL);

// The first `limit` characters that are not Unicode white space, joined.
std::string take_non_blank_chars(std::string_view text, std::size_t limit);

// "{kind}:{16 lowercase hex digits}".
std::string compute_fingerprint(std::string_view kind, std::string_view text);

}  // namespace ostrel
