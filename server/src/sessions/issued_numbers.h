// The placeholder numbers MCP sessions have handed out on this server.
// An agent keeps its answers when its session ends (a restart, the idle
// sweep, DELETE, the cap on the tables) and restores them in the session
// its client opens next: every masking numbers after all the numbers
// handed out before it, so that an old [人名1] is unknown there instead of
// standing for somebody else. The highest number of each kind is kept in
// the data folder and written before a masked text holding a new number
// goes out, so a restart continues after it.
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
  // before and apart from any other masking, then records the mapping's
  // numbers. An error (a Chinese sentence) when they cannot be recorded:
  // the masked output must not go out then. `mask` does not run when the
  // record is unreadable.
  Result<void> number(Mapping& mapping, const std::function<void()>& mask);

  // Why every masking is refused (an unreadable record); none normally.
  std::optional<std::string> refusal();
  // The highest number of each kind handed out.
  PlaceholderNumbers highest();

 private:
  // Writes what is handed out unless `needed` is kept already.
  Result<void> keep(const PlaceholderNumbers& needed);

  std::mutex numbering_mutex_;  // one masking at a time; guards the fields below
  PlaceholderNumbers issued_{};
  std::optional<std::string> unreadable_;
  std::optional<std::filesystem::path> file_;

  std::mutex write_mutex_;  // taken without numbering_mutex_; guards `kept_`
  PlaceholderNumbers kept_{};
};

// The record's text: {"label": number, …}, kinds without numbers left out.
std::string issued_numbers_json(const PlaceholderNumbers& numbers);
// The numbers of a record's text; labels of no kind are passed over. An
// error for anything that is not such an object of whole numbers.
Result<PlaceholderNumbers> parse_issued_numbers(std::string_view text);

}  // namespace ostrel
