// Identifiers nobody can guess: sessions, MCP sessions, keys.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// 32 lowercase hexadecimal characters from the system's random source.
std::string random_hex();
std::string hex_lower(std::string_view bytes);

}  // namespace ostrel
