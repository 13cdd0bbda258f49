// What every producer of files shares: the names of masked, restored and
// blacked-out copies, the Base64 form of their bytes in replies and the
// download reply of the browser.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "document/document.h"
#include "files/base64.h"

namespace ostrel {

inline constexpr std::string_view kTagMasked = "脱敏";
inline constexpr std::string_view kTagRestored = "还原";
inline constexpr std::string_view kTagBlackedOut = "涂黑";

// The last component of a name after "/" or "\": a client that saves under
// a name we give must never be handed a path.
std::string_view last_name_component(std::string_view name);

// The extension of a masked or restored copy: the kind's default for a
// document converted on loading, else the source's own as written (the
// kind's default when it has none).
std::string output_extension(std::string_view source_name, const Document& doc);

// "{stem}（{tag}）.{ext}": the stem of the last component without its
// extension and without trailing tags of earlier runs; "文件" when empty,
// "." or "..".
std::string output_file_name(std::string_view source_name, std::string_view tag,
                             std::string_view ext);

// For a filename*=UTF-8'' header parameter: letters, digits, "-", "." and
// "_" stay, every other byte becomes %XX.
std::string percent_encode_filename(std::string_view text);

// {"download": {"data": Base64, "name": name}, "result": result}, as a
// value (the browser's commands answer values) and as text.
nlohmann::json download_reply_value(std::string_view name, std::string_view bytes,
                                    nlohmann::json result);
std::string download_reply(std::string_view name, std::string_view bytes,
                           const nlohmann::json& result);

// {"count": count, "data": Base64, "filename": filename}
std::string blackout_reply_json(std::size_t count, std::string_view bytes,
                                std::string_view filename);

// The extension of a name's last component as written: none for a name
// without a dot, whose only dot leads, or "..".
std::optional<std::string_view> name_extension(std::string_view name);

}  // namespace ostrel
