// The server executable with a page that renders for minutes in its render
// helper: the helper ends when the page's client hangs up, while another
// client's black-out is done, and ends with the server on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boot/tests/test_server.h"
#include "pdf/pdf_text.h"
#include "pdf/tests/pdf_builder.h"
#include "pdf/tests/type3_fixtures.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path server_binary() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "ostrel";
}

uint16_t free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(s);
  return ntohs(addr.sin_port);
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) {
        if (std::atoi(line.c_str() + 5) == parent) out.push_back(std::atoi(name.c_str()));
        break;
      }
    }
  }
  return out;
}

bool gone(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
  }
  return true;
}

// Whether `pid` has ended, within `limit`.
bool ends_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string form_request(const std::string& name, const std::string& pdf) {
  return testing::build_request(
      "POST", "/api/v1/redact-file", {{"Content-Type", "multipart/form-data; boundary=FORMB"}},
      "--FORMB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
          "\"\r\n\r\n" + pdf + "\r\n--FORMB--\r\n");
}

// The executable on a free loopback port, without models.
class RunningServer {
 public:
  RunningServer() {
    port_ = free_port();
    const std::string binary = server_binary().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("OSTREL_ADDR", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
      ::setenv("OSTREL_MODELS", "/nonexistent", 1);
      ::setenv("OSTREL_WORKERS", "3", 1);
      ::setenv("OSTREL_DATA", data_.c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pid_ > 0 && !up_ && std::chrono::steady_clock::now() < deadline) {
      testing::Connection probe(port_);
      up_ = probe.connected() &&
            probe.send_all(testing::build_request("GET", "/healthz", {}, "")) &&
            probe.read_reply(5s).status == 200;
      if (!up_) std::this_thread::sleep_for(100ms);
    }
  }
  ~RunningServer() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  bool up() const { return up_; }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The render helpers started, once there is one.
  std::vector<pid_t> helpers(std::chrono::seconds limit = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> found;
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      found = children_of(pid_);
    }
    return found;
  }

  // The server's exit status once it ends within `limit`; none otherwise.
  std::optional<int> wait_end(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    ended_ = true;
    return status;
  }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool up_ = false;
  bool ended_ = false;
  const std::filesystem::path data_ =
      std::filesystem::temp_directory_path() / ("ostrel-render-data-" + random_hex());
};

TEST(RenderHelpers, AHungUpPageEndsItsHelperWhileAnotherBlackOutIsDone) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  RunningServer server;
  ASSERT_TRUE(server.up()) << "the server did not start";
  std::optional<testing::Connection> held(std::in_place, server.port());
  ASSERT_TRUE(held->send_all(form_request("slow.pdf", testing::slow_type3_pdf())));
  const std::vector<pid_t> helpers = server.helpers();
  ASSERT_EQ(helpers.size(), 1u) << "no page rendering";

  testing::PdfBuilder three;
  const int font = three.helvetica();
  for (int i = 1; i <= 3; ++i) {
    three.page("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i) +
                   ": call Zhang San at 13812345678, mail zhangsan@example.com) Tj ET",
               font);
  }
  testing::Connection other(server.port());
  ASSERT_TRUE(other.send_all(form_request("three.pdf", three.bytes())));
  EXPECT_EQ(other.read_reply(60s).status, 200);
  EXPECT_FALSE(gone(helpers[0])) << "the slow page was stopped before its client went";

  held.reset();
  EXPECT_TRUE(ends_within(helpers[0], 30s)) << "the page renders on after its client went";
}

TEST(Shutdown, SigtermEndsTheServerAndItsHelperWhileAPageRenders) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  RunningServer server;
  ASSERT_TRUE(server.up()) << "the server did not start";
  testing::Connection c(server.port());
  ASSERT_TRUE(c.send_all(form_request("slow.pdf", testing::slow_type3_pdf())));
  const std::vector<pid_t> helpers = server.helpers();
  ASSERT_FALSE(helpers.empty()) << "no page rendering";
  std::this_thread::sleep_for(500ms);  // well into the page

  ::kill(server.pid(), SIGTERM);
  const std::optional<int> status = server.wait_end(30s);
  ASSERT_TRUE(status.has_value()) << "the server did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  for (pid_t helper : helpers)
    EXPECT_TRUE(ends_within(helper, 10s)) << "helper " << helper << " outlived the server";
}

}  // namespace
}  // namespace ostrel
