// Black-and-white TIFF pages (one bit a pixel, one channel, in strips: the
// fax pages) decoded row by row with libtiff straight into the RGB picture.
// The picture is the page's only copy: the general decoder holds a buffer
// of four bytes a pixel for each strip, and a fax page is often a single
// strip (35 MB for an A4 page at 300 dpi, beside the 26 MB picture).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "image/rgb_image.h"

namespace ostrel {

// The page whose directory starts at `ifd` of the TIFF file `bytes`, which
// is `width` × `height` pixels by its directory (already measured against
// the limits). None when the page is not black-and-white in strips (the
// caller decodes it otherwise); an error when it could not be read.
std::optional<Result<RgbImage>> decode_bilevel_tiff_page(std::string_view bytes, uint64_t ifd,
                                                         uint64_t width, uint64_t height);

}  // namespace ostrel
