// The transport against clients that misbehave: replies out of order,
// pipelines, connections that stay idle or trickle their bytes, more
// connections than the process may hold, and heads over the limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot/tests/test_server.h"
#include "core/tests/sanitizer_build.h"

namespace ostrel {
namespace {

using testing::build_request;
using testing::Connection;
using testing::HttpReply;
using testing::TestServer;

using namespace std::chrono_literals;

std::string healthz(bool close = false) {
  return build_request("GET", "/healthz",
                       close ? HeaderList{{"Connection", "close"}} : HeaderList{}, "");
}

std::string json_post(std::string_view path, std::string_view body) {
  return build_request("POST", path, {{"Content-Type", "application/json"}}, body);
}

bool server_answers(TestServer& server) {
  HttpReply r = server.request("GET", "/healthz");
  return r.ok && r.status == 200 && r.body == "ok";
}

// A reply that arrives late from another thread, followed by a request
// whose reply closes the connection, used to bring the process down.
TEST(TransportTest, LateReplyBeforeAClosingReplyOnOneConnection) {
  Config config;
  config.password = "right";
  TestServer server(config);
  struct Case {
    const char* name;
    std::string first;
    int first_status;
  };
  const std::vector<Case> cases = {
      {"wrong login",
       build_request("POST", "/login",
                     {{"Content-Type", "application/x-www-form-urlencoded"},
                      {"Cookie", "ot_sid=0123456789abcdef0123456789abcdef"}},
                     "password=wrong"),
       200},
      {"mask on the blocking pool",
       json_post("/api/v1/mask", R"({"text":"张三的手机是13812345678"})"), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 3; ++round) {
      Connection conn(server.port());
      ASSERT_TRUE(conn.connected());
      ASSERT_TRUE(conn.send_all(c.first + healthz(/*close=*/true)));
      HttpReply first = conn.read_reply();
      HttpReply second = conn.read_reply();
      EXPECT_TRUE(first.ok);
      EXPECT_EQ(first.status, c.first_status);
      EXPECT_TRUE(second.ok);
      EXPECT_EQ(second.body, "ok");
      EXPECT_TRUE(conn.peer_closed(5s));
      ASSERT_TRUE(server_answers(server));
    }
  }
}

// Replies of a pipeline come back in request order, whichever finishes
// first, also past the number of requests read ahead.
TEST(TransportTest, PipelinedRequestsAreAnsweredInOrder) {
  TestServer server;
  Connection conn(server.port());
  ASSERT_TRUE(conn.connected());
  std::string pipeline;
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      pipeline += json_post("/api/v1/detect",
                            R"({"text":"编号)" + std::to_string(i) + R"( 手机13812345678"})");
    } else if (i % 3 == 1) {
      pipeline += healthz();
    } else {
      pipeline += build_request("GET", "/api/v1/schemes", {}, "");
    }
  }
  ASSERT_TRUE(conn.send_all(pipeline));
  for (int i = 0; i < n; ++i) {
    HttpReply r = conn.read_reply();
    ASSERT_TRUE(r.ok) << "reply " << i;
    ASSERT_EQ(r.status, 200) << "reply " << i;
    if (i % 3 == 0) {
      EXPECT_NE(r.body.find("\"spans\""), std::string::npos) << "reply " << i;
    } else if (i % 3 == 1) {
      EXPECT_EQ(r.body, "ok") << "reply " << i;
    } else {
      EXPECT_NE(r.body.find("\"general\""), std::string::npos) << "reply " << i;
    }
  }
  // The connection stays usable.
  ASSERT_TRUE(conn.send_all(healthz()));
  EXPECT_EQ(conn.read_reply().body, "ok");
}

