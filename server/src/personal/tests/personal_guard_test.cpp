#include "personal/personal_guard.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kCookie = "ot_key=" + kKey;

struct Outcome {
  Response response;
  bool reached_inner = false;
  bool stamped = false;
};

// Runs one request through the guard in front of a handler that answers
// 200 "inner".
Outcome run_guard(std::optional<std::string> host, std::string target,
                  std::vector<std::string> cookies = {}, std::string method = "GET") {
  auto state = std::make_shared<AppState>();
  state->key = kKey;
  state->port.store(4321);
  SteadyTime old = std::chrono::steady_clock::now() - std::chrono::hours(1);
  state->last_request = old;

  auto req = std::make_shared<Request>();
  req->method = method;
  req->target = target;
  split_target(target, req->path, req->query);
  if (host) req->headers.emplace_back("Host", *host);
  for (auto& c : cookies) req->headers.emplace_back("Cookie", c);

  Outcome out;
  Handler app = apply_layers({personal_guard(state)}, [&](RequestPtr, Responder respond) {
    out.reached_inner = true;
    respond(text_response(200, "inner"));
  });
  app(req, Responder([&](Response r) { out.response = std::move(r); }));
  out.stamped = state->last_request != old;
  return out;
}

TEST(PersonalGuardTest, OnlyThisRunsLoopbackHostAndPortGetIn) {
  struct Case {
    std::optional<std::string> host;
    bool admitted;
  } cases[] = {
      {"127.0.0.1:4321", true},      {"localhost:4321", true},   {"LOCALHOST:4321", false},
      {"[::1]:4321", false},         {"127.0.0.1", false},       {"localhost", false},
      {"127.0.0.1:4322", false},     {"127.0.0.1:4321 ", false}, {"evil.example:4321", false},
      {"127.0.0.1:4321\x01", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    for (const std::string path : {"/healthz", "/api/cmd/status"}) {
      Outcome out = run_guard(c.host, path, {kCookie}, "POST");
      std::string label = c.host.value_or("(none)") + " " + path;
      if (c.admitted) {
        EXPECT_EQ(out.response.status, 200) << label;
      } else {
        EXPECT_EQ(out.response.status, 403) << label;
        EXPECT_EQ(out.response.body, "只允许从本机访问") << label;
        EXPECT_EQ(out.response.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_FALSE(out.reached_inner) << label;
        EXPECT_FALSE(out.stamped) << label;
      }
    }
  }
}

TEST(PersonalGuardTest, HealthAnswersWithoutCookieOrStamp) {
  for (const std::string& target :
       std::vector<std::string>{"/healthz", "/healthz?k=" + kKey, "/healthz?x=1"}) {
    for (const std::string method : {"GET", "POST", "DELETE"}) {
      Outcome out = run_guard("127.0.0.1:4321", target, {}, method);
      EXPECT_EQ(out.response.status, 200) << target;
      EXPECT_EQ(out.response.body, "ostrel-personal");
      EXPECT_EQ(out.response.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_FALSE(out.reached_inner);
      EXPECT_FALSE(out.stamped);
    }
  }
  // Only the exact path: the others are guarded like any page.
  EXPECT_EQ(run_guard("127.0.0.1:4321", "/healthz/").response.status, 403);
}

TEST(PersonalGuardTest, LaunchKeyAndCookieDecideInTheirOrder) {
  enum Expect { Redirect, Inner, Refused };
  struct Case {
    std::string target;
    std::vector<std::string> cookies;
    Expect expect;
  } cases[] = {
      {"/?k=" + kKey, {}, Redirect},
      {"/api/cmd/status?a=1&k=" + kKey, {}, Redirect},
      {"/?k=" + kKey, {kCookie}, Redirect},  // the key wins over a valid cookie
      {"/?k=" + kKey + "&x", {}, Redirect},
      {"/?k=wrong&k=" + kKey, {}, Refused},  // the first k= piece decides
      {"/?k=wrong&k=" + kKey, {kCookie}, Inner},
      {"/?k=", {}, Refused},
      {"/?K=" + kKey, {}, Refused},
      {"/?kk=" + kKey, {}, Refused},
      {"/?k=" + kKey.substr(1), {}, Refused},
      {"/?k=" + kKey + "%20", {}, Refused},  // no percent-decoding
      {"/", {}, Refused},
      {"/", {kCookie}, Inner},
      {"/api/cmd/status", {"a=1; " + kCookie}, Inner},
      {"/api/cmd/status", {"a=1", kCookie}, Inner},
      {"/", {"ot_key=" + std::string(32, '0')}, Refused},
      {"/", {"ot_key =" + kKey}, Refused},
      {"/", {"ot_key=" + kKey + "0"}, Refused},
      {"/", {"OT_KEY=" + kKey}, Refused},
  };
  for (const auto& c : cases) {
    Outcome out = run_guard("localhost:4321", c.target, c.cookies, "POST");
    std::string label = c.target + " " + (c.cookies.empty() ? "" : c.cookies.back());
    switch (c.expect) {
      case Redirect:
        EXPECT_EQ(out.response.status, 303) << label;
        EXPECT_EQ(out.response.header("Location"), "/") << label;
        EXPECT_EQ(out.response.header("Set-Cookie"),
                  "ot_key=" + kKey + "; Path=/; HttpOnly; SameSite=Strict")
            << label;
        EXPECT_EQ(out.response.body, "") << label;
        EXPECT_FALSE(out.reached_inner || out.stamped) << label;
        break;
      case Inner:
        EXPECT_EQ(out.response.body, "inner") << label;
        EXPECT_TRUE(out.reached_inner && out.stamped) << label;
        break;
      case Refused:
        EXPECT_EQ(out.response.status, 403) << label;
        EXPECT_EQ(out.response.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(out.response.body, launch_key_page()) << label;
        EXPECT_FALSE(out.reached_inner || out.stamped) << label;
        break;
    }
  }
}

TEST(PersonalGuardTest, LaunchKeyPageCarriesItsTexts) {
  std::string_view page = launch_key_page();
  for (std::string_view text :
       {"<html lang=\"zh-CN\">", "<meta charset=\"utf-8\">", "<title>Veskor</title>",
        "<h1>请从应用程序菜单打开Veskor</h1>",
        "<p>为了安全，这个页面只能从「应用程序菜单 → Veskor」打开（每次启动的地址都不一样）。"
        "Veskor重新启动过，或者你是从收藏夹、历史记录打开的，都会看到这个提示。</p>",
        "background:#f6f4ef", "max-width:380px", "border:1px solid #e7e3da", "color:#52525b"}) {
    EXPECT_NE(page.find(text), std::string_view::npos) << text;
  }
}

}  // namespace
}  // namespace ostrel
