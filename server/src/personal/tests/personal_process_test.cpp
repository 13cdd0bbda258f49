// The executable started in the personal mode as a child, in a private
// world of its own (see sandbox.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "boot/tests/test_server.h"
#include "personal/instance.h"
#include "personal/tests/loopback_stub.h"
#include "personal/tests/sandbox.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::Sandbox;

std::string server_binary() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ostrel").string();
}

// A started server process with its merged standard output and error.
class Child {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  Child(const Sandbox& box, Env extra) {
    std::vector<std::string> env;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR", "PATH"}) {
      if (auto v = box.env()(name)) env.push_back(std::string(name) + "=" + *v);
    }
    env.push_back("OSTREL_MODELS=" + (box.root() / "no-models").string());
    // A desktop to open the browser on, unless the test says otherwise.
    if (std::none_of(extra.begin(), extra.end(), [](auto& e) { return e.first == "DISPLAY"; })) {
      env.push_back("DISPLAY=:0");
    }
    for (auto& [n, v] : extra) env.push_back(n + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = server_binary();
    char* argv[] = {binary.data(), const_cast<char*>("--personal"), nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::execve(binary.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads output until `text` shows up or the output ends; false then.
  bool read_until(std::string_view text, std::chrono::milliseconds limit = 30s,
                  std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, from) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }
  // Waits for the exit, reading all output; the status, or -1.
  int wait_exit(std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_some(deadline)) {
    }
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// Waits for the whole start line; its port, or 0.
uint16_t started_port(Child& child) {
  constexpr std::string_view kLine = "已启动：http://127.0.0.1:";
  if (!child.read_until(kLine)) return 0;
  std::size_t at = child.output().find(kLine) + kLine.size();
  if (!child.read_until("\n", 30s, at)) return 0;
  return static_cast<uint16_t>(std::atoi(child.output().c_str() + at));
}

// A request with `body` (then `extra_headers` give its length).
testing::HttpReply ask(uint16_t port, std::string_view method, std::string_view path,
                       std::string_view extra_headers = "", std::string_view body = "") {
  testing::Connection c(port);
  if (!c.connected()) return {};
  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                        (body.empty() ? "Content-Length: 0\r\n" : "") + "Connection: close\r\n" +
                        std::string(extra_headers) + "\r\n" + std::string(body);
  if (!c.send_all(request)) return {};
  return c.read_reply();
}

TEST(PersonalProcessTest, HelpAndVersionAnswerAndUnknownWordsStartNothing) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string_view starts;
  } cases[] = {
      {{"--personal", "--version"}, 0, "Veskor（浏览器版）0.9.2\n"},
      {{"--personal", "--help"}, 0, "用法：veskor [--help] [--version]\n"},
      {{"--version"}, 0, "Veskor 私有化部署版 "},
      {{"--personal", "foo"}, 2, "不认识的参数：foo\n用法：veskor"},
      {{"--personal", "--help", "foo"}, 2, "不认识的参数：foo\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    std::string command =
        "env -i HOME=" + box.root().string() + " XDG_DATA_HOME=" + (box.root() / "data").string() +
        " DISPLAY=:0 PATH=" + (box.root() / "bin").string() + ":/usr/bin:/bin " + server_binary();
    for (const auto& a : c.args) command += " " + a;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << command << "\n" << out;
    EXPECT_TRUE(out.starts_with(c.starts)) << command << "\n" << out;
    // Nothing was started: no record, no browser.
    EXPECT_FALSE(std::filesystem::exists(box.data() / "browser-instance.json")) << command;
    EXPECT_EQ(box.opened(std::chrono::milliseconds(0)), "") << command;
  }
}

// The launch key a launch page sends the browser on with.
std::string launch_key_in_page(const std::filesystem::path& page) {
  const std::string html = Sandbox::read_file(page);
  constexpr std::string_view kAt = "/?k=";
  std::size_t at = html.find(kAt);
  return at == std::string::npos ? std::string() : html.substr(at + kAt.size(), 32);
}

// The value of the ot_key cookie an answer sets.
std::string session_cookie(const testing::HttpReply& reply) {
  std::string set = reply.header("Set-Cookie").value_or("");
  constexpr std::string_view kName = "ot_key=";
  if (!set.starts_with(kName)) return {};
  return set.substr(kName.size(), set.find(';') - kName.size());
}

TEST(PersonalProcessTest, FirstStartServesTheUserAndASecondStartOpensIt) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  Sandbox box;
  Sandbox::write_file(box.data() / "dict.txt", "张三\n李四\n");
  // What a killed run left half written, and its dead launch page.
  const std::string hex(32, 'c');
  const std::vector<std::filesystem::path> leftovers = {
      box.data() / (".dict.txt." + hex + ".tmp"),
      box.data() / (".settings.json." + hex + ".tmp"),
      box.data() / (".pending-errors.json." + hex),
      box.data() / ("launch-" + hex + ".html"),
  };
  for (const auto& path : leftovers) Sandbox::write_file(path, "half");
  Sandbox::write_file(box.data() / "notes.tmp", "not ours");
  Child first(box, {});
  uint16_t port = started_port(first);
  ASSERT_NE(port, 0) << first.output();
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(box.data() / "notes.tmp"));
  EXPECT_NE(first.output().find("Veskor（浏览器版）0.9.2\n"), std::string::npos);
  EXPECT_NE(first.output().find("已启动：http://127.0.0.1:" + std::to_string(port) + "/\n"),
            std::string::npos);

