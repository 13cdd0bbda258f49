// A private world for one personal-mode test: its own HOME, XDG_DATA_HOME
// and TMPDIR under a fresh temporary folder, and a fake desktop opener
// first on PATH that appends its one argument to "opened.log".
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "config/config.h"

namespace ostrel::testing {

class Sandbox {
 public:
  Sandbox() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ostrel-personal-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "tmp");
    write_file(root_ / "bin/xdg-open",
               "#!/bin/sh\necho \"$1\" >> '" + (root_ / "opened.log").string() + "'\n");
    ::chmod((root_ / "bin/xdg-open").c_str(), 0755);
    vars_ = {{"HOME", root_.string()},
             {"XDG_DATA_HOME", (root_ / "data").string()},
             {"TMPDIR", (root_ / "tmp").string()},
             {"PATH", (root_ / "bin").string() + ":" + system_path()}};
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data/app.ostrel.reredizevid"; }

  // Sets (or, with none, removes) one variable of this world.
  void set(const std::string& name, std::optional<std::string> value) {
    if (value) {
      vars_[name] = *value;
    } else {
      vars_.erase(name);
    }
  }
  EnvReader env() const {
    return [vars = vars_](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  // The same variables for this process (and the children it starts).
  void apply_to_process() const {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR", "PATH"}) {
      auto it = vars_.find(name);
      if (it == vars_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, it->second.c_str(), 1);
      }
    }
  }

  // What the fake opener was given, one argument a line; waits up to
  // `wait` for at least one line.
  std::string opened(std::chrono::milliseconds wait = std::chrono::seconds(5)) const {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      std::string text = read_file(root_ / "opened.log");
      if (!text.empty() || std::chrono::steady_clock::now() >= deadline) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  static std::string system_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
  }

  std::filesystem::path root_;
  std::map<std::string, std::string> vars_;
};

}  // namespace ostrel::testing
