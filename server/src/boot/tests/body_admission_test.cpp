// Large request bodies wait for room under the in-flight cap before they are
// read: many large uploads at once hold the server's memory to about one of
// them, small requests still answer, and a body that waits too long is
// refused with 503 rather than left hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boot/tests/test_server.h"
#include "core/job_control.h"
#include "jobs/pool_task.h"

namespace ostrel {
namespace {

using testing::build_request;
using testing::Connection;
using testing::HttpReply;
using testing::TestServer;

using namespace std::chrono_literals;

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

template <typename F>
bool wait_for(F done, std::chrono::milliseconds timeout = 20s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A server with one more route, POST /test/hold: work on the pool, admitted
// like any other request's (its body's claim taken over), that holds its
// request until the test lets it go and then answers with the body's size.
class HoldingServer {
 public:
  HoldingServer(std::size_t cap, TransportLimits limits = {})
      : gate_(release_.get_future().share()) {
    server_ = std::make_unique<TestServer>(
        Config{},
        [this](Router& r) {
          r.add("POST", "/test/hold", [this](RequestPtr request, Responder respond) {
            const JobBounds bounds = job_bounds(server_->state()->config, *request);
            const std::size_t size = request->body.size();
            run_pool_task(server_->state()->blocking.get(), respond,
                          {.work =
                               [this, request, size] {
                                 ++holding_;
                                 gate_.wait();
                                 --holding_;
                                 return text_response(200, std::to_string(size));
                               },
                           .failed =
                               [](uint64_t, bool, std::string_view why) {
                                 return text_response(500, std::string(why));
                               },
                           .body_bytes = size,
                           .bounds = bounds});
          });
        },
        limits);
    server_->state()->blocking->set_admission_cap(cap);
  }
  ~HoldingServer() { let_go(); }

  TestServer& server() { return *server_; }
  const Admission& admission() { return server_->state()->blocking->admission(); }
  int holding() const { return holding_.load(); }
  void let_go() {
    if (!released_.exchange(true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_;
  std::atomic<bool> released_{false};
  std::atomic<int> holding_{0};
  std::unique_ptr<TestServer> server_;
};

std::string hold_head(std::size_t body_bytes, bool expect_continue = false) {
  std::string head = "POST /test/hold HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                     std::to_string(body_bytes) + "\r\n";
  if (expect_continue) head += "Expect: 100-continue\r\n";
  return head + "\r\n";
}

// Six 64 MB uploads at once under an 8 MiB cap: each body waits unread
// until the one before is done, so the server holds one at a time.
TEST(BodyAdmission, ManyLargeUploadsStayWithinTheCap) {
  constexpr std::size_t kCap = std::size_t{8} << 20;
  constexpr std::size_t kUploads = 6;
  constexpr std::size_t kBody = std::size_t{64} << 20;
  HoldingServer holding(kCap);
  const std::string body(kBody, 'x');
  const std::size_t before = resident_bytes();

  std::vector<std::future<HttpReply>> replies;
  for (std::size_t i = 0; i < kUploads; ++i) {
    replies.push_back(std::async(std::launch::async, [&] {
      Connection c(holding.server().port());
      if (!c.send_all(hold_head(kBody)) || !c.send_all(body)) return HttpReply{};
      return c.read_reply(60s);
    }));
  }
  ASSERT_TRUE(wait_for([&] {
    return holding.holding() == 1 && holding.admission().waiting() == kUploads - 1;
  })) << "holding "
      << holding.holding() << ", waiting " << holding.admission().waiting();
  // The others' bodies stay with their clients meanwhile.
  std::this_thread::sleep_for(200ms);
  const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
  EXPECT_LT(grown, kCap + (std::size_t{300} << 20)) << "grew by " << (grown >> 20) << " MB";
  EXPECT_EQ(holding.holding(), 1);

  // A small request does not wait behind them.
  const auto asked = std::chrono::steady_clock::now();
  HttpReply small =
      holding.server().post_json("/api/v1/mask", R"({"text":"张三的手机是13812345678"})");
  EXPECT_EQ(small.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

  holding.let_go();
  for (auto& reply : replies) {
    HttpReply r = reply.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::to_string(kBody));
  }
  EXPECT_TRUE(wait_for([&] { return holding.admission().in_flight() == 0; }));
}

// A body still waiting for room when its time runs out is refused with 503
// and Retry-After, unread, and leaves the queue; one of known length gets
// no "100 Continue" while it waits, one of unknown length is read only up
// to the size read freely.
TEST(BodyAdmission, ABodyThatWaitsTooLongIsRefusedWith503) {
  TransportLimits limits;
  limits.admission_timeout = 300ms;
  HoldingServer holding(std::size_t{1} << 20, limits);
  Connection first(holding.server().port());
  ASSERT_TRUE(first.send_all(hold_head(200'000) + std::string(200'000, 'a')));
  ASSERT_TRUE(wait_for([&] { return holding.holding() == 1; }));

  struct Case {
    const char* what;
    std::string sent;
  };
  const Case cases[] = {
      {"known length, waiting for 100 Continue", hold_head(200'000, true)},
      {"chunked past the free size",
       "POST /test/hold HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: "
       "chunked\r\n\r\n186a0\r\n" +
           std::string(100'000, 'b') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection conn(holding.server().port());
    ASSERT_TRUE(conn.send_all(c.sent));
    HttpReply r = conn.read_reply(10s);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("Retry-After").value_or(""), "30");
    EXPECT_NE(r.body.find("服务器正忙"), std::string::npos) << r.body;
    EXPECT_TRUE(conn.peer_closed(10s));
    EXPECT_EQ(holding.admission().waiting(), 0u);
  }

  holding.let_go();
  HttpReply r = first.read_reply();
  EXPECT_EQ(r.status, 200);
  // With the room given back, the same bodies are read and answered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection conn(holding.server().port());
    if (c.sent.find("chunked") != std::string::npos) {
      ASSERT_TRUE(conn.send_all(c.sent + "0\r\n\r\n"));
    } else {
      ASSERT_TRUE(conn.send_all(c.sent));
      ASSERT_TRUE(conn.read_until(
          [](const std::string& b) { return b.find("100 Continue\r\n\r\n") != std::string::npos; },
          10s));
      conn.drop_buffer(conn.buffer().find("\r\n\r\n") + 4);
      ASSERT_TRUE(conn.send_all(std::string(200'000, 'c')));
    }
    HttpReply again = conn.read_reply(10s);
    EXPECT_EQ(again.status, 200);
  }
  EXPECT_TRUE(wait_for([&] { return holding.admission().in_flight() == 0; }));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Whatever way a request with a claimed body ends, its claim is given back.
TEST(BodyAdmission, EveryClaimIsGivenBackWhenItsRequestEnds) {
  TestServer* self = nullptr;
  // Requests kept past their work, as a reply on its way out keeps its
  // request: their claims still end with the work.
  std::vector<RequestPtr> kept;
  TestServer server({}, [&](Router& r) {
    r.add("POST", "/test/kept", [&](RequestPtr request, Responder respond) {
      kept.push_back(request);
      const JobBounds bounds = job_bounds(self->state()->config, *request);
      run_pool_task(
          self->state()->blocking.get(), respond,
          {.work = [] { return text_response(200, "ok"); },
           .failed = [](uint64_t, bool, std::string_view) { return text_response(500, ""); },
           .body_bytes = request->body.size(),
           .bounds = bounds});
    });
    r.add("POST", "/test/charge", [&](RequestPtr request, Responder respond) {
      const JobBounds bounds = job_bounds(self->state()->config, *request);
      run_pool_task(
          self->state()->blocking.get(), respond,
          {.work =
               [request] {
                 (void)charge_job_memory(100);
                 return text_response(200, "ok");
               },
           .failed = [](uint64_t, bool, std::string_view) { return text_response(500, ""); },
           .body_bytes = request->body.size(),
           .bounds = bounds});
    });
    r.add("POST", "/test/plain", [&](RequestPtr request, Responder respond) {
      const JobBounds bounds = job_bounds(self->state()->config, *request);
      run_pool_task(
          self->state()->blocking.get(), respond,
          {.work = [request] { return text_response(200, "ok"); },
           .failed = [](uint64_t, bool, std::string_view) { return text_response(500, ""); },
           .body_bytes = request->body.size(),
           .bounds = bounds});
    });
  });
  self = &server;
  const std::string pdf(200'000, '\0');
  const std::string boundary = "b0undary";
  const std::string form =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n" +
      pdf + "\r\n--" + boundary + "--\r\n";
  const std::string multipart = "multipart/form-data; boundary=" + boundary;
  const std::string text = R"({"text":")" + std::string(200'000, 'a') + R"("})";
  struct Case {
    const char* what;
    std::string path;
    std::string type;
    const std::string& body;
  };
  const Case cases[] = {
      {"plain", "/test/plain", "application/json", text},
      {"kept", "/test/kept", "application/json", text},
      {"charge", "/test/charge", "application/json", text},
      {"mask-file", "/api/v1/mask-file", multipart, form},
      {"redact-file", "/api/v1/redact-file", multipart, form},
      {"detect", "/api/v1/detect", "application/json", text},
      {"a route that does not exist", "/api/v1/nothing", "application/json", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply r = server.request("POST", c.path, {{"Content-Type", c.type}}, c.body);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(
        wait_for([&] { return server.state()->blocking->admission().in_flight() == 0; }, 5s))
        << server.state()->blocking->admission().in_flight() << " bytes still claimed";
  }
}

}  // namespace
}  // namespace ostrel
