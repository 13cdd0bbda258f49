// The placeholder numbers MCP sessions have handed out, on this server and
// on every other server sharing its data folder. An agent keeps its
// answers when its session ends (a restart, the idle sweep, DELETE, the
// cap on the tables, a balancer sending it to another server) and restores
// them in the session its client opens next: every masking numbers after
// all the numbers handed out before it, so that an old [人名1] is unknown
// there instead of standing for somebody else.
//
// The record in the data folder holds, for each kind, the highest number
// any server has reserved. A server reserves numbers a block at a time,
// and every masking runs under an exclusive lock on the lock file beside
// the record, reading the record again under it: a server goes on in its
// block while nobody reserved after it, and after the record's numbers
// otherwise. A masking that passes its block writes the new reservation
// (synced) before it lets the lock go, so no other server and no later
// start hands out its numbers again. A record repaired while the server
// runs is thus read at the next masking.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "mask/mapping.h"

namespace ostrel {

// The record's file in the data folder, and the file whose lock every
// server holds while it numbers.
inline constexpr std::string_view kIssuedNumbersFile = "mcp-placeholder-numbers.json";
inline constexpr std::string_view kIssuedNumbersLock = "mcp-placeholder-numbers.lock";

class IssuedNumbers {
 public:
  // Kept in memory only, until `open`.
  IssuedNumbers() = default;
  IssuedNumbers(const IssuedNumbers&) = delete;
  IssuedNumbers& operator=(const IssuedNumbers&) = delete;

  // Takes the record in `folder` (made, with the folder, when there is
  // none yet) and removes the new files of writes a killed server never
  // finished. Gives the operator's start line: which record was found or
  // made, or why there is none usable (then every masking is refused
  // until it is repaired), is kept for `start_line`.
  void open(const std::filesystem::path& folder);
  // The operator's line about the record that `open` found or made.
  std::string start_line();

  // Runs `mask`, which numbers in `mapping`, after every number handed out
  // before and apart from any other masking, here or on another server;
  // gives the mapping's numbers, reserved in the record before this
  // returns. An error (a Chinese sentence naming no server path: the
  // operator's log gets the details) when the record cannot be read or
  // written, or a kind has no number left; the masked output must not go
  // out then. `mask` is not run when the record cannot be read.
  Result<PlaceholderNumbers> number(Mapping& mapping, const std::function<void()>& mask);

  // The highest number of each kind this server handed out.
  PlaceholderNumbers highest();

 private:
  // For the operator: once for each new reason.
  void log_failure(const std::string& line);

  std::mutex mutex_;  // one masking at a time; guards the fields below
  std::optional<std::filesystem::path> folder_;
  PlaceholderNumbers issued_{};    // the highest handed out here
  PlaceholderNumbers reserved_{};  // the highest this server wrote into the record
  std::string start_line_;
  std::string last_logged_;
};

// The record's text: {"label": number, …}, kinds without numbers left out.
std::string issued_numbers_json(const PlaceholderNumbers& numbers);
// The numbers of a record's text; labels of no kind are passed over. An
// error for anything that is not such an object of whole numbers.
Result<PlaceholderNumbers> parse_issued_numbers(std::string_view text);

}  // namespace ostrel
