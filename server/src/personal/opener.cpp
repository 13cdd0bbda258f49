#include "personal/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>

extern char** environ;

namespace ostrel {

namespace {

// Waits for the child so that it leaves no zombie. SIGCHLD keeps its
// default disposition: other code waits for children of its own.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by nobody until we end; that
    // costs one process-table entry, never correctness.
  }
}

}  // namespace

Result<void> spawn_program(const std::string& program, const std::string& argument) {
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawn_file_actions_init(&actions)) return error_from_errno(err);
  int err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (!err) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                    nullptr};
    err = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (err) return error_from_errno(err);
  reap_later(pid);
  return {};
}

Result<void> open_with_desktop(const std::string& target) {
  return spawn_program(kDesktopOpener, target);
}

void open_in_browser(const std::string& url) {
  if (auto opened = open_with_desktop(url); !opened.ok()) {
    std::cerr << "打开浏览器失败：" << opened.error().full() << "。请手动在浏览器里打开 " << url
              << std::endl;
  }
}

}  // namespace ostrel
