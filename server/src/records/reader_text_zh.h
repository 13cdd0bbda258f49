// The JSON reader's messages in Chinese, for the page and MCP: their users
// read Chinese, and the reader's own English texts stay for the REST API,
// whose clients match on them.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "records/json_error.h"

namespace ostrel {

// One reader message, with or without its " at line L column C", in
// Chinese: what was wrong, the member or value it names, and where. A
// message that is not the reader's (already Chinese) comes back unchanged.
std::string reader_text_zh(std::string_view message);

// A request body's error in Chinese: the way to the failing value, then
// reader_text_zh of its text.
std::string body_error_zh(const JsonError& error);

// What a user of the page or MCP reads of an error: its chain without the
// links that are a library's or the system's own English text (every
// message of ours is Chinese); the outermost message when none is left.
std::string readable_text(const Error& error);

}  // namespace ostrel
