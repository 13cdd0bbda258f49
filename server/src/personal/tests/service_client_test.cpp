// The HTTP client and the error-report service client against the fake
// service (and a TLS endpoint of openssl), the system line, the machine
// identifier and the upload of the queue.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "fake_service.h"
#include "personal/error_reports.h"
#include "personal/system_info.h"
#include "personal_test_support.h"
#include "report/fingerprint.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using testing::FakeService;
using testing::fresh_folder;
using testing::read_file;
using testing::write_file;

// Folds a result into one comparable string, "ok:" plus the compact JSON dump or "error:" plus the
// plain error text, so a single table column can name either outcome.
std::string outcome_text(const Result<json>& r) {
  return r.ok() ? "ok:" + r.value().dump() : "error:" + r.error().plain();
}

TEST(ServiceClient, RepliesOverHttp) {
  FakeService fake;
  ServiceClient client;
  // The first path segment of each case picks the fake's behaviour ("/ok", "/busy", "/redir/10"),
  // so the base carries no path of its own.
  client.base_url = fake.url("");
  // Bounds every request, including "/hang/x", which is expected to end with the same text as an
  // unreachable server.
  client.options.total_timeout = std::chrono::milliseconds(1500);
  struct Case {
    const char* path;
    std::string expected;
  };
  // An error reply with a message gives that message, a numeric or empty one gives the fallback or
  // an empty text, and unreadable, 500 or oversized bodies share one text; the two redirect chains
  // differ by one hop, and only the shorter one succeeds.
  const Case cases[] = {
      {"/ok/api/report", R"(ok:{"id":7,"ok":true})"},
      {"/busy/api/report", "error:维护中"},
      {"/busynum/api/report", "error:服务器忙，请稍后再试"},
      {"/emptyerror/api/report", "error:"},
      {"/garbage/api/report", "error:服务器返回的内容看不懂，请稍后再试"},
      {"/garbage500/api/report", "error:服务器返回的内容看不懂，请稍后再试"},
      {"/big/api/report", "error:服务器返回的内容看不懂，请稍后再试"},
      {"/redir/10", R"(ok:{"ok":true})"},
      {"/redir/11", "error:连不上Veskor服务器，请检查网络后重试"},
      {"/hang/x", "error:连不上Veskor服务器，请检查网络后重试"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_text(service_post(client, c.path, json{{"a", 1}})), c.expected) << c.path;
  }
  // The fake records requests in arrival order, so the first one comes from the "/ok" case and
  // shows the compact body and the exact content type sent.
  auto requests = fake.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/ok/api/report");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");

  // The port is read before stopping so that the next request goes to a port with no listener and
  // is refused.
  const uint16_t closed_port = fake.port();
  fake.stop();
  client.base_url = "http://127.0.0.1:" + std::to_string(closed_port);
  EXPECT_EQ(outcome_text(service_post(client, "/ok/", json::object())),
            "error:连不上Veskor服务器，请检查网络后重试");
  // A scheme other than http or https gives the same connection text as a refused port.
  client.base_url = "ftp://127.0.0.1:1";
  EXPECT_EQ(outcome_text(service_post(client, "/ok/", json::object())),
            "error:连不上Veskor服务器，请检查网络后重试");
}

