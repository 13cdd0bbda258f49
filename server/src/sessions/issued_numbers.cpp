#include "sessions/issued_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/file_write.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWhy = "为了不让以前回答里的占位符还原成别人，";
// What the agent is told; the path and the system's reason go to the
// operator's log only.
constexpr std::string_view kUnreadable =
    "服务器的占位符编号记录读不出来。为了不让以前回答里的占位符还原成别人，"
    "MCP 暂时不能脱敏，请管理员检查服务器的数据文件夹（详情在服务器日志里）。还原仍然可以用。";
constexpr std::string_view kUnwritable =
    "占位符编号没能记到服务器的数据文件夹。为了不让以前回答里的占位符还原成别人，"
    "这次没有脱敏；请管理员检查数据文件夹能否写入（详情在服务器日志里）。还原仍然可以用。";

// The record reserves numbers ahead, a block at a time, so that masking
// waits for the disk once a block rather than once a new number; after a
// restart numbering goes on after the block.
constexpr uint64_t kReserved = 32;
constexpr uint64_t kLastNumber = std::numeric_limits<uint64_t>::max();
// A record is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

uint64_t reserve_above(uint64_t issued) {
  if (issued > kLastNumber - kReserved) return kLastNumber;
  return (issued / kReserved + 1) * kReserved;
}

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// The exclusive lock on the lock file beside the record, held while this
// lives. Every server on the folder takes it around reading, numbering
// and writing, so none reads a record another is about to raise.
class RecordLock {
 public:
  explicit RecordLock(const fs::path& folder) {
    fd_ = ::open((folder / kIssuedNumbersLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  // The system's error number; 0 when the lock is held.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

struct RecordRead {
  PlaceholderNumbers numbers{};
  bool found = false;
  std::optional<std::string> unreadable;  // why, for the operator
};

RecordRead read_record(const fs::path& file) {
  RecordRead read;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) read.unreadable = system_text(errno);
    return read;
  }
  read.found = true;
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    read.unreadable = system_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    read.unreadable = "不是普通文件";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxRecordBytes) {
    read.unreadable = "文件太大";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read.unreadable = system_text(errno);
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxRecordBytes) {
        read.unreadable = "文件太大";
        break;
      }
    }
  }
  ::close(fd);
  if (read.unreadable) return read;
  auto parsed = parse_issued_numbers(text);
  if (!parsed.ok()) {
    read.unreadable = parsed.error().plain();
  } else {
    read.numbers = *parsed;
  }
  return read;
}

// New files of writes that a killed server never renamed. Only while the
// lock is held: a live server's write in progress is never among them.
void remove_leftovers(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_replace_leftover(it->path().filename().string(), kIssuedNumbersFile)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(it->path().c_str());
  }
}

std::string shown(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  return (ec ? file : absolute).string();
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

void IssuedNumbers::open(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  const fs::path file = folder / kIssuedNumbersFile;
  const std::string name = "MCP 占位符编号记录 " + shown(file);
  const std::string refused = "；MCP 脱敏会被拒绝，直到它修好（还原仍然可以用）";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    start_line_ = name + " 无法新建：" + ec.message() + refused;
    return;
  }
  RecordLock held(folder);
  if (held.error()) {
    start_line_ = name + " 无法加锁：" + system_text(held.error()) + refused;
    return;
  }
  remove_leftovers(folder);
  RecordRead record = read_record(file);
  if (record.unreadable) {
    start_line_ = name + " 读不出来：" + *record.unreadable + refused;
    return;
  }
  if (record.found) {
    issued_ = reserved_ = record.numbers;
    start_line_ = name + "：已有，编号接着它往下编";
    return;
  }
  if (auto made = replace_file_synced(file, issued_numbers_json(record.numbers)); !made.ok()) {
    start_line_ = name + " 无法新建：" + made.error().plain() + refused;
    return;
  }
  start_line_ = name + "：新建";
}

