// The placeholder numbers MCP sessions have handed out on this server.
// An agent keeps its answers when its session ends (a restart, the idle
// sweep, DELETE, the cap on the tables) and restores them in the session
// its client opens next: every masking numbers after all the numbers
// handed out before it, so that an old [人名1] is unknown there instead of
// standing for somebody else. The numbers are reserved in the data folder
// a block at a time, written before a masked text holding a number past
// the block goes out, so a restart continues after the block.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "mask/mapping.h"

namespace ostrel {

// The record's file in the data folder.
inline constexpr std::string_view kIssuedNumbersFile = "mcp-placeholder-numbers.json";

class IssuedNumbers {
 public:
  // Kept in memory only, until `open`.
  IssuedNumbers() = default;
  IssuedNumbers(const IssuedNumbers&) = delete;
  IssuedNumbers& operator=(const IssuedNumbers&) = delete;

  // Reads the record in `folder`; none there yet counts as no number
  // handed out. A record that cannot be read refuses every masking with
  // the reason (the numbers it held are unknown). The folder is made at
  // the first write.
  void open(const std::filesystem::path& folder);

  // Runs `mask`, which numbers in `mapping`, after every number handed out
  // before and apart from any other masking; gives the mapping's numbers,
  // which `keep` must have written before the masked output goes out.
  // An error (a Chinese sentence), and `mask` not run, when the record is
  // unreadable.
  Result<PlaceholderNumbers> number(Mapping& mapping, const std::function<void()>& mask);
  // Reserves the numbers handed out unless `numbers` are reserved
  // already; callers waiting while one writes find theirs written with it. An error (a
  // Chinese sentence) when they cannot be written: the masked output must
  // not go out then. Called without the mapping's lock, as it may wait
  // for the disk.
  Result<void> keep(const PlaceholderNumbers& numbers);

  // Why every masking is refused (an unreadable record); none normally.
  std::optional<std::string> refusal();
  // The highest number of each kind handed out.
  PlaceholderNumbers highest();

 private:
  std::mutex numbering_mutex_;  // one masking at a time; guards the fields below
  PlaceholderNumbers issued_{};
  std::optional<std::string> unreadable_;
  std::optional<std::filesystem::path> file_;

  std::mutex write_mutex_;     // taken before numbering_mutex_; guards `kept_`
  PlaceholderNumbers kept_{};  // reserved in the record
};

// The record's text: {"label": number, …}, kinds without numbers left out.
std::string issued_numbers_json(const PlaceholderNumbers& numbers);
// The numbers of a record's text; labels of no kind are passed over. An
// error for anything that is not such an object of whole numbers.
Result<PlaceholderNumbers> parse_issued_numbers(std::string_view text);

}  // namespace ostrel