// A reply of megabytes goes out whole and exactly as long as its
// head says (written in pieces, head and body from their own strings), and
// the request after it on the connection is answered as usual.
TEST(TransportTest, LargeRepliesArriveWholeBeforeTheNextOne) {
  TestServer server;
  Connection conn(server.port());
  ASSERT_TRUE(conn.connected());
  std::string text;
  while (text.size() < 400'000) text += "张三的手机是13812345678，邮箱a@example.com。";
  ASSERT_TRUE(
      conn.send_all(json_post("/api/v1/detect", R"({"text":")" + text + R"("})") + healthz()));
  HttpReply large = conn.read_reply();
  ASSERT_TRUE(large.ok);
  ASSERT_EQ(large.status, 200);
  EXPECT_GT(large.body.size(), 1u << 20);  // more than one piece of a write
  EXPECT_EQ(large.body.front(), '{');
  EXPECT_EQ(large.body.back(), '}');
  HttpReply next = conn.read_reply();
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.body, "ok");
}

// Out of file descriptors, accepting fails for a while; once descriptors
// are free again the server accepts as before.
TEST(TransportTest, AcceptsAgainAfterRunningOutOfDescriptors) {
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
  // clang's vptr check probes memory through a pipe: with every descriptor
  // taken it reports each virtual call as a bad object.
  GTEST_SKIP() << "no free descriptor for the sanitizer's own checks";
#endif
#endif
  // The sanitizer runtime opens descriptors for its own checks and reports
  // false faults when the process has none left.
  if (ostrel::testing::sanitized_build()) GTEST_SKIP() << "needs a build without sanitizers";
  TransportLimits limits;
  limits.accept_backoff = 20ms;
  TestServer server({}, nullptr, limits);
  ASSERT_TRUE(server_answers(server));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++open_now;
  }
  rlimit low = old;
  low.rlim_cur = open_now + 24;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  {
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 80; ++i) {
      auto c = std::make_unique<Connection>(server.port());
      if (!c->connected()) break;
      clients.push_back(std::move(c));
    }
    // Give the acceptor time to run into the limit.
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    answered = server_answers(server);
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered);
}

TEST(TransportTest, ConnectionsOverTheCapAreClosedAtOnce) {
  TransportLimits limits;
  limits.max_connections = 3;
  TestServer server({}, nullptr, limits);
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Connection>(server.port()));
    ASSERT_TRUE(held.back()->send_all(healthz()));
    ASSERT_EQ(held.back()->read_reply().body, "ok");
  }
  Connection over(server.port());
  ASSERT_TRUE(over.connected());
  EXPECT_TRUE(over.peer_closed(5s));
  held.pop_back();
  // The freed place is taken again.
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    answered = server_answers(server);
    if (!answered) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(answered);
}

// Asks GET /healthz over a connection made from `source` (any address of
// 127.0.0.0/8 is this machine's); true when "ok" comes back.
bool answers_from(const char* source, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  const std::string request = healthz(true);
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(request.size());
  std::string got;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (ok && ::poll(&p, 1, 5000) > 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok && got.starts_with("HTTP/1.1 200") && got.ends_with("ok");
}

// Opens `n` connections that each got their "ok", kept open.
std::vector<std::unique_ptr<Connection>> hold_connections(uint16_t port, int n) {
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < n; ++i) {
    held.push_back(std::make_unique<Connection>(port));
    EXPECT_TRUE(held.back()->send_all(healthz()));
    EXPECT_EQ(held.back()->read_reply().body, "ok");
  }
  return held;
}

// One client cannot take every connection: past its share its connections
// wait, unread, and others still get in. A place given back goes to the
// one that waited.
TEST(TransportTest, OneClientOverItsShareWaitsForAPlace) {
  TransportLimits limits;
  limits.max_connections = 10;
  limits.max_connections_per_client = 2;
  TestServer server({}, nullptr, limits);
  auto held = hold_connections(server.port(), 2);
  Connection over(server.port());
  ASSERT_TRUE(over.connected());
  ASSERT_TRUE(over.send_all(healthz()));
  EXPECT_FALSE(over.read_until([](const std::string& b) { return !b.empty(); }, 300ms));
  EXPECT_TRUE(answers_from("127.0.0.2", server.port()));
  held.pop_back();
  HttpReply r = over.read_reply(5s);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
}

