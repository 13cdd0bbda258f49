// What the browser sends as names: the files of an upload form paired with
// their folder paths, the ids of kept uploads and produced files
// ("web:up:{id}", "web:out:{k}"), and folder paths made safe as entries of
// an archive. Pure functions of outside text, fuzzed with the form reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ostrel {

// One file part; `bytes` views the request body.
struct UploadedFile {
  std::string name;
  std::string rel;
  std::string_view bytes;
};

inline constexpr std::string_view kUploadTooLarge = "上传失败：文件太大，一次最多上传 200 MB";
inline constexpr std::string_view kUploadUnreadable = "上传失败：上传的内容不完整或格式不对";
inline constexpr std::string_view kNoFileReceived = "没有收到文件";
inline constexpr std::string_view kUploadIdPrefix = "web:up:";
inline constexpr std::string_view kOutputIdPrefix = "web:out:";
// All outputs of the last batch, as one archive.
inline constexpr std::string_view kAllOutputsId = "web:zip";

// The files of a form body in arrival order, each with the "rel" of the
// same rank; "没有收到文件" when there is none, the reader's refusal when
// the form is malformed.
Result<std::vector<UploadedFile>> read_upload_files(std::string_view body,
                                                    std::string_view boundary);

// The upload id of a job's path: every leading "web:up:" removed.
std::string_view upload_id(std::string_view path);

// The position named by "web:out:{k}" (one leading "+" allowed), when it
// is a plain unsigned number of 64 bits.
std::optional<uint64_t> output_position(std::string_view path);

// Valid UTF-8 without control characters.
std::string without_control_chars(std::string_view text);

// The folder path of an archive entry: split at "/" and "", empty, "."
// and ".." parts and a leading drive dropped, control characters removed.
std::string clean_entry_folder(std::string_view rel);

}  // namespace ostrel
