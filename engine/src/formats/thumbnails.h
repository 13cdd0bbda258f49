// The picture of its first page or slide that an Office program saves in
// a package (docProps/thumbnail.jpeg): it shows the text as it was before
// masking, so written copies leave it out, with the relationship and the
// content type that name it.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "document/document.h"

namespace ostrel {

// The entry names of the package's thumbnails, as its root relationships
// declare them.
std::set<std::string, std::less<>> thumbnail_parts(const Document& doc);

// The root relationships or the content types without what names one of
// `thumbnails`; any other entry, or no thumbnail, as it went in.
std::string without_thumbnail_references(std::string_view entry_name, std::string xml,
                                         const std::set<std::string, std::less<>>& thumbnails);

}  // namespace ostrel
