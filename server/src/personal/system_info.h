// What an error report says about the computer: the system line and a
// stable machine identifier that never reveals the raw machine id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.h"

namespace ostrel {

struct SystemFiles {
  std::filesystem::path os_release = "/etc/os-release";
  std::filesystem::path kernel_release = "/proc/sys/kernel/osrelease";
  std::filesystem::path machine_id = "/etc/machine-id";
  std::filesystem::path dbus_machine_id = "/var/lib/dbus/machine-id";
};

// The value of the first line that begins "{key}=", double quotes at both
// ends removed; empty when there is none.
std::string read_os_release_value(std::string_view text, std::string_view key);

// "{pretty name} {version id}｜内核 {kernel}｜桌面 {desktop}｜{suffix}".
std::string describe_os(std::string_view suffix, const SystemFiles& files = {},
                        const EnvReader& env = process_env());

// 32 lowercase hex digits: a keyed BLAKE2b-128 of the machine id (else the
// D-Bus machine id, else the host name).
std::string machine_identifier(const SystemFiles& files = {});

}  // namespace ostrel
