// What the personal tests share: a folder of their own, and personal
// services whose data folder, opener and service address they choose.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "personal/personal_state.h"
#include "sessions/state.h"

namespace ostrel::testing {

inline std::filesystem::path fresh_folder(std::string_view name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("ostrel-personal-" + std::string(name) + "-" + random_hex().substr(0, 8));
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A masker for tests of the queue's own workings: the text as it comes.
inline std::optional<std::string> unmasked(std::string_view text) {
  return std::string(text);
}

// Stands in for the engine where a test needs a masker that finds
// something: the tests' two names become placeholders.
inline std::optional<std::string> test_masker(std::string_view text) {
  std::string out(text);
  for (const auto& [name, placeholder] :
       {std::pair<std::string, std::string>{"张伟", "[人名1]"}, {"司马青衫", "[人名2]"}}) {
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at)) {
      out.replace(at, name.size(), placeholder);
      at += placeholder.size();
    }
  }
  return out;
}

// Records what the commands hand to the desktop opener.
struct OpenedLog {
  std::mutex mutex;
  std::vector<std::string> browser;
  std::vector<std::string> silent;
};

inline PersonalServices test_services(const std::filesystem::path& data, std::string report_base,
                                      std::shared_ptr<OpenedLog> opened) {
  PersonalServices s = default_personal_services();
  s.data_dir = [data] { return data; };
  s.open_in_browser = [opened](const std::string& url) {
    std::lock_guard lock(opened->mutex);
    opened->browser.push_back(url);
  };
  s.open_silently = [opened](const std::string& target) {
    std::lock_guard lock(opened->mutex);
    opened->silent.push_back(target);
  };
  s.service_client = [report_base] {
    ServiceClient c;
    c.base_url = report_base;
    return c;
  };
  s.site_prefix = [] { return std::optional<std::string>("https://site.example/"); };
  s.machine = [] { return std::string(32, 'a'); };
  s.system_line = [] { return std::string("Debian 12｜内核 6.1｜桌面 GNOME｜浏览器版"); };
  s.mask_report = test_masker;
  return s;
}

}  // namespace ostrel::testing
