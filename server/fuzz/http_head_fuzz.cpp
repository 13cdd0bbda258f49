// Fuzz target for the request reader: whatever bytes a client sends, the
// reader stops cleanly, keeps within its limits, and reads the same
// requests whether the bytes come at once or in pieces. The Host header of
// each request read goes through the host guard's test, which vouches only
// for host texts made of name, address and port characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/host_guard.h"
#include "transport/request_parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Seen {
  std::string method, target, body;
  std::size_t headers = 0;
  bool too_large = false;
  bool operator==(const Seen&) const = default;
};

void check_host(std::optional<std::string_view> host) {
  if (!host) return;
  static const ostrel::HostPolicy policy{{"veskor.example", ".intra.example"}, false};
  if (!ostrel::host_is_vouched(policy, *host)) return;
  for (char c : *host) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '.' || c == ':' || c == '[' || c == ']' ||
                         c == '-' || c == '_' || c == ' ' || c == '\t';
    check(allowed);
  }
}

// Which limit or syntax rule a broken head meets first can depend on where
// the pieces end (http_parser reports a value only when it has seen its
// end), so only refusal itself has to agree.
struct Outcome {
  std::vector<Seen> requests;
  int error = 0;
  bool operator==(const Outcome& o) const {
    return requests == o.requests && (error != 0) == (o.error != 0);
  }
};

// Feeds `in` in pieces of the sizes `cut` gives, as a connection would.
template <typename Cut>
Outcome read_all(std::string_view in, Cut cut) {
  ostrel::HeadLimits limits;
  limits.max_target = 512;
  limits.max_field_value = 512;
  limits.max_fields = 16;
  limits.max_head = 2048;
  limits.max_body = 4096;
  ostrel::RequestParser parser(limits);
  Outcome out;
  std::size_t at = 0;
  while (at < in.size()) {
    std::size_t piece = std::min(in.size() - at, cut(at));
    std::string_view bytes = in.substr(at, piece);
    while (!bytes.empty()) {
      auto step = parser.feed(bytes);
      check(step.consumed <= bytes.size());
      bytes.remove_prefix(step.consumed);
      if (step.stop == ostrel::RequestParser::Stop::Error) {
        int s = parser.error_status();
        check(s == 400 || s == 414 || s == 431);
        out.error = s;
        return out;
      }
      if (step.stop == ostrel::RequestParser::Stop::Message) {
        bool keep = parser.keep_alive() && !parser.upgrade();
        auto r = parser.take_request();
        check(r->target.size() <= limits.max_target);
        check(r->headers.size() <= limits.max_fields);
        check(r->body.size() <= limits.max_body);
        check(!r->body_too_large || r->body.empty());
        check(r->body.data() == r->owned_body.data());
        check_host(r->header("Host"));
        out.requests.push_back(
            {r->method, r->target, std::string(r->body), r->headers.size(), r->body_too_large});
        if (!keep) return out;
      }
      if (step.stop == ostrel::RequestParser::Stop::NeedMore) check(bytes.empty());
    }
    at += piece;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Outcome whole = read_all(in, [&](std::size_t) { return in.size(); });
  Outcome bytewise = read_all(in, [](std::size_t) { return std::size_t{1}; });
  Outcome uneven = read_all(
      in, [&](std::size_t at) { return std::size_t{1} + static_cast<unsigned char>(in[at]) % 17; });
  check(whole == bytewise);
  check(whole == uneven);
  return 0;
}