// One blocking TCP connect to loopback, used only as a readiness probe; the socket is closed
// whether or not the connect succeeded.
bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A loopback TLS endpoint with a certificate of its own, answering one
// canned reply.
class TlsEndpoint {
 public:
  TlsEndpoint() {
    dir_ = fresh_folder("tls");
    const std::string d = dir_.string();
    std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/k.pem -out " + d +
                 "/c.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                 ">/dev/null 2>&1")
                    .c_str());
    // Content-Length 11 is the byte length of {"ok":true}; "Connection: close" ends the reply
    // without a second request.
    write_file(dir_ / "reply.txt",
               "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
               "11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    // Binding and releasing a fake service yields a port that is free at that moment; s_server
    // must take it before anything else does.
    FakeService probe;  // a free port
    port_ = probe.port();
    probe.stop();
    // The canned reply reaches s_server's stdin one second after start, and the pipe then stays
    // open for 60 s; timeout caps the server at 120 s, and $! is the pid of that last command,
    // written for the destructor.
    std::system(("(sleep 1; cat " + d +
                 "/reply.txt; sleep 60) | timeout 120 openssl s_server -quiet "
                 "-accept 127.0.0.1:" +
                 std::to_string(port_) + " -cert " + d + "/c.pem -key " + d +
                 "/k.pem >/dev/null 2>&1 & echo $! > " + d + "/pid")
                    .c_str());
    // Key generation and start-up are slow on a loaded machine: wait until
    // the port takes connections.
    for (int i = 0; i < 200 && !accepts(port_); ++i) {
      // At most 200 tries of 50 ms, about 10 s; if the port never opens, the test goes on and its
      // requests fail.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TlsEndpoint() {
    // A missing or empty pid file gives atoi 0, so nothing is signalled.
    const int pid = std::atoi(read_file(dir_ / "pid").c_str());
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string ca_file() const { return (dir_ / "c.pem").string(); }

 private:
  std::filesystem::path dir_;
  uint16_t port_ = 0;
};

// Without a CA file the self-signed certificate is refused and the connection text comes back; the
// same request then succeeds once the endpoint's own certificate is the CA file.
TEST(ServiceClient, CertificatesAreChecked) {
  TlsEndpoint tls;
  ServiceClient client;
  client.base_url = tls.url();
  // Room for a handshake on a loaded machine: the refused certificate
  // ends the first request at once, not by this limit.
  client.options.total_timeout = std::chrono::seconds(60);
  EXPECT_EQ(outcome_text(service_post(client, "/api/report", json::object())),
            "error:连不上Veskor服务器，请检查网络后重试");
  client.options.ca_file = tls.ca_file();
  EXPECT_EQ(outcome_text(service_post(client, "/api/report", json::object())), R"(ok:{"ok":true})");
}

TEST(SystemInfo, OsReleaseValues) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  // Quotes and a trailing CR are stripped, the first of two equal keys wins, a key must match
  // whole ("PRETTY_NAMEX" is not "PRETTY_NAME"), doubled quotes are stripped too, and empty text
  // gives an empty value.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12\"\r\nVERSION_ID=\"12\"\n", "PRETTY_NAME",
       "Debian GNU/Linux 12"},
      {"PRETTY_NAME=first\nPRETTY_NAME=second\n", "PRETTY_NAME", "first"},
      {"PRETTY_NAMEX=no\nVERSION_ID=12", "PRETTY_NAME", ""},
      {"VERSION_ID=\"\"12\"\"", "VERSION_ID", "12"},
      {"", "VERSION_ID", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read_os_release_value(c.text, c.key), c.value) << c.text;
}

TEST(SystemInfo, SystemLineAndMachineIdentifier) {
  const auto dir = fresh_folder("os");
  SystemFiles files;
  files.os_release = dir / "os-release";
  files.kernel_release = dir / "osrelease";
  files.machine_id = dir / "machine-id";
  files.dbus_machine_id = dir / "dbus-machine-id";
  write_file(files.os_release,
             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
  write_file(files.kernel_release, " 6.1.0-13-amd64\n");
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CURRENT_DESKTOP") return "GNOME";
    return std::nullopt;
  };
  // Pretty name and VERSION_ID are joined by a space, the kernel line is trimmed, then desktop and
  // the caller's label follow, each after a full-width bar and its Chinese label.
  EXPECT_EQ(describe_os("浏览器版", files, env),
            "Debian GNU/Linux 12 (bookworm) 12｜内核 6.1.0-13-amd64｜桌面 GNOME｜浏览器版");
  SystemFiles missing;
  missing.os_release = dir / "none";
  missing.kernel_release = dir / "none";
  auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  // Missing files and variables leave every field empty, but the space and all separators stay.
  EXPECT_EQ(describe_os("浏览器版", missing, no_env), " ｜内核 ｜桌面 ｜浏览器版");

  write_file(files.machine_id, "0123456789abcdef0123456789abcdef\n");
  // The identifier is 32 lowercase hex characters, the same on every call, and does not contain
  // the raw machine-id.
  const std::string id = machine_identifier(files);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, machine_identifier(files));
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);  // never the raw id
  write_file(files.dbus_machine_id, "0123456789abcdef0123456789abcdef");
  std::filesystem::remove(files.machine_id);
  EXPECT_EQ(machine_identifier(files), id);  // the same id through D-Bus's copy
}

