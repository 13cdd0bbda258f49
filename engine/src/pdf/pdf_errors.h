// The errors of the PDF road, one builder per failure a user can meet.
// Page numbers in the texts count from 1.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.h"

namespace ostrel {

Error pdfium_load_error(const Error& why);
// Encrypted when PDFium asked for a password, damaged otherwise.
Error pdf_open_error(bool needs_password);
Error page_text_error(std::size_t page_index, std::string_view why);
Error no_such_page_error(std::size_t page_index, std::string_view why);
Error page_render_error(std::size_t page_index, std::string_view why);

}  // namespace ostrel