// Past its share and its waiting room, or after waiting too long, a client
// is answered 503 with Retry-After, in words, never cut off unanswered,
// however many connections it opens and whether or not it sends a head.
TEST(TransportTest, OneClientOverItsShareIsAnswered503) {
  TransportLimits limits;
  limits.max_connections = 20;
  limits.max_connections_per_client = 1;
  limits.max_waiting_per_client = 1;
  limits.client_wait = 1s;
  TestServer server({}, nullptr, limits);
  auto held = hold_connections(server.port(), 1);
  auto expect_busy = [](Connection& c) {
    HttpReply r = c.read_reply(15s);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("Retry-After"), "5");
    EXPECT_NE(r.body.find("连接太多"), std::string::npos) << r.body;
    EXPECT_TRUE(c.peer_closed(5s));
  };
  // Waits for a place, and is answered when none came in time.
  Connection waiting(server.port());
  ASSERT_TRUE(waiting.send_all(healthz()));
  {
    // No room to wait: answered once the head is in, whatever it carries,
    // however many there are.
    std::vector<std::unique_ptr<Connection>> refused;
    for (int i = 0; i < 8; ++i) refused.push_back(std::make_unique<Connection>(server.port()));
    ASSERT_TRUE(refused[0]->send_all(healthz()));
    ASSERT_TRUE(refused[1]->send_all(json_post("/mcp", std::string(100'000, 'x'))));
    // A head in pieces, and one of a proxy that ends its lines with LF.
    ASSERT_TRUE(refused[2]->send_all("GET /healthz HTTP/1.1\r\nHost: a\r\n"));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(refused[2]->send_all("\r\n"));
    ASSERT_TRUE(refused[3]->send_all("GET / HTTP/1.1\nHost: a\n\n"));
    // A head longer than any the server reads.
    ASSERT_TRUE(refused[4]->send_all("GET /" + std::string(300'000, 'a') + " HTTP/1.1\r\n\r\n"));
    // A client that sends its head and half-closes.
    ASSERT_TRUE(refused[5]->send_all(healthz()));
    refused[5]->shutdown_send();
    // Two that never send a head: answered when its time is up.
    for (auto& c : refused) expect_busy(*c);
  }
  // The refused ones closed before the wait ran out (after a second).
  expect_busy(waiting);
  // Others, and the client's own held connection, are served all along.
  EXPECT_TRUE(answers_from("127.0.0.2", server.port()));
  ASSERT_TRUE(held[0]->send_all(healthz()));
  EXPECT_EQ(held[0]->read_reply().body, "ok");
}

// With the shipped limits: two thousand connections at once from one
// address (every user behind one proxy), and a thousand held while three
// hundred more come. Each gets an HTTP answer: "ok" in turn as places come
// free, or a 503 to come back.
TEST(TransportTest, ThousandsOfConnectionsFromOneAddressAreAllAnswered) {
  TransportLimits limits;
  limits.client_wait = 1s;
  TestServer server({}, nullptr, limits);
  auto statuses = [](std::vector<std::unique_ptr<Connection>>& all) {
    std::map<int, int> seen;
    for (auto& c : all) {
      ++seen[c->read_reply(30s).status];
      c.reset();  // its place goes to one that waits
    }
    return seen;
  };
  {
    std::vector<std::unique_ptr<Connection>> at_once;
    for (int i = 0; i < 2000; ++i) at_once.push_back(std::make_unique<Connection>(server.port()));
    for (auto& c : at_once) ASSERT_TRUE(c->connected() && c->send_all(healthz(true)));
    const auto seen = statuses(at_once);
    EXPECT_EQ(seen.count(0), 0u) << "closed unanswered: " << seen.at(0);
    EXPECT_GE(seen.count(200) ? seen.at(200) : 0, 1000);
    EXPECT_EQ((seen.count(200) ? seen.at(200) : 0) + (seen.count(503) ? seen.at(503) : 0), 2000);
  }
  {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 1000; ++i) {
      idle.push_back(std::make_unique<Connection>(server.port()));
      ASSERT_TRUE(idle.back()->connected());
    }
    // The server has given the thousand their places.
    std::this_thread::sleep_for(300ms);
    std::vector<std::unique_ptr<Connection>> more;
    for (int i = 0; i < 300; ++i) {
      more.push_back(std::make_unique<Connection>(server.port()));
      ASSERT_TRUE(more.back()->connected() && more.back()->send_all(healthz(true)));
    }
    const auto seen = statuses(more);
    EXPECT_EQ(seen.count(0), 0u) << "closed unanswered: " << seen.at(0);
    EXPECT_EQ(seen.count(503) ? seen.at(503) : 0, 300);
  }
  EXPECT_TRUE(server_answers(server));
}

TEST(TransportTest, IdleAndSlowConnectionsAreClosed) {
  TransportLimits limits;
  limits.idle_timeout = 200ms;
  limits.head_timeout = 200ms;
  limits.body_stall_timeout = 200ms;
  TestServer server({}, nullptr, limits);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"idle after a reply", healthz()},
      {"never sends anything", ""},
      {"half a head", "GET /healthz HTTP/1.1\r\nHo"},
      {"a body that stops",
       "POST /api/v1/detect HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
       "Content-Length: 100\r\n\r\n{\"text\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server.port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send_all(c.bytes));
    EXPECT_TRUE(conn.peer_closed(10s));
  }
  EXPECT_TRUE(server_answers(server));
}

// A body that keeps arriving is read to its end even when the whole of it
// takes longer than the time a stalled body is given.
TEST(TransportTest, ABodyThatKeepsComingIsNotCutOff) {
  TransportLimits limits;
  limits.body_stall_timeout = 1500ms;
  TestServer server({}, nullptr, limits);
  Connection conn(server.port());
  const std::string body = R"({"text":"张三的手机是13812345678"})";
  ASSERT_TRUE(conn.send_all(
      "POST /api/v1/detect HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n"));
  // About 2.5 s in all, a byte every 100 ms.
  for (std::size_t i = 0; i < body.size(); i += body.size() / 25 + 1) {
    ASSERT_TRUE(conn.send_all(body.substr(i, body.size() / 25 + 1)));
    std::this_thread::sleep_for(100ms);
  }
  HttpReply r = conn.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("13812345678"), std::string::npos);
}

TEST(TransportTest, ExpectContinueGetsAnInterimReplyOrTheRefusalAtOnce) {
  TestServer server;
  const std::string body = R"({"text":"手机13812345678"})";
  {
    Connection conn(server.port());
    ASSERT_TRUE(conn.send_all(
        "POST /api/v1/detect HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(conn.read_until(
        [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; }, 10s));
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_EQ(conn.buffer().substr(0, interim.size()), interim);
    conn.drop_buffer(interim.size());
    ASSERT_TRUE(conn.send_all(body));
    HttpReply r = conn.read_reply();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("13812345678"), std::string::npos);
  }
  {
    Connection conn(server.port());
    ASSERT_TRUE(conn.send_all(
        "POST /api/v1/detect HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: 300000000\r\n\r\n"));
    HttpReply r = conn.read_reply();
    EXPECT_EQ(r.status, 413);
    // The REST API answers its own callers' wording for the body limit.
    EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_TRUE(conn.peer_closed(10s));
  }
}

TEST(TransportTest, OversizedHeadsAreAnsweredBeforeClosing) {
  TestServer server;
  std::string many_fields;
  for (int i = 0; i < 600; ++i) many_fields += "X-F" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"long target",
       "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 414},
      {"long value",
       "GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(70 * 1024, 'v') + "\r\n\r\n",
       431},
      {"long name",
       "GET / HTTP/1.1\r\nHost: localhost\r\n" + std::string(9 * 1024, 'n') + ": v\r\n\r\n", 431},
      {"too many fields", "GET / HTTP/1.1\r\nHost: localhost\r\n" + many_fields + "\r\n", 431},
      {"not HTTP", "HELLO WORLD\r\n\r\n", 400},
      {"two hosts", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server.port());
    ASSERT_TRUE(conn.send_all(c.bytes));
    HttpReply r = conn.read_reply();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(conn.peer_closed(10s));
  }
  EXPECT_TRUE(server_answers(server));
}

}  // namespace
}  // namespace ostrel
