// The JSON replies of the text endpoints, written straight into one string
// of exactly their size. On a large text a tree of JSON values costs several
// times the text, and a string grown on the way twice the reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/kinds.h"
#include "mask/mapping.h"

namespace ostrel {

// {"spans": [...]}: one span object per span, in the order given, in the
// form of records/span_json.h without "source". Positions are characters
// of `text` (valid UTF-8); each span's text is cut from it.
std::string detect_reply_json(const std::vector<Span>& spans, std::string_view text);

// {"count", "mapping": {"entries"}, "masked", "restorable"}.
std::string mask_reply_json(std::size_t count, const Mapping& mapping, std::string_view masked,
                            bool restorable);

// {"count", "data": the file in Base64, "filename", "mapping": {"entries"}}.
std::string mask_file_reply_json(std::size_t count, std::string_view file_bytes,
                                 std::string_view filename, const Mapping& mapping);

// {"text": text}
std::string restore_reply_json(std::string_view text);
// {"restored": how many placeholders came back, "text", "unrestored": the
// placeholder-like texts left as written (at most RestoreReport::kListed)}
std::string restore_reply_json(std::string_view text, const RestoreReport& report);

}  // namespace ostrel
