// The server with the real models and model runtime, in both modes, inside
// a network namespace that has nothing but loopback, traced by strace: it
// must try no name lookup and no connection beyond loopback, and write no
// file outside its data and temporary folders. The model runtime's own
// telemetry first wakes about nine seconds after its environment is made,
// so the servers are watched for eleven seconds after that: the one slow
// test of this binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot/tests/test_server.h"
#include "personal/tests/sandbox.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Sandbox;

constexpr auto kWatch = 11s;
constexpr uint16_t kPrivatePort = 18437;

fs::path server_binary() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "ostrel";
}

std::optional<std::string> find_program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// Moves this thread into a new network namespace with loopback up, and back
// into the old one when destroyed.
class LoopbackOnlyNetwork {
 public:
  LoopbackOnlyNetwork() {
    old_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (old_ < 0) {
      why_ = std::string("no namespace handle: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      why_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0 ||
        (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) != 0)) {
      why_ = std::string("loopback not raised: ") + std::strerror(errno);
    }
    if (s >= 0) ::close(s);
  }
  ~LoopbackOnlyNetwork() {
    if (entered_) (void)::setns(old_, CLONE_NEWNET);
    if (old_ >= 0) ::close(old_);
  }
  LoopbackOnlyNetwork(const LoopbackOnlyNetwork&) = delete;
  LoopbackOnlyNetwork& operator=(const LoopbackOnlyNetwork&) = delete;

  // Empty when the namespace is ready.
  const std::string& why_not() const { return why_; }

 private:
  int old_ = -1;
  bool entered_ = false;
  std::string why_;
};

