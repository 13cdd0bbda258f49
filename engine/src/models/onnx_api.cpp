/*
 * Loads the runtime library, reads its table of entries into an Api slot by slot via
 * OSTREL_ORT_SLOTS, and keeps the process's one Binding in a function-local static. Runtime
 * statuses become engine errors and are released, and strings the runtime allocated are copied,
 * then freed through its allocator.
 */
#include "models/onnx_api.h"

#include <string>

#include "core/runtime_library.h"
#include "text/unicode.h"

namespace ostrel::ort {
namespace {

struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Each slot's pointer is cast to the type declared for its index, so the indices must match the
// layout of table version kApiVersion.
Api read_slots(const void* table) {
  using AnyFunction = void (*)();
  const AnyFunction* slots = static_cast<const AnyFunction*>(table);
  Api out;
#define OSTREL_READ(index, name, ret, ...) \
  out.name = reinterpret_cast<ret (*)(__VA_ARGS__)>(slots[index]);
  OSTREL_ORT_SLOTS(OSTREL_READ)
#undef OSTREL_READ
  return out;
}

}  // namespace

Binding& binding() {
  static Binding b;
  return b;
}

const Api& api() {
  return binding().api;
}

Result<Api> load_api(const std::string& path, void*& library) {
  auto fail = [&](const Error& why) {
    return error_from_message("模型运行库加载失败（" + sanitize_utf8(path) + "）：" + why.full());
  };
  auto lib = open_runtime_library(path);
  if (!lib.ok()) return fail(lib.error());
  auto entry = find_runtime_function(*lib, "OrtGetApiBase");
  if (!entry.ok()) {
    close_runtime_library(*lib);
    return fail(entry.error());
  }
  auto get_base = reinterpret_cast<const ApiBase* (*)()>(*entry);
  const ApiBase* base = get_base();
  // A null base and a null table both end here; the message names the library's version string
  // when it gives one, else "?".
  const void* table = base ? base->GetApi(kApiVersion) : nullptr;
  if (!table) {
    const char* version = base && base->GetVersionString ? base->GetVersionString() : nullptr;
    std::string found = version ? sanitize_utf8(version) : "?";
    close_runtime_library(*lib);
    return error_from_message("模型运行库版本不对：需要 C API 31（找到 " + found + "）");
  }
  // The library stays loaded for the life of the process: nothing unbinds.
  library = *lib;
  return read_slots(table);
}

Error status_error(Status* status) {
  const char* message = api().GetErrorMessage(status);
  Error e = error_from_ort(message ? message : "");
  api().ReleaseStatus(status);
  return e;
}

// A null status means success.
Result<void> check(Status* status) {
  if (status) return status_error(status);
  return {};
}

// The text is copied before it is freed; a null text gives an empty string and frees nothing, and
// a failed free returns its error instead of the copy.
Result<std::string> take_string(Allocator* allocator, char* text) {
  std::string out = text ? text : "";
  if (text) {
    if (auto freed = check(api().AllocatorFree(allocator, text)); !freed.ok()) return freed.error();
  }
  return out;
}

}  // namespace ostrel::ort
