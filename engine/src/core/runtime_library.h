// Libraries bound at run time (PDFium, ONNX Runtime): opened with dlopen and
// kept for the life of the process once bound. The texts of these errors
// are what the binding layers show as the reason of a failed binding.
#pragma once

#include <string>

#include "core/error.h"

namespace ostrel {

// Opens the library file (a bare name goes through the dynamic loader's own
// search). Failure: the dynamic loader's description.
Result<void*> open_runtime_library(const std::string& path);

// The address of an exported function. Failure: "缺少函数 {name}".
Result<void*> find_runtime_function(void* library, const char* name);

// Gives a library back after a failed binding.
void close_runtime_library(void* library);

// Gives back the resident pages of the library's segments that are never
// written (code and constants) while the library stays loaded: they stay
// in the file's cache and are read in again at their next use, so this
// changes nothing but the process's resident size. For a library that was
// opened and then found of no use.
void release_library_pages(void* library);

}  // namespace ostrel
