/*
 * Tests the personal-mode request guard by putting it in front of a handler that answers 200
 * "inner" and sending hand-built requests through it. Guarded builds an AppState with a fixed
 * instance secret, port 4321 and a last_request an hour in the past, plus a PersonalState holding
 * the cookie value and a fresh launch folder. Before each request, run() resets the inner flag and
 * that time, so an Outcome can tell whether the inner handler ran and whether the guard stamped
 * the request time. The tests cover the Host check, the health path, launch keys against cookies,
 * the launch endpoint, key expiry and the launch-key page text.
 */
#include "personal/personal_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "personal/launch_keys.h"
#include "personal/personal_state.h"
#include "personal/tests/personal_test_support.h"

namespace ostrel {
namespace {

// The instance secret of the record; never a way in by itself.
const std::string kSecret = "0123456789abcdef0123456789abcdef";
// The guard accepts this value only inside a cookie written exactly as "ot_key=" plus the value; a
// space before "=", upper-case name or extra character is refused in the order test.
const std::string kCookieValue = "fedcba9876543210fedcba9876543210";
const std::string kCookie = "ot_key=" + kCookieValue;

// `stamped` means last_request no longer equals the fixture's `old` time, which is how a request
// that touched the server's request time is detected.
struct Outcome {
  Response response;
  bool reached_inner = false;
  bool stamped = false;
};

struct Guarded {
  StatePtr state = std::make_shared<AppState>();
  std::shared_ptr<PersonalState> personal_part = std::make_shared<PersonalState>();
  // An hour back, so any new time written into last_request during a request differs from it.
  SteadyTime old = std::chrono::steady_clock::now() - std::chrono::hours(1);
  Handler app;
  bool reached_inner = false;

  Guarded() {
    state->key = kSecret;
    state->port.store(4321);
    state->last_request = old;
    personal().cookie = kCookieValue;
    personal().launch_folder = testing::fresh_folder("guard-pages");
    app =
        apply_layers({personal_guard(state, personal_part)}, [this](RequestPtr, Responder respond) {
          reached_inner = true;
          respond(text_response(200, "inner"));
        });
  }
  PersonalState& personal() { return *personal_part; }
  // A launch key as the server hands them out, with its page.
  std::string launch_key() {
    // mint ties the key to this page path; consuming the key deletes the page and drops
    // outstanding() back to zero.
    auto page = new_launch_page_path(personal().launch_folder);
    testing::write_file(page, "page");
    return personal().launch_keys.mint(page);
  }

