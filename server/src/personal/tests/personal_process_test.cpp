// The executable started in the personal mode as a child, in a private
// world of its own (see sandbox.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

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

testing::HttpReply ask(uint16_t port, std::string_view method, std::string_view path,
                       std::string_view extra_headers = "") {
  testing::Connection c(port);
  if (!c.connected()) return {};
  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n" +
                        std::string(extra_headers) + "\r\n";
  if (!c.send_all(request)) return {};
  return c.read_reply();
}

TEST(PersonalProcessTest, FirstStartServesTheUserAndASecondStartOpensIt) {
  if (!std::filesystem::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  Sandbox box;
  Sandbox::write_file(box.data() / "dict.txt", "张三\n李四\n");
  Child first(box, {});
  uint16_t port = started_port(first);
  ASSERT_NE(port, 0) << first.output();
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
  std::string key = record["key"];
  std::string url = personal_url(port, key);
  EXPECT_EQ(box.opened(), url + "\n");
  // The key is not printed on the console.
  EXPECT_EQ(first.output().find(key), std::string::npos);

  EXPECT_EQ(ask(port, "GET", "/healthz").body, "ostrel-personal");
  auto launch = ask(port, "GET", "/?k=" + key);
  EXPECT_EQ(launch.status, 303);
  EXPECT_EQ(launch.header("Set-Cookie"), "ot_key=" + key + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(ask(port, "POST", "/api/cmd/status").status, 403);
  auto status = ask(port, "POST", "/api/cmd/status", "Cookie: ot_key=" + key + "\r\n");
  ASSERT_EQ(status.status, 200) << status.body;
  auto reply = nlohmann::json::parse(status.body);
  EXPECT_EQ(reply["dict_count"], 2);
  EXPECT_EQ(reply["version"], "0.9.2");

  Child second(box, {});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.output(), "");
  auto opened_twice = [&] { return box.opened() == url + "\n" + url + "\n"; };
  for (int i = 0; i < 500 && !opened_twice(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(opened_twice()) << box.opened();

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
    std::string url = personal_url(port, record["key"].get<std::string>());
    if (c.no_opener) {
      EXPECT_TRUE(server.read_until("打开浏览器失败：")) << server.output();
      EXPECT_TRUE(server.read_until("。请手动在浏览器里打开 " + url + "\n")) << server.output();
    }
    // Serving goes on either way.
    EXPECT_EQ(ask(port, "GET", "/healthz").body, "ostrel-personal") << c.what;
    EXPECT_EQ(box.opened(300ms), "") << c.what;
    if (!c.no_opener) {
      EXPECT_EQ(server.output().find("打开浏览器失败"), std::string::npos);
    }
  }
  EXPECT_EQ(other.accepted(), 2);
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
  std::string url = personal_url(record["port"].get<uint16_t>(), record["key"].get<std::string>());
  std::string four = url + "\n" + url + "\n" + url + "\n" + url + "\n";
  for (int i = 0; i < 500 && box.opened() != four; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(box.opened(), four);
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
  std::string url = personal_url(record["port"].get<uint16_t>(), record["key"].get<std::string>());
  std::string two = url + "\n" + url + "\n";
  for (int i = 0; i < 500 && box.opened() != two; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(box.opened(), two);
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
  EXPECT_EQ(fallback.folder, "/tmp/app.ostrel.reredizevid-" + std::to_string(::getuid()));
  EXPECT_GE(fallback.lock_fd, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (int fd : {usual.lock_fd, fallback.lock_fd}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace ostrel
