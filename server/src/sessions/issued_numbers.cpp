#include "sessions/issued_numbers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "sessions/random_id.h"

namespace ostrel {

namespace {

constexpr std::string_view kWhy = "为了不让以前回答里的占位符还原成别人，";

// The record reserves numbers ahead, a block at a time, so that masking
// waits for the disk once a block rather than once a new number; after a
// restart numbering goes on after the block.
constexpr uint64_t kReserved = 32;

uint64_t reserve_above(uint64_t issued) {
  if (issued > std::numeric_limits<uint64_t>::max() - kReserved) {
    return std::numeric_limits<uint64_t>::max();
  }
  return (issued / kReserved + 1) * kReserved;
}

bool covers(const PlaceholderNumbers& kept, const PlaceholderNumbers& needed) {
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k] < needed[k]) return false;
  }
  return true;
}

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

Result<void> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return error_from_message(system_text(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The file replaced whole and on the disk before this returns: a new file
// beside it, synced, renamed over it, and the folder synced, so that after
// a crash the record holds the old numbers or the new ones.
Result<void> replace_synced(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return error_from_message(ec.message());
  const std::filesystem::path tmp =
      path.parent_path() / ("." + path.filename().string() + "." + random_hex());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error_from_message(system_text(errno));
  auto written = write_all(fd, bytes);
  if (written.ok() && ::fsync(fd) != 0) written = error_from_message(system_text(errno));
  if (::close(fd) != 0 && written.ok()) written = error_from_message(system_text(errno));
  if (written.ok() && std::rename(tmp.c_str(), path.c_str()) != 0) {
    written = error_from_message(system_text(errno));
  }
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return written;
  }
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const bool synced = ::fsync(dir) == 0;
    const int err = errno;
    ::close(dir);
    if (!synced) return error_from_message(system_text(err));
  }
  return {};
}

}  // namespace

std::string issued_numbers_json(const PlaceholderNumbers& numbers) {
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    if (numbers[k] > 0) out[std::string(kind_label(static_cast<Kind>(k)))] = numbers[k];
  }
  return out.dump() + "\n";
}

Result<PlaceholderNumbers> parse_issued_numbers(std::string_view text) {
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (!record.is_object()) return error_from_message("内容不是编号记录");
  PlaceholderNumbers numbers{};
  for (const auto& [label, value] : record.items()) {
    if (!value.is_number_unsigned()) return error_from_message("“" + label + "”的编号不是整数");
    const uint8_t kind = kind_from_label(label);
    if (kind == kNoKind) continue;
    numbers[kind] = value.get<uint64_t>();
  }
  return numbers;
}

void IssuedNumbers::open(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kIssuedNumbersFile;
  std::optional<std::string> unreadable;
  PlaceholderNumbers numbers{};
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  if (ec) {
    unreadable = ec.message();
  } else if (exists) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
      unreadable = "读取失败";
    } else if (auto parsed = parse_issued_numbers(text.str()); !parsed.ok()) {
      unreadable = parsed.error().plain();
    } else {
      numbers = *parsed;
    }
  }
  {
    std::lock_guard lock(numbering_mutex_);
    file_ = file;
    issued_ = numbers;
    if (unreadable) {
      unreadable_ = "数据文件夹里的占位符编号记录（" + file.string() + "）读不出来：" +
                    *unreadable + "。" + std::string(kWhy) +
                    "MCP 暂时不能脱敏，请管理员检查这个文件。还原仍然可以用。";
    }
  }
  std::lock_guard lock(write_mutex_);
  kept_ = numbers;
}

Result<PlaceholderNumbers> IssuedNumbers::number(Mapping& mapping,
                                                 const std::function<void()>& mask) {
  std::lock_guard lock(numbering_mutex_);
  if (unreadable_) return error_from_message(*unreadable_);
  number_after(mapping, issued_);
  mask();
  for (std::size_t k = 0; k < issued_.size(); ++k) {
    issued_[k] = std::max(issued_[k], mapping.counters[k]);
  }
  return mapping.counters;
}

Result<void> IssuedNumbers::keep(const PlaceholderNumbers& needed) {
  std::lock_guard lock(write_mutex_);
  if (covers(kept_, needed)) return {};
  PlaceholderNumbers numbers{};
  std::filesystem::path file;
  {
    std::lock_guard numbering(numbering_mutex_);
    if (!file_) return {};  // kept in memory only
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      numbers[k] = issued_[k] > kept_[k] ? reserve_above(issued_[k]) : kept_[k];
    }
    file = *file_;
  }
  if (auto written = replace_synced(file, issued_numbers_json(numbers)); !written.ok()) {
    return error_from_message("占位符编号没能记到数据文件夹（" + file.string() + "）：" +
                              written.error().plain() + "。" + std::string(kWhy) +
                              "这次没有脱敏；请管理员检查 OSTREL_DATA 指向的文件夹能否写入。");
  }
  kept_ = numbers;
  return {};
}

std::optional<std::string> IssuedNumbers::refusal() {
  std::lock_guard lock(numbering_mutex_);
  return unreadable_;
}

PlaceholderNumbers IssuedNumbers::highest() {
  std::lock_guard lock(numbering_mutex_);
  return issued_;
}

}  // namespace ostrel