// The unmasked masker keeps messages as written; load_settings reads auto_report through this on
// each call, so a test can withdraw consent after construction.
struct UploadFixture {
  FakeService fake;
  ErrorQueue queue{fresh_folder("upload") / "pending-errors.json", testing::unmasked};
  bool auto_report = true;
  UploadContext ctx;
  UploadFixture() {
    ctx.client.base_url = fake.url("/ok");
    ctx.load_settings = [this] {
      Settings s;
      s.auto_report = auto_report;
      return s;
    };
    ctx.machine = std::string(32, 'f');
    ctx.system = "S";
  }
};

// An empty queue, a null queue, and an entry without consent all return false with no request
// sent, and the entry stays queued.
TEST(ErrorUpload, NothingIsSentWithoutEntriesOrConsent) {
  UploadFixture f;
  EXPECT_FALSE(upload_error_reports(&f.queue, f.ctx));
  EXPECT_FALSE(upload_error_reports(nullptr, f.ctx));
  record_error(f.queue, "auto", "甲");
  f.auto_report = false;
  EXPECT_FALSE(upload_error_reports(&f.queue, f.ctx));
  EXPECT_TRUE(f.fake.requests().empty());
  EXPECT_EQ(list_queued_errors(f.queue).size(), 1u);
}

// The digit run in "乙 123456789" is sent as "#" and the fingerprint is computed over that reduced
// text; the body's keys come out sorted, and the items keep the order they were recorded in.
TEST(ErrorUpload, SendsTheExactBodyAndRemovesOnlyWhatWasSent) {
  UploadFixture f;
  record_error(f.queue, "auto", "乙 123456789");
  record_error(f.queue, "crash", "甲");
  ::testing::internal::CaptureStdout();
  const bool sent = upload_error_reports(&f.queue, f.ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sent);
  EXPECT_EQ(out, "已自动发送错误报告 2 类（不含用户的文字和文件）\n");
  auto requests = f.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ok/api/errors");
  const std::string fa = compute_fingerprint("auto", "乙 #");
  const std::string fc = compute_fingerprint("crash", "甲");
  EXPECT_EQ(
      requests[0].body,
      R"({"arch":"x86_64","items":[{"count":1,"fingerprint":")" + fa +
          R"(","kind":"auto","message":"乙 #"},{"count":1,"fingerprint":")" + fc +
          R"(","kind":"crash","message":"甲"}],"machine":")" + std::string(32, 'f') +
          R"(","os":"linux-browser","platform":"linux-browser","system":"S","version":"0.9.2"})");
  // Once every entry is sent, the queue file itself is removed.
  EXPECT_FALSE(std::filesystem::exists(f.queue.path));

  // An entry recorded between listing and removal survives.
  record_error(f.queue, "auto", "丙");
  // remove_sent_errors drops only the listed entries, so "丁", recorded after the listing, is kept.
  auto sent_items = list_queued_errors(f.queue);
  record_error(f.queue, "auto", "丁");
  remove_sent_errors(f.queue, sent_items);
  ASSERT_EQ(list_queued_errors(f.queue).size(), 1u);
  EXPECT_EQ(list_queued_errors(f.queue)[0].message, "丁");

  // A 500 reply makes the upload fail, and the remaining entry stays for a later try.
  f.ctx.client.base_url = f.fake.url("/garbage500");
  EXPECT_FALSE(upload_error_reports(&f.queue, f.ctx));
  EXPECT_EQ(list_queued_errors(f.queue).size(), 1u);
}

}  // namespace
}  // namespace ostrel
