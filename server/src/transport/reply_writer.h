// How a reply goes out as bytes: its head, the chunks of a streamed body,
// and the timer a streamed reply's source runs on beside its connection.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace ostrel {

// The status line and headers of `r` (a handler's copies of the headers the
// transport writes itself dropped), with the body's length, or chunked.
std::string serialize_head(const Response& r, std::size_t body_length, bool close, bool http10,
                           bool chunked = false);

// A whole reply, head and body, after which the connection ends.
std::string closing_reply(const Response& r);

bool status_has_no_body(int status);

// One chunk of a chunked body, and the end of the body.
void append_chunk(std::string& out, std::string_view chunk);
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

// A timer on a strand (a stream's connection's): its runs and posted work
// never overlap, nor overlap the connection's own work.
std::shared_ptr<RuntimeTimer> make_strand_timer(asio::any_io_executor strand);

}  // namespace ostrel
