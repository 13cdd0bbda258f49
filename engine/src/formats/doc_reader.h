// Word 97-2003 documents: the text of every piece of the piece table, in
// order (the other stories follow the main text), cleaned of field codes
// and cut into paragraphs and simple tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "formats/generated_packages.h"

namespace ostrel {

Result<std::vector<Block>> read_doc(std::string_view bytes);

// The steps after the pieces are joined, open for tests: field codes and
// special characters, then paragraphs and tables. Tables whose rows padded
// to their widest would hold far more cells than the text has characters
// are refused ("文件结构不完整").
std::u32string clean_doc_text(std::u32string_view text);
Result<std::vector<Block>> doc_blocks(std::u32string_view cleaned);

}  // namespace ostrel
