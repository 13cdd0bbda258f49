#include "helpers/helper_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace ostrel {
namespace {

// The helper's end of its socket.
constexpr int kHelperFd = 3;
// How often a caller waiting for a helper asks whether it must stop, and
// how often idle helpers are looked at.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kReaperPeriod = std::chrono::milliseconds(500);

Error no_helper_error() {
  return error_from_message("PDF 处理进程启动不了，暂时无法处理 PDF 文件，请联系管理员");
}

Error pool_stopped_error() {
  return error_from_message("服务正在停止，没能完成这一页");
}

void wait_for(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

void end_process(const HelperProcess& h) {
  if (h.pid > 0) {
    ::kill(h.pid, SIGKILL);
    wait_for(h.pid, nullptr);
  }
  if (h.fd >= 0) ::close(h.fd);
}

}  // namespace

std::optional<pid_t> spawn_helper(const std::string& program, int socket) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // dup2 onto the descriptor it already is would keep close-on-exec.
  int moved = -1;
  if (socket == kHelperFd) {
    moved = ::fcntl(socket, F_DUPFD_CLOEXEC, kHelperFd + 1);
    socket = moved;
  }
  posix_spawn_file_actions_adddup2(&actions, socket, kHelperFd);
  // Whatever this process holds without close-on-exec (a descriptor a
  // library opened, one accepted a moment ago) stays here: a helper that
  // held the listening socket would keep the port after the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFd + 1);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (moved >= 0) ::close(moved);
  if (spawned != 0) return std::nullopt;
  return pid;
}

void HelperPool::configure(std::string program, std::size_t max, std::chrono::milliseconds idle) {
  std::vector<Idle> ending;
  {
    const std::lock_guard lock(mutex_);
    if (program != program_) {
      ++program_number_;
      ending.swap(idle_);
      running_ -= ending.size();
    }
    program_ = std::move(program);
    max_ = max;
    idle_after_ = idle;
    if (!reaper_started_) {
      reaper_started_ = true;
      // The pool lives as long as the process (see pdf_helpers.cpp).
      std::thread([this] { reaper(); }).detach();
    }
  }
  for (const Idle& i : ending) end_process(i.helper);
  freed_.notify_all();
}

bool HelperPool::configured() {
  const std::lock_guard lock(mutex_);
  return !program_.empty() && max_ > 0;
}

HelperPool::Lent HelperPool::lend(uint64_t document, bool fresh,
                                  const std::function<std::optional<Error>()>& interrupted) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopped_) return {std::nullopt, pool_stopped_error()};
    if (!fresh && !idle_.empty()) {
      auto it = std::find_if(idle_.begin(), idle_.end(),
                             [&](const Idle& i) { return i.helper.document == document; });
      if (it == idle_.end()) it = idle_.begin();
      HelperProcess h = it->helper;
      idle_.erase(it);
      lent_.insert(h.pid);
      return {h, std::nullopt};
    }
    if (running_ < max_) {
      ++running_;
      const std::string program = program_;
      const uint64_t number = program_number_;
      lock.unlock();
      std::optional<HelperProcess> h;
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        if (auto pid = spawn_helper(program, fds[1])) {
          h = HelperProcess{*pid, fds[0], 0, false, number};
        } else {
          ::close(fds[0]);
        }
        ::close(fds[1]);
      }
      lock.lock();
      if (!h) {
        --running_;
        freed_.notify_one();
        return {std::nullopt, no_helper_error()};
      }
      lent_.insert(h->pid);
      if (stopped_) {
        lock.unlock();
        give_back(*h, false);
        return {std::nullopt, pool_stopped_error()};
      }
      return {h, std::nullopt};
    }
    if (fresh && !idle_.empty()) {
      // Room for a fresh one: an idle one goes.
      end_process(idle_.front().helper);
      idle_.erase(idle_.begin());
      --running_;
      continue;
    }
    freed_.wait_for(lock, kPoll);
    if (interrupted) {
      if (auto stop = interrupted()) return {std::nullopt, std::move(stop)};
    }
  }
}

void HelperPool::give_back(const HelperProcess& h, bool healthy) {
  {
    const std::lock_guard lock(mutex_);
    lent_.erase(h.pid);
    if (healthy && !stopped_ && h.program == program_number_) {
      idle_.push_back({h, std::chrono::steady_clock::now()});
      freed_.notify_one();
      return;
    }
    --running_;
  }
  end_process(h);
  freed_.notify_one();
}

HelperEnd HelperPool::reap(const HelperProcess& h) {
  // A helper that closed its socket is ending: a moment for it to end by
  // itself tells a crash from a clean end.
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 20 && !ended; ++i) {
    const pid_t r = ::waitpid(h.pid, &status, WNOHANG);
    ended = r == h.pid || (r < 0 && errno != EINTR);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(h.pid, SIGKILL);
    wait_for(h.pid, &status);
  }
  ::close(h.fd);
  {
    const std::lock_guard lock(mutex_);
    lent_.erase(h.pid);
    --running_;
  }
  freed_.notify_one();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? HelperEnd::Clean : HelperEnd::Crashed;
}

void HelperPool::stop() {
  std::vector<Idle> idle;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    idle.swap(idle_);
    running_ -= idle.size();
    // A lent helper's caller sees its socket close and ends it.
    for (pid_t pid : lent_) ::kill(pid, SIGKILL);
  }
  for (const Idle& i : idle) end_process(i.helper);
  freed_.notify_all();
}

bool HelperPool::stopped() {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

std::size_t HelperPool::running() {
  const std::lock_guard lock(mutex_);
  return running_;
}

std::size_t HelperPool::lent() {
  const std::lock_guard lock(mutex_);
  return lent_.size();
}

void HelperPool::reap_idle(std::chrono::steady_clock::time_point now) {
  std::vector<HelperProcess> ending;
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(idle_, [&](const Idle& i) {
      // One that ended by itself (its server's end seen wrongly, a fault
      // while idle) is waited for; one idle too long is ended.
      const bool gone = ::waitpid(i.helper.pid, nullptr, WNOHANG) == i.helper.pid;
      if (gone) {
        ::close(i.helper.fd);
      } else if (now - i.since >= idle_after_) {
        ending.push_back(i.helper);
      } else {
        return false;
      }
      --running_;
      return true;
    });
  }
  for (const HelperProcess& h : ending) end_process(h);
  if (!ending.empty()) freed_.notify_all();
}

void HelperPool::reaper() {
  for (;;) {
    std::this_thread::sleep_for(kReaperPeriod);
    if (stopped()) return;
    reap_idle(std::chrono::steady_clock::now());
  }
}

}  // namespace ostrel
