// An object embedded in an Office file (a workbook in a document, a
// document on a slide) is shown by a picture of it that the program saved
// beside it: the object's content as it was, names and numbers included,
// and an EMF or WMF picture even keeps them as text. Written copies show
// a blank picture of the same kind instead.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "document/document.h"

namespace ostrel {

// The entry names of the pictures that the package's embedded objects show
// (Word's w:object, PowerPoint's p:oleObj, a workbook's objectPr), as the
// parts' relationships name them.
std::set<std::string, std::less<>> object_preview_parts(const Document& doc);

// A blank picture of the kind `bytes` are (EMF and WMF of the same frame, a
// PNG of one clear pixel); nothing for any other kind.
std::optional<std::string> blank_preview(std::string_view bytes);

}  // namespace ostrel
