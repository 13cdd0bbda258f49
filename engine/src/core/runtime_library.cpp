#include "core/runtime_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

namespace {

// Whether the loader had to write into the object's code (text
// relocations): its read-only segments then hold written pages too.
bool has_text_relocations(const dl_phdr_info* info) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + segment.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// The segments never written of the object loaded at `base`: whole pages
// inside their file contents only, so no page shared with a written
// segment (relocated data) is touched.
int release_read_only_segments(dl_phdr_info* info, std::size_t, void* data) {
  const auto base = *static_cast<const ElfW(Addr)*>(data);
  if (info->dlpi_addr != base) return 0;
  if (has_text_relocations(info)) return 1;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    const uintptr_t start = base + segment.p_vaddr;
    const uintptr_t from = (start + page - 1) / page * page;
    const uintptr_t to = (start + segment.p_filesz) / page * page;
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }
  return 1;
}

}  // namespace

void release_library_pages(void* library) {
  link_map* map = nullptr;
  if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return;
  ElfW(Addr) base = map->l_addr;
  dl_iterate_phdr(release_read_only_segments, &base);
}

}  // namespace ostrel
