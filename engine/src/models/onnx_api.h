// The runtime's C API as the binding knows it: our own declarations of its
// objects and of the entries used, the one table of entries read from the
// library, the process's binding, and the runtime's statuses turned into
// engine errors. Only the onnx_* files of this folder include it; the rest
// of the engine sees onnx_runtime.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/error.h"
#include "models/tensor_space.h"

namespace ostrel::ort {

// Our own declarations of the runtime's objects and of the C API entries
// used, after ONNX Runtime's public C API documentation. The API is a table
// of function pointers handed out by OrtGetApiBase()->GetApi(version); each
// entry is named here with its index in that table.
struct Env;
struct Status;
struct SessionOptions;
struct Session;
struct RunOptions;
struct Value;
struct MemoryInfo;
struct TypeAndShape;
struct TypeInfo;
struct ModelMetadata;
struct Allocator;
struct ArenaCfg;
struct CustomOpDomain;
struct KernelInfo;
struct KernelContext;

inline constexpr uint32_t kApiVersion = 31;
// The variable the runtime reads when its environment is created.
inline constexpr const char* kTelemetryOff = "ORT_DISABLE_TELEMETRY";
inline constexpr int kLogLevelError = 3;
inline constexpr int kArenaAllocator = 1;
inline constexpr int kMemTypeDefault = 0;
inline constexpr int kPolicyPreferCpu = 1;
inline constexpr int kGraphAsGiven = 0;  // GraphOptimizationLevel ORT_DISABLE_ALL

// Index, name, return type, parameter types.
#define OSTREL_ORT_SLOTS(X)                                                                        \
  X(0, CreateStatus, Status*, int, const char*)                                                    \
  X(2, GetErrorMessage, const char*, const Status*)                                                \
  X(3, CreateEnv, Status*, int, const char*, Env**)                                                \
  X(6, DisableTelemetryEvents, Status*, const Env*)                                                \
  X(7, CreateSession, Status*, const Env*, const char*, const SessionOptions*, Session**)          \
  X(8, CreateSessionFromArray, Status*, const Env*, const void*, size_t, const SessionOptions*,    \
    Session**)                                                                                     \
  X(9, Run, Status*, Session*, const RunOptions*, const char* const*, const Value* const*, size_t, \
    const char* const*, size_t, Value**)                                                           \
  X(10, CreateSessionOptions, Status*, SessionOptions**)                                           \
  X(11, SetOptimizedModelFilePath, Status*, SessionOptions*, const char*)                          \
  X(17, DisableMemPattern, Status*, SessionOptions*)                                               \
  X(23, SetSessionGraphOptimizationLevel, Status*, SessionOptions*, int)                           \
  X(24, SetIntraOpNumThreads, Status*, SessionOptions*, int)                                       \
  X(26, CreateCustomOpDomain, Status*, const char*, CustomOpDomain**)                              \
  X(27, CustomOpDomain_Add, Status*, CustomOpDomain*, const void*)                                 \
  X(28, AddCustomOpDomain, Status*, SessionOptions*, CustomOpDomain*)                              \
  X(31, SessionGetOutputCount, Status*, const Session*, size_t*)                                   \
  X(33, SessionGetInputTypeInfo, Status*, const Session*, size_t, TypeInfo**)                      \
  X(37, SessionGetOutputName, Status*, const Session*, size_t, Allocator*, char**)                 \
  X(39, CreateRunOptions, Status*, RunOptions**)                                                   \
  X(49, CreateTensorWithDataAsOrtValue, Status*, const MemoryInfo*, void*, size_t, const int64_t*, \
    size_t, int, Value**)                                                                          \
  X(51, GetTensorMutableData, Status*, Value*, void**)                                             \
  X(55, CastTypeInfoToTensorInfo, Status*, const TypeInfo*, const TypeAndShape**)                  \
  X(60, GetTensorElementType, Status*, const TypeAndShape*, int*)                                  \
  X(61, GetDimensionsCount, Status*, const TypeAndShape*, size_t*)                                 \
  X(62, GetDimensions, Status*, const TypeAndShape*, int64_t*, size_t)                             \
  X(65, GetTensorTypeAndShape, Status*, const Value*, TypeAndShape**)                              \
  X(69, CreateCpuMemoryInfo, Status*, int, int, MemoryInfo**)                                      \
  X(76, AllocatorFree, Status*, Allocator*, void*)                                                 \
  X(78, GetAllocatorWithDefaultOptions, Status*, Allocator**)                                      \
  X(85, KernelInfoGetAttribute_float, Status*, const KernelInfo*, const char*, float*)             \
  X(86, KernelInfoGetAttribute_int64, Status*, const KernelInfo*, const char*, int64_t*)           \
  X(90, KernelContext_GetInput, Status*, const KernelContext*, size_t, const Value**)              \
  X(91, KernelContext_GetOutput, Status*, KernelContext*, size_t, const int64_t*, size_t, Value**) \
  X(92, ReleaseEnv, void, Env*)                                                                    \
  X(93, ReleaseStatus, void, Status*)                                                              \
  X(94, ReleaseMemoryInfo, void, MemoryInfo*)                                                      \
  X(95, ReleaseSession, void, Session*)                                                            \
  X(96, ReleaseValue, void, Value*)                                                                \
  X(97, ReleaseRunOptions, void, RunOptions*)                                                      \
  X(98, ReleaseTypeInfo, void, TypeInfo*)                                                          \
  X(99, ReleaseTensorTypeAndShapeInfo, void, TypeAndShape*)                                        \
  X(100, ReleaseSessionOptions, void, SessionOptions*)                                             \
  X(101, ReleaseCustomOpDomain, void, CustomOpDomain*)                                             \
  X(111, SessionGetModelMetadata, Status*, const Session*, ModelMetadata**)                        \
  X(116, ModelMetadataLookupCustomMetadataMap, Status*, const ModelMetadata*, Allocator*,          \
    const char*, char**)                                                                           \
  X(118, ReleaseModelMetadata, void, ModelMetadata*)                                               \
  X(130, AddSessionConfigEntry, Status*, SessionOptions*, const char*, const char*)                \
  X(144, CreateAndRegisterAllocator, Status*, Env*, const MemoryInfo*, const ArenaCfg*)            \
  X(157, ReleaseArenaCfg, void, ArenaCfg*)                                                         \
  X(164, CreateArenaCfgV2, Status*, const char* const*, const size_t*, size_t, ArenaCfg**)         \
  X(165, AddRunConfigEntry, Status*, RunOptions*, const char*, const char*)                        \
  X(176, RegisterAllocator, Status*, Env*, Allocator*)                                             \
  X(305, SessionOptionsSetEpSelectionPolicy, Status*, SessionOptions*, int)

struct Api {
#define OSTREL_DECLARE(index, name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
  OSTREL_ORT_SLOTS(OSTREL_DECLARE)
#undef OSTREL_DECLARE
};

struct Binding {
  std::mutex lock;
  std::atomic<bool> bound{false};
  Api api;
  void* library = nullptr;
  Env* env = nullptr;
  // The environment holds the CPU memory that the OCR sessions draw from:
  // the tensor space, else (where it cannot be set up) the runtime's arena,
  // set up for the first such session (see draw_from_shared_arena).
  bool memory_set_up = false;
  bool shared_arena = false;
  std::atomic<TensorSpace*> space{nullptr};
  RunOptions* give_back = nullptr;  // runs that shrink the CPU arena after them
};

// The binding of the process, bound or not.
Binding& binding();
// The entries of a bound binding.
const Api& api();

// Loads the library at `path` and reads its API table. Needs the binding
// lock.
Result<Api> load_api(const std::string& path, void*& library);

// The runtime's message as the engine's error; the status is released.
Error status_error(Status* status);
Result<void> check(Status* status);

template <typename T, void (*Api::*Release)(T*)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) (api().*Release)(p);
  }
};

using OwnedOptions = Owned<SessionOptions, &Api::ReleaseSessionOptions>;
using OwnedMemoryInfo = Owned<MemoryInfo, &Api::ReleaseMemoryInfo>;
using OwnedValue = Owned<Value, &Api::ReleaseValue>;
using OwnedTypeAndShape = Owned<TypeAndShape, &Api::ReleaseTensorTypeAndShapeInfo>;
using OwnedTypeInfo = Owned<TypeInfo, &Api::ReleaseTypeInfo>;
using OwnedMetadata = Owned<ModelMetadata, &Api::ReleaseModelMetadata>;
using OwnedArenaCfg = Owned<ArenaCfg, &Api::ReleaseArenaCfg>;

// A string the runtime allocated, copied and given back.
Result<std::string> take_string(Allocator* allocator, char* text);

}  // namespace ostrel::ort
