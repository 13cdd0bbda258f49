// Fuzz target for what the browser routes read from a request before any
// file or session is touched: the static path decoding, the parameter and
// mount routing, and the cross-site test over Origin and Host. Input: the
// path, then the Origin, Host and X-Forwarded-Host values, one a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http.h"
#include "web/static_paths.h"
#include "web/web_replies.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> lines(std::string_view in) {
  std::vector<std::string_view> out;
  while (out.size() < 4) {
    auto nl = in.find('\n');
    out.push_back(in.substr(0, nl));
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
  while (out.size() < 4) out.emplace_back();
  return out;
}

void check_static_path(std::string_view path) {
  auto rel = ostrel::decode_static_path(path);
  if (!rel) return;
  check(ostrel::is_utf8(*rel));
  check(rel->find('\\') == std::string::npos && rel->find('\0') == std::string::npos);
  check(rel->empty() || rel->front() != '/');
  std::size_t pos = 0;
  for (;;) {
    auto slash = rel->find('/', pos);
    std::string_view seg = std::string_view(*rel).substr(
        pos, slash == std::string::npos ? std::string::npos : slash - pos);
    check(seg != "." && seg != "..");
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
}

void check_routing(std::string_view path) {
  ostrel::Router router;
  router.add("POST", "/api/cmd/{name}", [](ostrel::RequestPtr req, ostrel::Responder respond) {
    check(ostrel::is_utf8(req->route_param));
    respond(ostrel::text_response(200, ""));
  });
  router.mount("/_web", [](ostrel::RequestPtr req, ostrel::Responder respond) {
    check(req->path.starts_with("/_web"));
    respond(ostrel::text_response(200, ""));
  });
  router.fallback([](ostrel::RequestPtr, ostrel::Responder respond) {
    respond(ostrel::text_response(404, ""));
  });
  auto req = std::make_shared<ostrel::Request>();
  req->method = "POST";
  req->target = std::string(path);
  ostrel::split_target(req->target, req->path, req->query);
  int status = 0;
  router.dispatch(req, ostrel::Responder([&](ostrel::Response r) { status = r.status; }));
  check(status == 200 || status == 400 || status == 404);
}

void check_cross_site(std::string_view origin, std::string_view host, std::string_view forwarded) {
  ostrel::Request req;
  req.headers = {{"Origin", std::string(origin)},
                 {"Host", std::string(host)},
                 {"X-Forwarded-Host", std::string(forwarded)}};
  bool cross = ostrel::is_cross_site_request(req);
  // A page served from this host may always post to it.
  if (!host.empty() && host.find_first_of("/ \t,") == std::string_view::npos &&
      origin == "http://" + std::string(host)) {
    check(!cross);
  }
  // A fetch metadata header decides alone.
  req.headers.emplace_back("Sec-Fetch-Site", "same-origin");
  check(!ostrel::is_cross_site_request(req));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto parts = lines(in);
  check_static_path(parts[0]);
  check_routing(parts[0]);
  check_cross_site(parts[1], parts[2], parts[3]);
  return 0;
}
