/*
 * Gives the built-in service addresses and update key, each from a build-time macro when one is
 * defined and from a fallback otherwise. It also resolves the report and site addresses against
 * environment overrides. An override is used only when it is set and valid UTF-8, and the site
 * address must also begin with an http or https scheme. An override that fails these checks falls
 * back to the built-in value.
 */
#include "personal/builtin_addresses.h"

#include "text/unicode.h"

#ifndef OSTREL_BUILTIN_REPORT_URL
#define OSTREL_BUILTIN_REPORT_URL "https://veskor.example"
#endif
#ifndef OSTREL_BUILTIN_SITE_URL
#define OSTREL_BUILTIN_SITE_URL "https://veskor.example/"
#endif
#ifndef OSTREL_BUILTIN_UPDATE_FEED_URL
#define OSTREL_BUILTIN_UPDATE_FEED_URL "https://veskor.example/update/latest.json"
#endif
#ifndef OSTREL_BUILTIN_UPDATE_KEY
#define OSTREL_BUILTIN_UPDATE_KEY ""
#endif

namespace ostrel {

std::string_view builtin_report_url() {
  return OSTREL_BUILTIN_REPORT_URL;
}
std::string_view builtin_site_url() {
  return OSTREL_BUILTIN_SITE_URL;
}
std::string_view builtin_update_feed_url() {
  return OSTREL_BUILTIN_UPDATE_FEED_URL;
}
std::string_view builtin_update_key() {
  return OSTREL_BUILTIN_UPDATE_KEY;
}

std::string report_base_url(const EnvReader& env) {
  auto value = env("OSTREL_REPORT_URL");
  if (value && is_valid_utf8(*value)) return *value;
  return std::string(builtin_report_url());
}

std::optional<std::string> as_site_prefix(std::string_view address) {
  if (!address.starts_with("http://") && !address.starts_with("https://")) return std::nullopt;
  std::string prefix(address);
  // An address that already ends in '/' is kept as it is, and any other gains one, so callers can
  // join a path onto it directly.
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

std::optional<std::string> site_prefix(const EnvReader& env) {
  auto value = env("OSTREL_SITE_URL");
  if (value && is_valid_utf8(*value)) {
    if (auto prefix = as_site_prefix(*value)) return prefix;
  }
  // A rejected override falls through to the built-in address, which goes through the same scheme
  // check and may itself give none.
  return as_site_prefix(builtin_site_url());
}

}  // namespace ostrel
