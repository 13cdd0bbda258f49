// Pictures inside an Office package carry what the camera or the editing
// program wrote about them: the owner's name, comments, the place a photo
// was taken. The writer copies pictures otherwise unchanged; this takes
// that text out of PNG and JPEG data, byte for byte otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The picture without its text metadata: the tEXt, zTXt, iTXt and eXIf
// chunks of a PNG; the comments, Exif, XMP and IPTC segments of a JPEG.
// Of Exif, in either, the orientation alone is kept (in a chunk or segment
// of its own) so that the picture stands as it did. Nothing when the bytes are neither kind,
// hold no such metadata, or break off inside a chunk or segment header.
std::optional<std::string> without_image_metadata(std::string_view bytes);

}  // namespace ostrel
