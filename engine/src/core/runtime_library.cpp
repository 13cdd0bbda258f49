#include "core/runtime_library.h"

#include <dlfcn.h>

namespace ostrel {

Result<void*> open_runtime_library(const std::string& path) {
  ::dlerror();
  void* lib = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    return error_from_message(why ? why : path);
  }
  return lib;
}

Result<void*> find_runtime_function(void* library, const char* name) {
  void* fn = ::dlsym(library, name);
  if (!fn) return error_from_message(std::string("缺少函数 ") + name);
  return fn;
}

void close_runtime_library(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace ostrel
