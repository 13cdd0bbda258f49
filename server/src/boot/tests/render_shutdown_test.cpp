// The server executable with files that the PDF library cannot survive or
// finish, run in its helpers: a page that renders for minutes ends when its
// client hangs up and with the server on SIGTERM, while another client's
// black-out is done; a file that crashes the library, and one that would
// keep it busy for ever (stopped by the page bound), are refused in their
// own job while the server and other clients go on. The server itself
// never loads the library, its helpers hold none of its sockets, and every
// helper that ends is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boot/tests/test_server.h"
#include "formats/generated_packages.h"
#include "pdf/pdf_text.h"
#include "pdf/tests/hostile_fixtures.h"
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

bool zombie(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
  }
  return false;
}

std::string form_request(const std::string& name, const std::string& pdf,
                         const std::string& route = "/api/v1/redact-file",
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=FORMB");
  return testing::build_request(
      "POST", route, headers,
      "--FORMB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
          "\"\r\n\r\n" + pdf + "\r\n--FORMB--\r\n");
}

// The inode of the socket listening on `port` of 127.0.0.1.
std::string listening_inode(uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  char local[64];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (address == local && state == "0A") return inode;
  }
  return "";
}

// Whether process `pid` holds the socket of `inode`.
bool holds_socket(pid_t pid, const std::string& inode) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec).string() == "socket:[" + inode + "]") return true;
  }
  return false;
}

std::string three_page_pdf() {
  testing::PdfBuilder three;
  const int font = three.helvetica();
  for (int i = 1; i <= 3; ++i) {
    three.page("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i) +
                   ": call Zhang San at 13812345678, mail zhangsan@example.com) Tj ET",
               font);
  }
  return three.bytes();
}

// The executable on a free loopback port, without models; `env` adds to
// its environment.
class RunningServer {
 public:
  explicit RunningServer(std::vector<std::pair<std::string, std::string>> env = {}) {
    port_ = free_port();
    const std::string binary = server_binary().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("OSTREL_ADDR", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
      ::setenv("OSTREL_MODELS", "/nonexistent", 1);
      ::setenv("OSTREL_WORKERS", "3", 1);
      ::setenv("OSTREL_DATA", data_.c_str(), 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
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

  // The helpers of the server that are zombies, once none is left within
  // `limit` (an ended helper is waited for at once).
  std::vector<pid_t> zombies(std::chrono::seconds limit = 5s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> found;
    do {
      found.clear();
      for (pid_t child : children_of(pid_)) {
        if (zombie(child)) found.push_back(child);
      }
      if (found.empty()) break;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return found;
  }

  // Whether the server has mapped `library` into its memory.
  bool maps(const std::string& library) const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (line.find(library) != std::string::npos) return true;
    }
    return false;
  }

  bool alive() const { return ::kill(pid_, 0) == 0 && !zombie(pid_); }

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

  testing::Connection other(server.port());
  ASSERT_TRUE(other.send_all(form_request("three.pdf", three_page_pdf())));
  EXPECT_EQ(other.read_reply(60s).status, 200);
  EXPECT_FALSE(gone(helpers[0])) << "the slow page was stopped before its client went";

  held.reset();
  EXPECT_TRUE(ends_within(helpers[0], 30s)) << "the page renders on after its client went";
}

TEST(Shutdown, SigtermEndsTheServerAndItsHelperWhileAPageRenders) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  // A page that takes minutes, and one that would never end.
  for (const auto& [name, pdf] : {std::pair{"slow.pdf", testing::slow_type3_pdf()},
                                  std::pair{"mask.pdf", testing::self_masking_form_pdf()}}) {
    RunningServer server;
    ASSERT_TRUE(server.up()) << "the server did not start";
    testing::Connection c(server.port());
    ASSERT_TRUE(c.send_all(form_request(name, pdf)));
    const std::vector<pid_t> helpers = server.helpers();
    ASSERT_FALSE(helpers.empty()) << "no page rendering";
    std::this_thread::sleep_for(500ms);  // well into the page

    const auto asked = std::chrono::steady_clock::now();
    ::kill(server.pid(), SIGTERM);
    const std::optional<int> status = server.wait_end(30s);
    ASSERT_TRUE(status.has_value()) << name << ": the server did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << name << ": the end was slow";
    for (pid_t helper : helpers)
      EXPECT_TRUE(ends_within(helper, 10s)) << "helper " << helper << " outlived the server";
  }
}

// The library's stack overflows while it loads the page (an axial shading
// whose functions nest 100,000 deep): the file's job is refused, by every
// road that reads a PDF, and the server goes on.
TEST(PdfHelpers, AFileThatCrashesTheLibraryEndsItsJobNotTheServer) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  RunningServer server;
  ASSERT_TRUE(server.up()) << "the server did not start";
  const std::string nested = testing::nested_stitching_pdf(100'000);

  testing::Connection status(server.port());
  ASSERT_TRUE(status.send_all(testing::build_request("POST", "/api/cmd/status", {}, "")));
  const testing::HttpReply first = status.read_reply(30s);
  ASSERT_FALSE(first.headers_named("Set-Cookie").empty());
  const std::string cookie = first.headers_named("Set-Cookie").at(0);
  for (const std::string route : {"/api/v1/mask-file", "/api/v1/redact-file", "/api/upload/open"}) {
    testing::Connection c(server.port());
    ASSERT_TRUE(c.send_all(form_request(
        "nested.pdf", nested, route,
        {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"Sec-Fetch-Site", "same-origin"}})));
    const testing::HttpReply reply = c.read_reply(60s);
    EXPECT_EQ(reply.status, 400) << route << ": " << reply.body;
    EXPECT_NE(reply.body.find("处理第 1 页时 PDF 组件出错退出"), std::string::npos)
        << route << ": " << reply.body;
    ASSERT_TRUE(server.alive()) << route << " took the server down";
  }
  testing::Connection health(server.port());
  ASSERT_TRUE(health.send_all(testing::build_request("GET", "/healthz", {}, "")));
  EXPECT_EQ(health.read_reply(10s).status, 200);
  EXPECT_FALSE(server.maps("libpdfium")) << "the server loaded the library itself";
  EXPECT_TRUE(server.zombies().empty()) << "a crashed helper was not waited for";
}