// The server under strace, in a process group of its own, with exactly the
// environment given (nothing of the test's: a CI variable, for one, would
// keep the runtime quiet on its own).
class TracedServer {
 public:
  TracedServer(const std::string& strace, const fs::path& log, std::vector<std::string> args,
               std::vector<std::string> env) {
    // Every call that could reach out (received data is left out: a log
    // would hold every body), and every call on a file name.
    std::vector<std::string> argv = {
        strace, "-f",         "-qq", "-y",
        "-s",   "512",        "-e",  "trace=socket,connect,sendto,sendmsg,sendmmsg,%file",
        "-o",   log.string(), "--",  server_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::execve(av[0], av.data(), ev.data());
      ::_exit(127);
    }
    if (pid_ > 0) {
      ::setpgid(pid_, pid_);  // whichever runs first
      pgid_ = pid_;
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~TracedServer() {
    stop();
    if (out_ >= 0) ::close(out_);
  }

  // Ends the server and strace (which then flushes its log).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // A server that outlived strace's detaching.
    if (pgid_ > 0) ::kill(-pgid_, SIGKILL);
  }

  bool read_until(std::string_view text, std::chrono::milliseconds limit) {
    return read_until_any({text}, limit);
  }
  bool read_until_any(std::vector<std::string_view> texts, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto seen = [&] {
      return std::any_of(texts.begin(), texts.end(),
                         [&](std::string_view t) { return output_.find(t) != std::string::npos; });
    };
    while (!seen()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  pid_t pgid_ = 0;
  int out_ = -1;
  std::string output_;
};

// Whether strace can follow a child here (a container may refuse ptrace).
bool strace_can_trace(const std::string& strace) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(strace.c_str(), strace.c_str(), "-f", "-qq", "-o", "/dev/null", "/bin/true",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool under(const std::string& path, const fs::path& folder) {
  std::string f = folder.string();
  return path == f || path.starts_with(f + "/");
}

// The quoted text after `marker` in `text`; empty when there is none.
std::string quoted_after(std::string_view text, std::string_view marker) {
  auto at = text.find(marker);
  if (at == std::string_view::npos) return {};
  at += marker.size();
  auto close = text.find('"', at);
  return close == std::string_view::npos ? std::string() : std::string(text.substr(at, close - at));
}

// What one strace log shows the process trying: each line a finding. Lines
// are read with plain searches first (a log holds the request bodies too);
// only the calls of interest reach the path pattern.
std::vector<std::string> outside_contacts(const std::string& log, const fs::path& data,
                                          const fs::path& temp) {
  // A directory handle (AT_FDCWD or a descriptor, shown with its path by
  // -y) and a quoted path.
  static const std::regex path_arg(R"re((?:(AT_FDCWD|\d+)(?:<([^>]*)>)?, )?"((?:[^"\\]|\\.)*)")re");
  static const std::vector<std::string> changing = {
      "mkdir",    "mkdirat", "rename",  "renameat",  "renameat2", "unlink",   "unlinkat",
      "rmdir",    "link",    "linkat",  "symlink",   "symlinkat", "truncate", "chmod",
      "fchmodat", "mknod",   "mknodat", "utimensat", "chown",     "fchownat", "lchown"};
  std::vector<std::string> found;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // "PID  name(args) = result", or "PID  name(args <unfinished ...>" when
    // another thread's call came between (the attempt counts).
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == 0 || at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);
    std::size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos) continue;
    const std::string name = line.substr(at, open - at);
    std::string_view rest = std::string_view(line).substr(open + 1);
    bool succeeded = true;
    std::string_view args = rest;
    if (rest.ends_with(" <unfinished ...>")) {
      args.remove_suffix(std::string_view(" <unfinished ...>").size());
    } else {
      auto eq = rest.rfind(") = ");
      if (eq == std::string_view::npos) continue;
      args = rest.substr(0, eq);
      std::string_view result = rest.substr(eq + 4);
      succeeded = !result.starts_with("-") && !result.starts_with("?");
    }
    if (name == "connect" || name == "sendto" || name == "sendmsg" || name == "sendmmsg") {
      if (args.find("sa_family=AF_INET,") != std::string_view::npos) {
        if (!quoted_after(args, "inet_addr(\"").starts_with("127.")) found.push_back(line);
      } else if (args.find("sa_family=AF_INET6,") != std::string_view::npos) {
        std::string addr = quoted_after(args, "inet_pton(AF_INET6, \"");
        if (addr != "::1" && !addr.starts_with("::ffff:127.")) found.push_back(line);
      } else if (name == "connect" && args.find("AF_UNIX") != std::string_view::npos) {
        found.push_back(line);  // the name service's or the resolver's socket
      }
      continue;
    }
    if (args.find("\"/etc/resolv.conf\"") != std::string_view::npos) {
      found.push_back(line);  // a name lookup beyond the hosts file
      continue;
    }
    if (!succeeded) continue;
    bool writes = false;
    if (name == "open" || name == "openat" || name == "openat2" || name == "creat") {
      writes = name == "creat" || args.find("O_WRONLY") != std::string_view::npos ||
               args.find("O_RDWR") != std::string_view::npos ||
               args.find("O_CREAT") != std::string_view::npos;
    } else {
      writes = std::find(changing.begin(), changing.end(), name) != changing.end();
    }
    if (!writes) continue;
    const std::string arg_text(args);
    for (auto it = std::sregex_iterator(arg_text.begin(), arg_text.end(), path_arg);
         it != std::sregex_iterator(); ++it) {
      std::string path = (*it)[3];
      if (!path.starts_with("/")) {
        std::string base = (*it)[2].matched ? (*it)[2].str() : std::string();
        path = base + "/" + path;
      }
      if (path == "/dev/null" || under(path, data) || under(path, temp)) continue;
      // The process's own memory file, reopened by its descriptor (the
      // runtime writes an optimised model there): nothing on disk.
      if (path.starts_with("/proc/self/fd/") && line.find("</memfd:") != std::string_view::npos)
        continue;
      found.push_back(line);
      break;
    }
  }
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(OutsideContactTest, ServersWithModelsTryNothingBeyondLoopbackAndTheirFolders) {
  const fs::path models = OSTREL_MODELS_DIR;
  if (!fs::exists(server_binary())) GTEST_SKIP() << "server binary not built";
  if (!fs::exists(models / "ppocr/rec_logits.onnx")) {
    GTEST_SKIP() << "no OCR models (scripts/setup fetches them)";
  }
  auto strace = find_program("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  LoopbackOnlyNetwork network;
  if (!network.why_not().empty()) GTEST_SKIP() << "no network namespace: " << network.why_not();
  if (!strace_can_trace(*strace)) GTEST_SKIP() << "strace cannot trace here (ptrace refused)";

  Sandbox box;
  const fs::path data = box.root() / "data";
  const fs::path temp = box.root() / "tmp";
  // The user asked for no reports and no update checks: nothing at all may
  // leave then.
  Sandbox::write_file(box.data() / "settings.json",
                      R"({"auto_update": false, "auto_report": false})");
  std::vector<std::string> env = {"HOME=" + box.root().string(),
                                  "XDG_DATA_HOME=" + data.string(),
                                  "TMPDIR=" + temp.string(),
                                  "PATH=" + (box.root() / "bin").string() + ":/usr/bin:/bin",
                                  "OSTREL_MODELS=" + models.string(),
                                  "OSTREL_NO_BROWSER=1",
                                  "OSTREL_WORKERS=1"};
  for (const char* pass : {"OSTREL_ONNXRUNTIME", "OSTREL_PDFIUM", "OSTREL_IMAGE_CODECS"}) {
    if (const char* v = std::getenv(pass)) env.push_back(std::string(pass) + "=" + v);
  }
  std::vector<std::string> private_env = env;
  private_env.push_back("OSTREL_ADDR=127.0.0.1:" + std::to_string(kPrivatePort));
  // The private deployment's data folder where an ordinary user's lies.
  private_env.push_back("OSTREL_DATA=" + (data / "ostrel-reredizevid").string());

  TracedServer personal(*strace, box.root() / "personal.trace", {"--personal"}, env);
  TracedServer deployed(*strace, box.root() / "private.trace", {}, private_env);

  // The private deployment loads its models before it serves.
  ASSERT_TRUE(deployed.read_until("已启动：", 60s)) << deployed.output();
  const auto models_loaded = std::chrono::steady_clock::now();
  ASSERT_TRUE(personal.read_until("已启动：", 30s)) << personal.output();

  // An OCR request: an image through the file endpoint.
  std::ifstream in(std::string(OSTREL_TINY_MODELS) + "/two_paragraphs.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  std::string body =
      "--FORMB\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"scan.png\"\r\nContent-Type: image/png\r\n\r\n" +
      png + "\r\n--FORMB--\r\n";
  testing::Connection c(kPrivatePort);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send_all(
      testing::build_request("POST", "/api/v1/mask-file",
                             {{"Content-Type", "multipart/form-data; boundary=FORMB"}}, body)));
  testing::HttpReply reply = c.read_reply(60s);
  EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);

  // The personal mode's loader thread has made its runtime environment too.
  EXPECT_TRUE(personal.read_until_any({"识别模型已加载", "先只用规则识别"}, 30s))
      << personal.output();
  for (TracedServer* server : {&personal, &deployed}) {
    EXPECT_EQ(server->output().find("文字识别模型加载失败"), std::string::npos) << server->output();
  }
  std::this_thread::sleep_until(models_loaded + kWatch);
  personal.stop();
  deployed.stop();

  for (const char* which : {"personal.trace", "private.trace"}) {
    std::string log = read_file(box.root() / which);
    ASSERT_FALSE(log.empty()) << which;
    auto found = outside_contacts(log, data, temp);
    std::string shown;
    for (std::size_t i = 0; i < found.size() && i < 20; ++i) shown += found[i] + "\n";
    EXPECT_TRUE(found.empty()) << which << " tried " << found.size() << " times:\n" << shown;
  }
  EXPECT_FALSE(fs::exists(box.root() / ".cache"));
}

// The log reader itself, on lines of the kinds strace writes.
TEST(OutsideContactTest, TraceReaderFlagsWhatLeavesAndWhatIsWrittenElsewhere) {
  const fs::path data = "/s/data", temp = "/s/tmp";
  struct Case {
    const char* line;
    bool flagged;
  } cases[] = {
      {R"(7 connect(7<socket:[1]>, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("10.255.255.53")}, 16) = -1 ENETUNREACH (Network is unreachable))",
       true},
      {R"(7 connect(7<socket:[1]>, {sa_family=AF_INET, sin_port=htons(8080), sin_addr=inet_addr("127.0.0.1")}, 16) = 0)",
       false},
      {R"(7 connect(8<socket:[2]>, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "2603:1030::5", &sin6_addr), sin6_scope_id=0}, 28) = -1 ENETUNREACH (Network is unreachable))",
       true},
      {R"(7 connect(7<socket:[3]>, {sa_family=AF_UNIX, sun_path="/var/run/nscd/socket"}, 110) = -1 ENOENT (No such file or directory))",
       true},
      {R"(7 sendto(7<socket:[4]>, "\1\2", 2, MSG_NOSIGNAL, NULL, 0) = 2)", false},
      {R"(7 openat(AT_FDCWD</w>, "/etc/resolv.conf", O_RDONLY|O_CLOEXEC) = 3</etc/resolv.conf>)",
       true},
      {R"(7 mkdir("/s/.cache", 0700) = 0)", true},
      {R"(7 openat(6</s/.cache/x>, "deviceid.tmp.1", O_WRONLY|O_CREAT|O_EXCL, 0600) = 7</s/.cache/x/deviceid.tmp.1>)",
       true},
      {R"(7 openat(AT_FDCWD</w>, "/tmp/.ses", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 6</tmp/.ses>)",
       true},
      {R"(7 openat(AT_FDCWD</w>, "/s/data/app/settings.json", O_RDONLY|O_CLOEXEC) = 3</s/data/app/settings.json>)",
       false},
      {R"(7 openat(AT_FDCWD</w>, "/s/data/app/.dict.tmp", O_WRONLY|O_CREAT|O_EXCL, 0600) = 3</s/data/app/.dict.tmp>)",
       false},
      {R"(7 rename("/s/tmp/a", "/s/tmp/b") = 0)", false},
      {R"(7 unlink("/home/u/x") = -1 EACCES (Permission denied))", false},
      {R"(7 openat(AT_FDCWD</w>, "/dev/null", O_RDWR) = 3</dev/null>)", false},
      {R"(7 openat(AT_FDCWD</w>, "/proc/self/fd/13", O_WRONLY|O_CREAT|O_TRUNC, 0644) = 14</memfd:optimised-model>(deleted))",
       false},
      {R"(7 openat(AT_FDCWD</w>, "/proc/self/fd/13", O_WRONLY|O_CREAT|O_TRUNC, 0644) = 14</home/u/x>)",
       true},
      {R"(7 openat(AT_FDCWD</w>, "/s/.cache/x.db", O_RDWR|O_CREAT|O_CLOEXEC, 0644 <unfinished ...>)",
       true},
      {R"(7 connect(5<socket:[9]>, {sa_family=AF_INET, sin_port=htons(443), sin_addr=inet_addr("20.42.65.92")}, 16 <unfinished ...>)",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!outside_contacts(c.line, data, temp).empty(), c.flagged) << c.line;
  }
}

}  // namespace
}  // namespace ostrel
