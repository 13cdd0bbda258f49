// Writing files so that a crash or a full disk never leaves a part of one:
// every file the system keeps (records, settings, downloaded packages) is
// replaced whole through `replace_file_synced`.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace ostrel {

// Writes all of `bytes` to `fd`, across short writes and interruptions;
// the system's error number, or 0 when everything was written.
int write_all(int fd, std::string_view bytes);

struct ReplaceMode {
  // The new file's permission bits, set exactly (the umask does not
  // apply); none: 0666 less the umask, as a new file gets.
  std::optional<mode_t> exact = mode_t{0600};
};

// Replaces `path` whole: the bytes go to a new file beside it
// (".NAME.HEX.tmp", never through a link), which is synced and renamed
// over `path`, and the folder is synced, so that after a crash the file
// holds the old bytes or the new ones. The folder must exist. On failure
// the old file stays and the new one is removed; the error is the
// system's text (for the operator's log, not for a client).
Result<void> replace_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                 ReplaceMode mode = {});

// Whether `name` is a new file of `replace_file_synced` for the file
// `target` that was never renamed (its writer was killed), in this form
// or the one without ".tmp" that older writers left.
bool is_replace_leftover(std::string_view name, std::string_view target);
// Whether `name` is such a leftover for any target.
bool is_any_replace_leftover(std::string_view name);

}  // namespace ostrel