  // Runs one request through the guard in front of a handler that answers
  // 200 "inner".
  Outcome run(std::optional<std::string> host, std::string target,
              std::vector<std::string> cookies = {}, std::string method = "GET",
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto req = std::make_shared<Request>();
    req->method = method;
    req->target = target;
    // split_target fills path and query, so "/healthz?x=1" reaches the guard with path "/healthz".
    split_target(target, req->path, req->query);
    if (host) req->headers.emplace_back("Host", *host);
    // Each string becomes its own Cookie header, which lets cases test one "a=1; ot_key=…" header
    // as well as two separate headers.
    for (auto& c : cookies) req->headers.emplace_back("Cookie", c);
    for (auto& h : headers) req->headers.push_back(h);
    Outcome out;
    reached_inner = false;
    // Reset on every call, so a stamp from an earlier run on the same Guarded is not counted for
    // this one.
    state->last_request = old;
    // The responder writes into `out` by reference, so the reads below assume the response arrives
    // before app returns.
    app(req, Responder([&](Response r) { out.response = std::move(r); }));
    out.reached_inner = reached_inner;
    out.stamped = state->last_request != old;
    return out;
  }
};

// A fresh Guarded per call, so no launch key, cookie use or stamp carries over between cases.
Outcome run_guard(std::optional<std::string> host, std::string target,
                  std::vector<std::string> cookies = {}, std::string method = "GET") {
  Guarded g;
  return g.run(std::move(host), std::move(target), std::move(cookies), std::move(method));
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
    // Both paths carry a valid cookie, so a refusal here comes from the Host check alone; /healthz
    // being refused too shows that check runs before the health answer.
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

// The guard answers the health path itself for any method and any query, even one carrying the
// secret, without a cookie and without stamping.
TEST(PersonalGuardTest, HealthAnswersWithoutCookieOrStamp) {
  for (const std::string& target :
       std::vector<std::string>{"/healthz", "/healthz?k=" + kSecret, "/healthz?x=1"}) {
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
  enum Expect { Enter, Inner, Refused };
  // "{L}" stands for a launch key minted for the case.
  struct Case {
    std::string target;
    std::vector<std::string> cookies;
    Expect expect;
  } cases[] = {
      {"/?k={L}", {}, Enter},
      {"/api/cmd/status?a=1&k={L}", {}, Enter},
      {"/?k={L}", {kCookie}, Enter},  // the key wins over a valid cookie
      {"/?k={L}&x", {}, Enter},
      {"/?k=wrong&k={L}", {}, Refused},  // the first k= piece decides
      {"/?k=wrong&k={L}", {kCookie}, Inner},
      {"/?k=", {}, Refused},
      {"/?K={L}", {}, Refused},
      {"/?kk={L}", {}, Refused},
      {"/?k={L}%20", {}, Refused},  // no percent-decoding
      // The instance secret opens nothing, neither as a key nor as a cookie.
      {"/?k=" + kSecret, {}, Refused},
      {"/", {"ot_key=" + kSecret}, Refused},
      {"/", {}, Refused},
      {"/", {kCookie}, Inner},
      {"/api/cmd/status", {"a=1; " + kCookie}, Inner},
      {"/api/cmd/status", {"a=1", kCookie}, Inner},
      {"/", {"ot_key=" + std::string(32, '0')}, Refused},
      {"/", {"ot_key =" + kCookieValue}, Refused},
      {"/", {"ot_key=" + kCookieValue + "0"}, Refused},
      {"/", {"OT_KEY=" + kCookieValue}, Refused},
  };
  // Worked case: "/?k=wrong&k={L}" is refused with no cookie but reaches inner with the cookie, so
  // a bad first key falls through to the cookie check instead of refusing outright.
  for (const auto& c : cases) {
    Guarded g;
    std::string key = g.launch_key();
    std::string target = c.target;
    // Replaces only the first "{L}"; no case holds more than one.
    if (auto at = target.find("{L}"); at != std::string::npos) target.replace(at, 3, key);
    Outcome out = g.run("localhost:4321", target, c.cookies, "POST");
    std::string label = c.target + " " + (c.cookies.empty() ? "" : c.cookies.back());
    switch (c.expect) {
      case Enter:
        EXPECT_EQ(out.response.status, 200) << label;
        EXPECT_EQ(out.response.header("Set-Cookie"),
                  "ot_key=" + kCookieValue + "; Path=/; HttpOnly; SameSite=Strict")
            << label;
        EXPECT_EQ(out.response.body, launch_done_html()) << label;
        // A successful launch answers with its own page and sets the cookie, but neither reaches
        // the inner handler nor stamps.
        EXPECT_FALSE(out.reached_inner || out.stamped) << label;
        // Good once: the same key again is refused, and its page is gone.
        EXPECT_EQ(g.run("localhost:4321", target).response.status, 403) << label;
        EXPECT_EQ(g.personal().launch_keys.outstanding(), 0u) << label;
        break;
      case Inner:
        EXPECT_EQ(out.response.body, "inner") << label;
        EXPECT_TRUE(out.reached_inner && out.stamped) << label;
        break;
      case Refused:
        EXPECT_EQ(out.response.status, 403) << label;
        // After the Host check passes, refusals get the HTML launch-key page rather than the
        // plain-text 403 used for a bad Host.
        EXPECT_EQ(out.response.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(out.response.body, launch_key_page()) << label;
        EXPECT_FALSE(out.reached_inner || out.stamped) << label;
        break;
    }
  }
}

TEST(PersonalGuardTest, AStartWithTheSecretGetsAPageOnlyItsUserCanRead) {
  Guarded g;
  const std::pair<std::string, std::string> secret{"X-Ostrel-Instance", kSecret};
  // A POST to /_launch with the instance secret in this header answers with the path of a newly
  // minted launch page, not with a key.
  Outcome out = g.run("127.0.0.1:4321", "/_launch", {}, "POST", {secret});
  ASSERT_EQ(out.response.status, 200) << out.response.body;
  EXPECT_FALSE(out.stamped);
  const std::filesystem::path page = out.response.body;
  EXPECT_EQ(page.parent_path(), g.personal().launch_folder);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string html = testing::read_file(page);
  const std::string prefix = "http://127.0.0.1:4321/?k=";
  std::size_t at = html.find(prefix);
  ASSERT_NE(at, std::string::npos) << html;
  // The key is the 32 characters after the link prefix; it must differ from both the secret and
  // the cookie value.
  const std::string key = html.substr(at + prefix.size(), 32);
  EXPECT_NE(key, kSecret);
  EXPECT_NE(key, kCookieValue);

  Outcome entered = g.run("127.0.0.1:4321", "/?k=" + key);
  EXPECT_EQ(entered.response.status, 200);
  EXPECT_FALSE(std::filesystem::exists(page));  // used: nothing left to read

  // Without the secret, or with another one, or by GET: the launch-key page.
  for (const auto& [method, headers] :
       std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>{
           {"POST", {}},
           {"POST", {{"X-Ostrel-Instance", std::string(32, 'a')}}},
           {"POST", {{"X-Ostrel-Instance", kCookieValue}}},
           {"GET", {secret}},
       }) {
    Outcome refused = g.run("127.0.0.1:4321", "/_launch", {}, method, headers);
    EXPECT_EQ(refused.response.status, 403) << method;
    EXPECT_EQ(refused.response.body, launch_key_page());
  }
  // None of the refused attempts minted a key: the one key from the accepted start was used and
  // nothing remains.
  EXPECT_EQ(g.personal().launch_keys.outstanding(), 0u);
}

TEST(PersonalGuardTest, LaunchKeysExpireAndOnlyTheNewestWait) {
  LaunchKeys keys;
  const auto folder = testing::fresh_folder("guard-expiry");
  auto t0 = LaunchKeys::Clock::now();
  auto page = folder / "launch-old.html";
  testing::write_file(page, "x");
  std::string old = keys.mint(page, t0);
  // Consumed exactly kLifetime after minting, the key is already expired, and the failed consume
  // still deletes its page.
  EXPECT_FALSE(keys.consume(old, t0 + LaunchKeys::kLifetime));
  EXPECT_FALSE(std::filesystem::exists(page));

  std::vector<std::string> minted;
  // With a cap of N outstanding keys, minting N+2 drops the two oldest, so minted[0] and minted[1]
  // fail while the newest works once.
  for (std::size_t i = 0; i < LaunchKeys::kMaxOutstanding + 2; ++i) {
    // An empty path mints a key with no page behind it.
    minted.push_back(keys.mint({}, t0));
  }
  EXPECT_EQ(keys.outstanding(), LaunchKeys::kMaxOutstanding);
  EXPECT_FALSE(keys.consume(minted[0], t0));
  EXPECT_FALSE(keys.consume(minted[1], t0));
  EXPECT_TRUE(keys.consume(minted.back(), t0));
  EXPECT_FALSE(keys.consume(minted.back(), t0));
}

TEST(PersonalGuardTest, LaunchKeyPageCarriesItsTexts) {
  std::string_view page = launch_key_page();
  for (std::string_view text :
       {"<html lang=\"zh-CN\" translate=\"no\"", "<meta charset=\"utf-8\">",
        "<title>Veskor</title>", "<h1>请从应用程序菜单打开Veskor</h1>",
        "<p>为了安全，这个页面只能从「应用程序菜单 → Veskor」打开（每次启动的地址都不一样）。"
        "Veskor重新启动过，或者你是从收藏夹、历史记录打开的，都会看到这个提示。</p>",
        "background:#f6f4ef", "max-width:380px", "border:1px solid #e7e3da", "color:#52525b"}) {
    // Each text is only checked as a substring; the page may hold anything else around them.
    EXPECT_NE(page.find(text), std::string_view::npos) << text;
  }
}

}  // namespace
}  // namespace ostrel