std::string IssuedNumbers::start_line() {
  std::lock_guard lock(mutex_);
  return start_line_;
}

void IssuedNumbers::log_failure(const std::string& line) {
  if (line == last_logged_) return;
  last_logged_ = line;
  std::cerr << line << std::endl;
}

Result<PlaceholderNumbers> IssuedNumbers::number(Mapping& mapping,
                                                 const std::function<void()>& mask) {
  std::lock_guard lock(mutex_);
  // The numbers handed out before this masking: on another server too, and
  // in a record an operator put back while this one ran.
  PlaceholderNumbers on_disk = reserved_;
  bool found = true;
  std::optional<RecordLock> held;
  if (folder_) {
    const fs::path file = *folder_ / kIssuedNumbersFile;
    std::error_code ec;
    fs::create_directories(*folder_, ec);
    if (!ec) held.emplace(*folder_);
    if (ec || held->error()) {
      log_failure("MCP 占位符编号记录 " + shown(file) + " 无法加锁：" +
                  (ec ? ec.message() : system_text(held->error())));
      return error_from_message(std::string(kUnwritable));
    }
    RecordRead record = read_record(file);
    if (record.unreadable) {
      log_failure("MCP 占位符编号记录 " + shown(file) + " 读不出来：" + *record.unreadable);
      return error_from_message(std::string(kUnreadable));
    }
    on_disk = record.numbers;
    found = record.found;
  }
  // This server's block goes on while the record still ends with it;
  // once another server reserved after it, numbering goes on after that.
  PlaceholderNumbers floor{};
  for (std::size_t k = 0; k < floor.size(); ++k) {
    floor[k] = on_disk[k] == reserved_[k] ? issued_[k] : std::max(on_disk[k], issued_[k]);
  }
  number_after(mapping, floor);
  mask();

  PlaceholderNumbers written = on_disk;
  std::array<bool, kKindCount> ours{};
  bool write = folder_ && !found;
  for (std::size_t k = 0; k < floor.size(); ++k) {
    const uint64_t used = mapping.counters[k];
    issued_[k] = std::max(issued_[k], used);
    const bool took = used > floor[k] && (on_disk[k] != reserved_[k] || used > reserved_[k]);
    // A record put back below what this server reserved is raised again.
    const bool lowered = on_disk[k] < std::max(reserved_[k], issued_[k]);
    if (took) written[k] = std::max(written[k], reserve_above(used));
    if (lowered) written[k] = std::max({written[k], reserved_[k], issued_[k]});
    ours[k] = took || lowered;
    write = write || ours[k];
  }
  if (folder_ && write) {
    const fs::path file = *folder_ / kIssuedNumbersFile;
    if (auto saved = replace_file_synced(file, issued_numbers_json(written)); !saved.ok()) {
      log_failure("MCP 占位符编号记录 " + shown(file) + " 无法写入：" + saved.error().plain());
      return error_from_message(std::string(kUnwritable));
    }
    for (std::size_t k = 0; k < ours.size(); ++k) {
      if (ours[k]) reserved_[k] = written[k];
    }
  } else if (!folder_) {
    reserved_ = issued_;
  }
  for (std::size_t k = 0; k < mapping.counters.size(); ++k) {
    if (mapping.counters[k] < kLastNumber) continue;
    const std::string label(kind_label(static_cast<Kind>(k)));
    log_failure("MCP 占位符“" + label + "”的编号已经用到最大值 " + std::to_string(kLastNumber));
    return error_from_message("占位符“" + label + "”的编号已经用到最大值，不能再编新号。" +
                              std::string(kWhy) +
                              "这次没有脱敏；请管理员检查服务器的占位符编号记录。还原仍然可以用。");
  }
  last_logged_.clear();  // a fault that comes back is logged again
  return mapping.counters;
}

PlaceholderNumbers IssuedNumbers::highest() {
  std::lock_guard lock(mutex_);
  return issued_;
}

}  // namespace ostrel