  std::filesystem::path record_path = box.data() / "browser-instance.json";
  struct stat st {};
  ASSERT_EQ(::stat(record_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto record = nlohmann::json::parse(Sandbox::read_file(record_path));
  EXPECT_EQ(record["port"], port);
  EXPECT_EQ(record["pid"], first.pid());
  const std::string secret = record["key"];
  // The opener gets the path of a page only this user can read, never a
  // key; the page sends the browser on with a launch key of its own.
  const std::string opened = box.opened();
  ASSERT_TRUE(opened.ends_with(".html\n")) << opened;
  const std::filesystem::path page = opened.substr(0, opened.size() - 1);
  EXPECT_EQ(page.parent_path(), box.data());
  EXPECT_EQ(opened.find(secret), std::string::npos);
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = launch_key_in_page(page);
  ASSERT_EQ(key.size(), 32u) << Sandbox::read_file(page);
  EXPECT_NE(key, secret);
  // Neither is printed on the console.
  EXPECT_EQ(first.output().find(key), std::string::npos);
  EXPECT_EQ(first.output().find(secret), std::string::npos);

  EXPECT_EQ(ask(port, "GET", "/healthz").body, "ostrel-personal");
  // The secret opens nothing.
  EXPECT_EQ(ask(port, "GET", "/?k=" + secret).status, 403);
  EXPECT_EQ(ask(port, "POST", "/api/cmd/status", "Cookie: ot_key=" + secret + "\r\n").status, 403);
  auto launch = ask(port, "GET", "/?k=" + key);
  EXPECT_EQ(launch.status, 200);
  const std::string cookie = session_cookie(launch);
  ASSERT_EQ(cookie.size(), 32u) << launch.header("Set-Cookie").value_or("");
  EXPECT_NE(cookie, key);
  EXPECT_NE(cookie, secret);
  EXPECT_FALSE(std::filesystem::exists(page));
  // Good once.
  EXPECT_EQ(ask(port, "GET", "/?k=" + key).status, 403);
  EXPECT_EQ(ask(port, "POST", "/api/cmd/status").status, 403);
  auto status = ask(port, "POST", "/api/cmd/status", "Cookie: ot_key=" + cookie + "\r\n");
  ASSERT_EQ(status.status, 200) << status.body;
  auto reply = nlohmann::json::parse(status.body);
  EXPECT_EQ(reply["dict_count"], 2);
  EXPECT_EQ(reply["version"], "0.9.2");

  // A front-end error that quotes the user's text is queued masked by the
  // server's engine (the dictionary's name among it), owner-only.
  const std::string body = R"({"message":"张三的手机 13812345678 打开失败"})";
  auto logged =
      ask(port, "POST", "/api/cmd/log_client_error",
          "Cookie: ot_key=" + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n",
          body);
  EXPECT_EQ(logged.status, 200) << logged.body;
  const auto queue_path = box.data() / "pending-errors.json";
  for (int i = 0; i < 500 && !std::filesystem::exists(queue_path); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string queued = Sandbox::read_file(queue_path);
  EXPECT_NE(queued.find("打开失败"), std::string::npos) << queued;
  EXPECT_EQ(queued.find("张三"), std::string::npos) << queued;
  EXPECT_EQ(queued.find("13812345678"), std::string::npos) << queued;
  ASSERT_EQ(::stat(queue_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second start opens a page of its own with a new key.
  Child second(box, {});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.output(), "");
  auto opened_twice = [&] {
    const std::string log = box.opened();
    return std::count(log.begin(), log.end(), '\n') == 2;
  };
  for (int i = 0; i < 500 && !opened_twice(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(opened_twice()) << box.opened();
  std::string both = box.opened();
  const std::filesystem::path page2 = both.substr(opened.size(), both.size() - opened.size() - 1);
  EXPECT_NE(page2, page);
  const std::string key2 = launch_key_in_page(page2);
  EXPECT_NE(key2, key);
  auto launch2 = ask(port, "GET", "/?k=" + key2);
  EXPECT_EQ(launch2.status, 200);
  EXPECT_EQ(session_cookie(launch2), cookie);

  // An interrupt leaves the record behind.
  ::kill(first.pid(), SIGINT);
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(record_path));
}

TEST(PersonalProcessTest, BrowserIsOpenedUnlessAskedNotOrImpossible) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  // A stale record naming a port where something else answers.
  testing::LoopbackStub other(
      [](int fd) { testing::LoopbackStub::send_all(fd, "HTTP/1.0 200 OK\r\n\r\nok"); });
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool no_opener;
  } cases[] = {
      {"asked not to", {{"OSTREL_NO_BROWSER", ""}}, false},
      {"no opener", {}, true},
      {"no display", {{"DISPLAY", ""}}, false},
  };
  for (const auto& c : cases) {
    Sandbox box;
    Sandbox::write_file(box.data() / "browser-instance.json",
                        instance_record_text(other.port(), std::string(32, 'e'), 1));
    if (c.no_opener) box.set("PATH", (box.root() / "empty-bin").string());
    Child server(box, c.env);
    uint16_t port = started_port(server);
    ASSERT_NE(port, 0) << c.what << server.output();
    auto record = nlohmann::json::parse(Sandbox::read_file(box.data() / "browser-instance.json"));
    EXPECT_EQ(record["port"], port) << c.what;
    if (c.env.size() == 1 && c.env[0].first == "DISPLAY") {
      EXPECT_TRUE(
          server.read_until("没有找到图形桌面（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），"
                            "无法打开浏览器：请在桌面里从应用程序菜单打开Veskor，"
                            "或者在这台电脑的浏览器里打开 " +
                            (box.data() / "launch-").string()))
          << server.output();
    }
    if (c.no_opener) {
      EXPECT_TRUE(server.read_until("打开浏览器失败：")) << server.output();
      EXPECT_TRUE(server.read_until("。请手动在浏览器里打开 " + (box.data() / "launch-").string()))
          << server.output();
    }
    // Serving goes on either way.
    EXPECT_EQ(ask(port, "GET", "/healthz").body, "ostrel-personal") << c.what;
    EXPECT_EQ(box.opened(300ms), "") << c.what;
    if (!c.no_opener) {
      EXPECT_EQ(server.output().find("打开浏览器失败"), std::string::npos);
    }
  }
  EXPECT_EQ(other.accepted(), 3);
}

// What another account of the computer finds of the way in: it reads every
// command line and environment in /proc it may, every file those command
// lines name and the data folder, and tries every 32-digit hex text it
// found as launch key, as cookie and as instance secret.
constexpr std::string_view kOtherAccountScan = R"sh(#!/bin/bash
PORT=$1
DATA=$2
ask() {
  exec 3<>"/dev/tcp/127.0.0.1/$PORT" || return
  printf "$1" "$2" "$PORT" >&3
  head -c 12 <&3
  exec 3<&-
}
cmdlines() { cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\0' '\n'; }
for p in $(cmdlines 2>/dev/null | grep '^/.*\.html$' | sort -u); do echo "named $p"; done
{
  cmdlines
  cat /proc/[0-9]*/environ 2>/dev/null | tr '\0' '\n'
  cmdlines | grep '^/' | sort -u | while IFS= read -r p; do
    if [ -f "$p" ] && [ -r "$p" ]; then head -c 65536 "$p"; fi
  done
  for f in "$DATA"/* "$DATA"/.*; do
    if [ -f "$f" ] && [ -r "$f" ]; then cat "$f"; fi
  done
} 2>/dev/null | grep -ao '[0-9a-f]\{32\}' | sort -u | while read -r k; do
  echo "candidate $k"
  case $(ask 'GET /?k=%s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$k") in
    *" 200") echo "accepted as key $k" ;;
  esac
  case $(ask 'POST /api/cmd/status HTTP/1.0\r\nCookie: ot_key=%s\r\nHost: 127.0.0.1:%s\r\nContent-Length: 0\r\n\r\n' "$k") in
    *" 200") echo "accepted as cookie $k" ;;
  esac
  case $(ask 'POST /_launch HTTP/1.0\r\nX-Ostrel-Instance: %s\r\nHost: 127.0.0.1:%s\r\nContent-Length: 0\r\n\r\n' "$k") in
    *" 200") echo "accepted as secret $k" ;;
  esac
done
echo "scan done"
)sh";

// Runs `command` and gives its standard output; the exit status too.
std::pair<int, std::string> run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, out};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(PersonalProcessTest, AnotherAccountFindsNoKeyAndGetsNoWayIn) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
  if (::geteuid() != 0 || run_capture(as_nobody + "/bin/true 2>/dev/null").first != 0 ||
      !std::filesystem::exists("/bin/bash")) {
    GTEST_SKIP() << "this machine cannot run a command as another account (needs root, setpriv "
                    "and bash)";
  }
  Sandbox box;
  // Folders as open as a home folder commonly is: only the files' own
  // modes keep the other account out.
  ::chmod(box.root().c_str(), 0755);
  // The desktop opener hands the page to a "browser" that keeps it on its
  // command line for its whole life, where any account can read it.
  const auto browser_pid = box.root() / "browser.pid";
  Sandbox::write_file(box.root() / "bin/xdg-open",
                      "#!/bin/sh\necho \"$1\" >> '" + (box.root() / "opened.log").string() +
                          "'\nsh -c 'sleep 120; :' browser \"$1\" >/dev/null 2>&1 &\necho $! > '" +
                          browser_pid.string() + "'\n");
  ::chmod((box.root() / "bin/xdg-open").c_str(), 0755);
  Sandbox::write_file(box.root() / "scan.sh", std::string(kOtherAccountScan));
  ::chmod((box.root() / "scan.sh").c_str(), 0755);

  Child server(box, {});
  uint16_t port = started_port(server);
  ASSERT_NE(port, 0) << server.output();
  const std::string opened = box.opened();
  ASSERT_TRUE(opened.ends_with(".html\n")) << opened;
  const std::filesystem::path page = opened.substr(0, opened.size() - 1);
  const std::string key = launch_key_in_page(page);
  ASSERT_EQ(key.size(), 32u);
  const std::string secret =
      nlohmann::json::parse(Sandbox::read_file(box.data() / "browser-instance.json"))["key"];
  struct KillBrowser {
    std::filesystem::path pid_file;
    ~KillBrowser() {
      if (pid_t pid = std::atoi(Sandbox::read_file(pid_file).c_str()); pid > 0)
        ::kill(pid, SIGKILL);
    }
  } kill_browser{browser_pid};
  for (int i = 0; i < 200 && !std::filesystem::exists(browser_pid); ++i) {
    std::this_thread::sleep_for(10ms);
  }

  auto [status, scan] = run_capture(as_nobody + "/bin/bash " + (box.root() / "scan.sh").string() +
                                    " " + std::to_string(port) + " " + box.data().string());
  ASSERT_EQ(status, 0) << scan;
  ASSERT_NE(scan.find("scan done"), std::string::npos) << scan;
  // The scan did see the browser's command line with the page in it ...
  EXPECT_NE(scan.find("named " + page.string() + "\n"), std::string::npos) << scan;
  // ... but neither the key nor the secret, and nothing it tried got in.
  EXPECT_EQ(scan.find(key), std::string::npos) << scan;
  EXPECT_EQ(scan.find(secret), std::string::npos) << scan;
  EXPECT_EQ(scan.find("accepted"), std::string::npos) << scan;

  // The key was good all along, for its own user.
  auto launch = ask(port, "GET", "/?k=" + key);
  EXPECT_EQ(launch.status, 200);
  const std::string cookie = session_cookie(launch);
  EXPECT_EQ(ask(port, "POST", "/api/cmd/status", "Cookie: ot_key=" + cookie + "\r\n").status, 200);
}

// Waits until the opener was given `n` arguments; how many different
// launch pages they name.
std::size_t distinct_pages_opened(const Sandbox& box, std::size_t n) {
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(box.opened());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  for (int i = 0; i < 500 && lines().size() < n; ++i) std::this_thread::sleep_for(10ms);
  std::set<std::string> pages;
  for (const std::string& line : lines()) {
    if (line.ends_with(".html") && line.find("/launch-") != std::string::npos) pages.insert(line);
  }
  return lines().size() == n ? pages.size() : 0;
}

// Starts `n` servers at once in one world and waits until each has either
// started or ended; the index of the one that started (-1 when none or
// more than one did).
int race(std::vector<std::unique_ptr<Child>>& children) {
  auto deadline = std::chrono::steady_clock::now() + 40s;
  std::vector<int> exit(children.size(), -1);
  std::vector<bool> done(children.size(), false);
  int started = -1;
  int starts = 0;
  while (std::chrono::steady_clock::now() < deadline &&
         std::count(done.begin(), done.end(), true) < static_cast<long>(children.size())) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (done[i]) continue;
      if (children[i]->read_until("已启动：", 50ms)) {
        done[i] = true;
        started = static_cast<int>(i);
        ++starts;
      } else if ((exit[i] = children[i]->wait_exit(50ms)) >= 0) {
        done[i] = true;
        EXPECT_EQ(exit[i], 0) << children[i]->output();
      }
    }
  }
  return starts == 1 ? started : -1;
}

TEST(PersonalProcessTest, OfStartsAtTheSameMomentOneServesAndTheOthersOpenIt) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  Sandbox box;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 4; ++i) children.push_back(std::make_unique<Child>(box, Child::Env{}));
  int winner = race(children);
  ASSERT_GE(winner, 0);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (static_cast<int>(i) != winner) {
      EXPECT_EQ(children[i]->output(), "");
    }
  }
  auto record = nlohmann::json::parse(Sandbox::read_file(box.data() / "browser-instance.json"));
  EXPECT_EQ(record["pid"], children[winner]->pid());
  // Each start opened a launch page of its own.
  EXPECT_EQ(distinct_pages_opened(box, 4), 4u) << box.opened();
  EXPECT_TRUE(std::filesystem::exists(box.data() / "browser-instance.lock"));

  // The next start, with the winner still running, opens it too.
  Child late(box, {});
  EXPECT_EQ(late.wait_exit(), 0);
  EXPECT_EQ(late.output(), "");
  // Once the winner is gone, the lock passes on and a new server starts.
  ::kill(children[winner]->pid(), SIGKILL);
  EXPECT_EQ(children[winner]->wait_exit(), 128 + SIGKILL);
  Child next(box, {{"OSTREL_NO_BROWSER", "1"}});
  EXPECT_NE(started_port(next), 0) << next.output();
}

// A data folder that cannot be written: each start says so in one line and
// one instance is still kept, through the user's runtime folder.
TEST(PersonalProcessTest, UnwritableDataFolderStillKeepsOneInstance) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  Sandbox box;
  // A file where the folder should be stops anyone, root included.
  Sandbox::write_file(box.root() / "blocked", "");
  box.set("XDG_DATA_HOME", (box.root() / "blocked").string());
  const std::filesystem::path runtime = box.root() / "run";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 2; ++i) {
    children.push_back(
        std::make_unique<Child>(box, Child::Env{{"XDG_RUNTIME_DIR", runtime.string()}}));
  }
  int winner = race(children);
  ASSERT_GE(winner, 0);
  const std::string notice =
      "数据文件夹 " + (box.root() / "blocked/app.ostrel.reredizevid").string() + " 不能写入（";
  for (auto& child : children) {
    const std::string& out = child->output();
    ASSERT_NE(out.find(notice), std::string::npos) << out;
    EXPECT_NE(out.find("）：这次的设置和词库不会保存\n"), std::string::npos) << out;
    // One line of it.
    EXPECT_EQ(out.find(notice, out.find(notice) + 1), std::string::npos) << out;
  }
  const auto folder = runtime / "app.ostrel.reredizevid";
  EXPECT_TRUE(std::filesystem::exists(folder / "browser-instance.lock"));
  auto record = nlohmann::json::parse(Sandbox::read_file(folder / "browser-instance.json"));
  EXPECT_EQ(record["pid"], children[winner]->pid());
  EXPECT_EQ(distinct_pages_opened(box, 2), 2u) << box.opened();
}

TEST(InstanceSlotTest, RuntimeFolderWhenTheDataFolderCannotBeWritten) {
  Sandbox box;
  InstanceSlot usual = open_instance_slot(box.env());
  EXPECT_EQ(usual.folder, box.data());
  EXPECT_GE(usual.lock_fd, 0);
  EXPECT_FALSE(usual.notice);

  Sandbox::write_file(box.root() / "blocked", "");
  box.set("XDG_DATA_HOME", (box.root() / "blocked").string());
  box.set("XDG_RUNTIME_DIR", std::nullopt);
  InstanceSlot fallback = open_instance_slot(box.env());
  EXPECT_TRUE(fallback.notice);
  // In the temporary folder (the sandbox's TMPDIR), named with the user id.
  const auto tmp = box.root() / "tmp";
  const auto named = tmp / ("app.ostrel.reredizevid-" + std::to_string(::getuid()));
  EXPECT_EQ(fallback.folder, named);
  EXPECT_GE(fallback.lock_fd, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Every start takes the same folder again, narrowed to the user alone
  // when something opened it.
  ::chmod(named.c_str(), 0777);
  InstanceSlot again = open_instance_slot(box.env());
  EXPECT_EQ(again.folder, named);
  EXPECT_GE(again.lock_fd, 0);
  ASSERT_EQ(::lstat(named.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another account made the folder of that name first: it is never used,
  // and no start leaves a folder of its own in the temporary folder.
  const uid_t other = ::getuid() == 0 ? 4242 : ::getuid();
  InstanceSlot fresh;
  if (other != ::getuid() && ::chown(named.c_str(), other, other) == 0) {
    fresh = open_instance_slot(box.env());
    EXPECT_TRUE(fresh.notice);
    EXPECT_EQ(fresh.lock_fd, -1);
    EXPECT_NE(fresh.folder, named);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 1);
  }
  for (int fd : {usual.lock_fd, fallback.lock_fd, again.lock_fd, fresh.lock_fd}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace ostrel
