// The errors of the PDF road without PDFium: the built-in text extractor and
// the page images pulled out of scanned files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace ostrel {

// The display text of the Scanned error.
std::string fmt_scanned_text();

Error pdf_structure_error();
// The file cannot be loaded because of its encryption.
Error pdf_encrypted_error();
// The file is encrypted and the empty password does not open it.
Error pdf_aes256_error();
Error pdf_text_error(std::string_view why);
Error pdf_font_error();
// What the text extractor reports when the decoded content streams of one
// document pass the limit.
std::string content_limit_text();
std::string text_limit_text();

Error image_read_error(std::string_view why);
Error image_size_error(int64_t width, int64_t height);
Error scan_jpeg_error(std::string_view why);
Error fax_decode_error();
Error jbig2_error();
Error jpx_error();
Error pixel_format_error(int64_t bits);
Error no_scan_image_error();

}  // namespace ostrel
