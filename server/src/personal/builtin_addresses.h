// Addresses and the update key built into this program. Releases set them
// through CMake cache variables; the defaults reach nobody (a reserved
// name) and the empty key refuses every package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace ostrel {

inline constexpr std::string_view kPersonalPlatform = "linux-browser";
inline constexpr std::string_view kPersonalArch = "x86_64";
inline constexpr std::string_view kPersonalPackageArch = "amd64";
inline constexpr std::string_view kSystemLineSuffix = "浏览器版";

std::string_view builtin_report_url();
std::string_view builtin_site_url();
std::string_view builtin_update_feed_url();
// 152 Base64 characters of a public-key text, or empty.
std::string_view builtin_update_key();

// The error-report service's base address: OSTREL_REPORT_URL when set and
// UTF-8, else the built-in one.
std::string report_base_url(const EnvReader& env = process_env());

// The site prefix: OSTREL_SITE_URL when set and UTF-8, else the built-in
// one; it must start "http://" or "https://" ("/" is appended when it does
// not end with one), else the override counts as unset. None when even the
// built-in one is unusable.
std::optional<std::string> site_prefix(const EnvReader& env = process_env());

// A site address as a prefix, or none (see site_prefix).
std::optional<std::string> as_site_prefix(std::string_view address);

}  // namespace ostrel