// A form whose soft mask is the form itself would keep the library busy
// for ever: the page bound (2 s here) ends its helper and refuses the job,
// naming the page, while another client's black-out and masking of a PDF
// are done as if it were not there. No helper holds the server's
// listening socket, and none that ended is left a zombie.
TEST(PdfHelpers, APageBeyondItsBoundIsStoppedWhileOtherClientsAreServed) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  RunningServer server(
      std::vector<std::pair<std::string, std::string>>{{"OSTREL_PDF_PAGE_TIMEOUT", "2"}});
  ASSERT_TRUE(server.up()) << "the server did not start";
  const auto sent = std::chrono::steady_clock::now();
  testing::Connection held(server.port());
  ASSERT_TRUE(held.send_all(form_request("mask.pdf", testing::self_masking_form_pdf())));
  std::this_thread::sleep_for(300ms);

  for (const std::string route : {"/api/v1/redact-file", "/api/v1/mask-file"}) {
    testing::Connection other(server.port());
    ASSERT_TRUE(other.send_all(form_request("three.pdf", three_page_pdf(), route)));
    const testing::HttpReply reply = other.read_reply(30s);
    EXPECT_EQ(reply.status, 200) << route << ": " << reply.body;
  }
  const std::string listening = listening_inode(server.port());
  ASSERT_FALSE(listening.empty());
  for (pid_t helper : children_of(server.pid()))
    EXPECT_FALSE(holds_socket(helper, listening)) << "helper " << helper;

  const testing::HttpReply stopped = held.read_reply(30s);
  EXPECT_EQ(stopped.status, 400) << stopped.body;
  EXPECT_NE(stopped.body.find("第 1 页在 2 秒内没有处理完"), std::string::npos) << stopped.body;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 20s);
  EXPECT_TRUE(server.alive());
  EXPECT_TRUE(server.zombies().empty()) << "an ended helper was not waited for";
  EXPECT_FALSE(server.maps("libpdfium")) << "the server loaded the library itself";
}

// With one engine for files (OSTREL_WORKERS=2), a PDF whose pages are
// read holds no engine while the library works on them: here a scan (a
// page without text) whose page the library would render for ever for its
// recognition. Another client's masking of a Word file and of a PDF, and
// a black-out, are answered while that page runs on to its bound.
TEST(PdfHelpers, APdfWhosePagesAreReadHoldsNoFileEngine) {
  if (pdfium_ready()) GTEST_SKIP() << "PDFium is not available";
  const fs::path shipped = OSTREL_MODELS_DIR;
  if (!fs::exists(shipped / "ppocr/rec_logits.onnx"))
    GTEST_SKIP() << "no OCR models (scripts/setup fetches them)";
  // The OCR models alone: the name model plays no part here.
  const fs::path models = fs::temp_directory_path() / ("ostrel-ocr-only-" + random_hex());
  fs::create_directories(models);
  fs::create_directory_symlink(fs::absolute(shipped / "ppocr"), models / "ppocr");
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{models};

  RunningServer server(
      std::vector<std::pair<std::string, std::string>>{{"OSTREL_WORKERS", "2"},
                                                       {"OSTREL_MODELS", models.string()},
                                                       {"OSTREL_PDF_PAGE_TIMEOUT", "12"}});
  ASSERT_TRUE(server.up()) << "the server did not start";
  testing::Connection held(server.port());
  ASSERT_TRUE(held.send_all(
      form_request("scan.pdf", testing::self_masking_form_pdf(false), "/api/v1/mask-file")));
  ASSERT_FALSE(server.helpers().empty()) << "the PDF is not being read";
  std::this_thread::sleep_for(500ms);
  // Among them the helper whose page runs on: the bound ends it.
  const std::vector<pid_t> reading = children_of(server.pid());

  auto docx = build_docx({Paragraph{"张三的手机是13812345678"}});
  ASSERT_TRUE(docx.ok()) << docx.error().full();
  const struct {
    std::string route, name, bytes;
  } others[] = {{"/api/v1/mask-file", "letter.docx", *docx},
                {"/api/v1/mask-file", "three.pdf", three_page_pdf()},
                {"/api/v1/redact-file", "three.pdf", three_page_pdf()}};
  for (const auto& other : others) {
    testing::Connection c(server.port());
    ASSERT_TRUE(c.send_all(form_request(other.name, other.bytes, other.route)));
    const testing::HttpReply reply = c.read_reply(60s);
    EXPECT_EQ(reply.status, 200) << other.route << " " << other.name << ": " << reply.body;
    for (pid_t helper : reading)
      EXPECT_FALSE(gone(helper)) << other.route << " " << other.name
                                 << " was answered only after the stuck page was stopped";
    EXPECT_FALSE(held.read_until([](const std::string& b) { return !b.empty(); }, 1ms))
        << other.route << " " << other.name << " was answered only after the stuck PDF";
  }
  const testing::HttpReply stopped = held.read_reply(60s);
  EXPECT_EQ(stopped.status, 400) << stopped.body;
  EXPECT_NE(stopped.body.find("第 1 页在 12 秒内没有处理完"), std::string::npos) << stopped.body;
  EXPECT_TRUE(server.alive());
}

}  // namespace
}  // namespace ostrel
