// Reading Office Open XML packages: every entry kept for the writer, the
// text of the parts that carry the user's words extracted with an anchor per
// run. Spreadsheets continue in xlsx_reader.h; 97-2003 files come here
// converted (legacy_branch.h), chosen by the dispatcher in load.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "document/document.h"
#include "formats/part_names.h"
#include "formats/zip_archive.h"

namespace ostrel {

Result<Document> read_ooxml(FileKind kind, std::string bytes, const LoadLimits& limits = {});
// The same from the entries read_zip gives.
Result<Document> read_ooxml_contents(FileKind kind, ZipContents contents, const LoadLimits& limits);

bool is_word_part(std::string_view entry_name);
// Body first, then the other parts in byte order of their names.
void office_part_order(const Document& doc, std::vector<std::size_t>& indices);

struct SlidePartKey {
  uint8_t group = 0;  // 0 slide, 1 notes page, 2 comments
  uint32_t number = 0;
  std::size_t index = 0;
  auto operator<=>(const SlidePartKey&) const = default;
};
std::optional<SlidePartKey> slide_part_key(const Document& doc, std::size_t index);

}  // namespace ostrel
