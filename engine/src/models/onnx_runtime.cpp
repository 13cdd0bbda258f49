#include "models/onnx_runtime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/processors.h"
#include "core/runtime_library.h"
#include "models/byte_conv.h"
#include "models/fused_ops.h"
#include "models/reorder_bypass.h"
#include "models/tensor_space.h"
#include "text/unicode.h"

#ifndef OSTREL_ONNXRUNTIME_LIB
#define OSTREL_ONNXRUNTIME_LIB "libonnxruntime.so.1"
#endif

namespace ostrel {
namespace {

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

constexpr uint32_t kApiVersion = 31;
// The variable the runtime reads when its environment is created.
constexpr const char* kTelemetryOff = "ORT_DISABLE_TELEMETRY";
constexpr int kLogLevelError = 3;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;
constexpr int kPolicyPreferCpu = 1;
constexpr int kGraphAsGiven = 0;  // GraphOptimizationLevel ORT_DISABLE_ALL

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

struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

std::atomic<uint64_t> run_nanoseconds{0};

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

Binding& binding() {
  static Binding b;
  return b;
}

const Api& api() {
  return binding().api;
}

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

// Loads the library and reads its API table. Needs the binding lock.
Result<Api> load_api(void*& library) {
  const std::string path = onnxruntime_library_path();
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

// The runtime's message as the engine's error; the status is released.
Error status_error(Status* status) {
  const char* message = api().GetErrorMessage(status);
  Error e = error_from_ort(message ? message : "");
  api().ReleaseStatus(status);
  return e;
}

Result<void> check(Status* status) {
  if (status) return status_error(status);
  return {};
}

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
Result<std::string> take_string(Allocator* allocator, char* text) {
  std::string out = text ? text : "";
  if (text) {
    if (auto freed = check(api().AllocatorFree(allocator, text)); !freed.ok()) return freed.error();
  }
  return out;
}

Result<void> set_threads(SessionOptions* options, int threads) {
  return check(api().SetIntraOpNumThreads(options, threads > 0 ? threads : session_threads()));
}

Result<void> set_policy_and_entry(SessionOptions* options) {
  if (auto r = check(api().SessionOptionsSetEpSelectionPolicy(options, kPolicyPreferCpu));
      !r.ok()) {
    return r;
  }
  if (auto r = check(api().AddSessionConfigEntry(options, "mlas.disable_kleidiai", "0")); !r.ok()) {
    return r;
  }
  // Threads that wait for work sleep instead of spinning: several engines
  // run sessions at once, and spinning threads took the cores the other
  // engines' runs needed.
  return check(api().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
}

// The fused element-wise nodes of the OCR models (models/fused_ops.h) as a
// custom operator of the runtime: the operator record the runtime reads,
// after its documented layout (version 31), and the kernel behind it.
struct CustomOp {
  uint32_t version;
  void* (*CreateKernel)(const CustomOp*, const void*, const KernelInfo*);
  const char* (*GetName)(const CustomOp*);
  const char* (*GetExecutionProviderType)(const CustomOp*);
  int (*GetInputType)(const CustomOp*, size_t);
  size_t (*GetInputTypeCount)(const CustomOp*);
  int (*GetOutputType)(const CustomOp*, size_t);
  size_t (*GetOutputTypeCount)(const CustomOp*);
  void (*KernelCompute)(void*, KernelContext*);
  void (*KernelDestroy)(void*);
  int (*GetInputCharacteristic)(const CustomOp*, size_t);
  int (*GetOutputCharacteristic)(const CustomOp*, size_t);
  int (*GetInputMemoryType)(const CustomOp*, size_t);
  int (*GetVariadicInputMinArity)(const CustomOp*);
  int (*GetVariadicInputHomogeneity)(const CustomOp*);
  int (*GetVariadicOutputMinArity)(const CustomOp*);
  int (*GetVariadicOutputHomogeneity)(const CustomOp*);
  Status* (*CreateKernelV2)(const CustomOp*, const void*, const KernelInfo*, void**);
  Status* (*KernelComputeV2)(void*, KernelContext*);
  Status* (*InferOutputShapeFn)(const CustomOp*, void*);
  int (*GetStartVersion)(const CustomOp*);
  int (*GetEndVersion)(const CustomOp*);
  size_t (*GetMayInplace)(int**, int**);
  void (*ReleaseMayInplace)(int*, int*);
  size_t (*GetAliasMap)(int**, int**);
  void (*ReleaseAliasMap)(int*, int*);
};
// The record is read by the runtime as its own: the version word (padded
// to a pointer) and then 25 function pointers, in the documented order.
static_assert(offsetof(CustomOp, CreateKernel) == sizeof(void*));
static_assert(offsetof(CustomOp, CreateKernelV2) == 17 * sizeof(void*));
static_assert(offsetof(CustomOp, GetStartVersion) == 20 * sizeof(void*));
static_assert(sizeof(CustomOp) == 26 * sizeof(void*));

constexpr int kFloatElement = 1;
constexpr int kOrtFail = 1;

Status* fused_status(const char* message) {
  return api().CreateStatus(kOrtFail, message);
}

// Every fused node may write its output over its first input where the
// runtime's plan has no later use of that input: the kernels read each
// value before the one written in its place. A detection of a page then
// holds one map fewer at each fused node (the largest are 57 MB).
size_t output_over_first_input(int** inputs, int** outputs) {
  static int first[1] = {0};
  *inputs = first;
  *outputs = first;
  return 1;
}

Status* create_affine_hard_swish(const CustomOp*, const void*, const KernelInfo* info,
                                 void** kernel) {
  AffineHardSwish op;
  int64_t affine_in = 0;
  int64_t affine_out = 0;
  if (Status* s = api().KernelInfoGetAttribute_int64(info, "affine_in", &affine_in)) return s;
  if (Status* s = api().KernelInfoGetAttribute_int64(info, "affine_out", &affine_out)) return s;
  op.affine_in = affine_in != 0;
  op.affine_out = affine_out != 0;
  if (op.affine_in) {
    if (Status* s = api().KernelInfoGetAttribute_float(info, "scale_in", &op.scale_in)) return s;
    if (Status* s = api().KernelInfoGetAttribute_float(info, "bias_in", &op.bias_in)) return s;
  }
  if (op.affine_out) {
    if (Status* s = api().KernelInfoGetAttribute_float(info, "scale_out", &op.scale_out)) return s;
    if (Status* s = api().KernelInfoGetAttribute_float(info, "bias_out", &op.bias_out)) return s;
  }
  *kernel = new (std::nothrow) AffineHardSwish(op);
  return *kernel ? nullptr : fused_status("AffineHardSwish: out of memory");
}

Status* compute_affine_hard_swish(void* kernel, KernelContext* context) {
  const Value* input = nullptr;
  if (Status* s = api().KernelContext_GetInput(context, 0, &input)) return s;
  if (!input) return fused_status("AffineHardSwish: no input");
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(input, &info)) return s;
  int element = 0;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  std::vector<int64_t> dims(rank);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  if (element != kFloatElement) return fused_status("AffineHardSwish: input is not float");
  size_t count = 1;
  for (int64_t d : dims) {
    if (d < 0) return fused_status("AffineHardSwish: negative dimension");
    count *= static_cast<size_t>(d);
  }
  Value* output = nullptr;
  if (Status* o = api().KernelContext_GetOutput(context, 0, dims.data(), rank, &output)) return o;
  void* in = nullptr;
  void* out = nullptr;
  // The input is only read; the runtime hands out data through one call.
  if (Status* i = api().GetTensorMutableData(const_cast<Value*>(input), &in)) return i;
  if (Status* o = api().GetTensorMutableData(output, &out)) return o;
  if (count > 0) {
    affine_hard_swish(*static_cast<const AffineHardSwish*>(kernel), static_cast<const float*>(in),
                      static_cast<float*>(out), count);
  }
  return nullptr;
}

// The parts every fused node shares: float inputs and one float output,
// all required and in default memory, no execution provider of its own,
// every opset version, the output written over the first input.
template <size_t Inputs>
CustomOp fused_float_op() {
  CustomOp o{};
  o.version = kApiVersion;
  o.GetExecutionProviderType = [](const CustomOp*) -> const char* { return nullptr; };
  o.GetInputType = [](const CustomOp*, size_t) { return kFloatElement; };
  o.GetInputTypeCount = [](const CustomOp*) -> size_t { return Inputs; };
  o.GetOutputType = [](const CustomOp*, size_t) { return kFloatElement; };
  o.GetOutputTypeCount = [](const CustomOp*) -> size_t { return 1; };
  o.GetInputCharacteristic = [](const CustomOp*, size_t) { return 0; };   // required
  o.GetOutputCharacteristic = [](const CustomOp*, size_t) { return 0; };  // required
  o.GetInputMemoryType = [](const CustomOp*, size_t) { return 0; };       // default memory
  o.GetVariadicInputMinArity = [](const CustomOp*) { return 1; };
  o.GetVariadicInputHomogeneity = [](const CustomOp*) { return 1; };
  o.GetVariadicOutputMinArity = [](const CustomOp*) { return 1; };
  o.GetVariadicOutputHomogeneity = [](const CustomOp*) { return 1; };
  o.GetStartVersion = [](const CustomOp*) { return 1; };
  o.GetEndVersion = [](const CustomOp*) { return INT_MAX; };
  o.GetMayInplace = output_over_first_input;
  o.ReleaseMayInplace = [](int*, int*) {};
  return o;
}

using CreateKernelFn = Status* (*)(const CustomOp*, const void*, const KernelInfo*, void**);
using ComputeKernelFn = Status* (*)(void*, KernelContext*);

// "{node}: out of memory", made before any node runs: a failure to
// allocate is not reported with a text allocated then.
template <const char* const* Name>
const std::string kOutOfMemory = std::string(*Name) + ": out of memory";

// Called by the runtime through a C pointer: no exception may leave it.
template <ComputeKernelFn Compute, const char* const* Name>
Status* guarded_kernel(void* kernel, KernelContext* context) {
  try {
    return Compute(kernel, context);
  } catch (...) {
    return fused_status(kOutOfMemory<Name>.c_str());
  }
}

// The kernel entries of a fused node whose kernel holds its attributes (a
// `Kernel` made by `Create`): both generations of the runtime's entries,
// the older ones dropping the status the newer return, and `Compute`
// guarded.
template <typename Kernel, CreateKernelFn Create, ComputeKernelFn Unguarded,
          const char* const* Name>
void set_kernel_entries(CustomOp& o) {
  constexpr ComputeKernelFn Compute = guarded_kernel<Unguarded, Name>;
  o.CreateKernel = [](const CustomOp* self, const void* ort, const KernelInfo* info) -> void* {
    void* kernel = nullptr;
    if (Status* s = Create(self, ort, info, &kernel)) api().ReleaseStatus(s);
    return kernel;
  };
  o.GetName = [](const CustomOp*) { return *Name; };
  o.KernelCompute = [](void* kernel, KernelContext* context) {
    if (Status* s = Compute(kernel, context)) api().ReleaseStatus(s);
  };
  o.KernelDestroy = [](void* kernel) { delete static_cast<Kernel*>(kernel); };
  o.CreateKernelV2 = Create;
  o.KernelComputeV2 = Compute;
}

const CustomOp& affine_hard_swish_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<1>();
    set_kernel_entries<AffineHardSwish, create_affine_hard_swish, compute_affine_hard_swish,
                       &kAffineHardSwishOp>(o);
    return o;
  }();
  return op;
}

// The dimensions of a float tensor, none negative.
Status* float_dims(const Value* value, const char* op, std::vector<int64_t>& dims) {
  if (!value) return fused_status(op);
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(value, &info)) return s;
  int element = 0;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  dims.assign(rank, 0);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  if (element != kFloatElement) return fused_status(op);
  for (int64_t d : dims) {
    if (d < 0) return fused_status(op);
  }
  return nullptr;
}

size_t element_count(const std::vector<int64_t>& dims) {
  size_t count = 1;
  for (int64_t d : dims) count *= static_cast<size_t>(d);
  return count;
}

// The two inputs of a two-input fused node, their dimensions, and its
// output made with the first input's dimensions (the runtime may hand the
// first input's own memory back as the output).
struct TwoInputs {
  std::vector<int64_t> a_dims;
  std::vector<int64_t> b_dims;
  const float* a = nullptr;
  const float* b = nullptr;
  float* out = nullptr;
};

Status* two_inputs(KernelContext* context, const char* op, TwoInputs& io) {
  const Value* a = nullptr;
  const Value* b = nullptr;
  if (Status* s = api().KernelContext_GetInput(context, 0, &a)) return s;
  if (Status* s = api().KernelContext_GetInput(context, 1, &b)) return s;
  if (Status* s = float_dims(a, op, io.a_dims)) return s;
  if (Status* s = float_dims(b, op, io.b_dims)) return s;
  if (io.a_dims.size() != 4 || io.b_dims.size() != 4) return fused_status(op);
  Value* output = nullptr;
  if (Status* s =
          api().KernelContext_GetOutput(context, 0, io.a_dims.data(), io.a_dims.size(), &output)) {
    return s;
  }
  void* pa = nullptr;
  void* pb = nullptr;
  void* po = nullptr;
  // The inputs are only read; the runtime hands out data through one call.
  if (Status* s = api().GetTensorMutableData(const_cast<Value*>(a), &pa)) return s;
  if (Status* s = api().GetTensorMutableData(const_cast<Value*>(b), &pb)) return s;
  if (Status* s = api().GetTensorMutableData(output, &po)) return s;
  io.a = static_cast<const float*>(pa);
  io.b = static_cast<const float*>(pb);
  io.out = static_cast<float*>(po);
  return nullptr;
}

// AddScaled(x [N, C, H, W], s [N or 1, C, 1, 1]).
Status* compute_add_scaled_unguarded(KernelContext* context) {
  constexpr const char* kWrong = "AddScaled: inputs of the wrong type or shape";
  TwoInputs io;
  if (Status* s = two_inputs(context, kWrong, io)) return s;
  const auto n = static_cast<size_t>(io.a_dims[0]);
  const auto c = static_cast<size_t>(io.a_dims[1]);
  const size_t plane = static_cast<size_t>(io.a_dims[2]) * static_cast<size_t>(io.a_dims[3]);
  const size_t scales = element_count(io.b_dims);
  if (io.b_dims[1] != io.a_dims[1] || io.b_dims[2] != 1 || io.b_dims[3] != 1 ||
      (io.b_dims[0] != io.a_dims[0] && io.b_dims[0] != 1)) {
    return fused_status(kWrong);
  }
  for (size_t i = 0; i < n && plane > 0; ++i) {
    const size_t at = i * c * plane;
    add_scaled(io.a + at, io.b + (scales == c ? 0 : i * c), io.out + at, c, plane);
  }
  return nullptr;
}

// AddUpsampled(a [N, C, H, W], b [N, C, H / 2, W / 2]).
Status* compute_add_upsampled_unguarded(KernelContext* context) {
  constexpr const char* kWrong = "AddUpsampled: inputs of the wrong type or shape";
  TwoInputs io;
  if (Status* s = two_inputs(context, kWrong, io)) return s;
  if (io.b_dims[0] != io.a_dims[0] || io.b_dims[1] != io.a_dims[1] ||
      io.a_dims[2] != 2 * io.b_dims[2] || io.a_dims[3] != 2 * io.b_dims[3]) {
    return fused_status(kWrong);
  }
  const size_t planes = static_cast<size_t>(io.a_dims[0]) * static_cast<size_t>(io.a_dims[1]);
  add_upsampled(io.a, io.b, io.out, planes, static_cast<size_t>(io.a_dims[2]),
                static_cast<size_t>(io.a_dims[3]));
  return nullptr;
}

// Called by the runtime through a C pointer: no exception may leave it.
template <Status* (*Compute)(KernelContext*)>
Status* guarded_compute(void*, KernelContext* context) {
  try {
    return Compute(context);
  } catch (...) {
    return fused_status("fused node: out of memory");
  }
}

// A fused node of two inputs and no attributes: its kernel has no state.
template <Status* (*Compute)(KernelContext*), const char* const* Name>
const CustomOp& two_input_op() {
  static const CustomOp op = [] {
    static int no_state = 0;
    CustomOp o = fused_float_op<2>();
    o.CreateKernel = [](const CustomOp*, const void*, const KernelInfo*) -> void* {
      return &no_state;
    };
    o.GetName = [](const CustomOp*) { return *Name; };
    o.KernelComputeV2 = guarded_compute<Compute>;
    o.KernelCompute = [](void* kernel, KernelContext* context) {
      if (Status* s = guarded_compute<Compute>(kernel, context)) api().ReleaseStatus(s);
    };
    o.KernelDestroy = [](void*) {};
    o.CreateKernelV2 = [](const CustomOp*, const void*, const KernelInfo*,
                          void** kernel) -> Status* {
      *kernel = &no_state;
      return nullptr;
    };
    return o;
  }();
  return op;
}

// DequantizeAddQuantize(q uint8, sum float; scale, next_scale) -> (sum
// float, next uint8), of one shape: the name model's residual step.
struct ResidualStep {
  float scale = 1;
  float next_scale = 1;
};

constexpr int kByteElement = 2;

Status* create_residual_step(const CustomOp*, const void*, const KernelInfo* info, void** kernel) {
  ResidualStep op;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "scale", &op.scale)) return s;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "next_scale", &op.next_scale)) return s;
  *kernel = new (std::nothrow) ResidualStep(op);
  return *kernel ? nullptr : fused_status("DequantizeAddQuantize: out of memory");
}

// The element type and dimensions of a tensor, none negative.
Status* tensor_dims(const Value* value, const char* op, int& element, std::vector<int64_t>& dims) {
  if (!value) return fused_status(op);
  TypeAndShape* info = nullptr;
  if (Status* s = api().GetTensorTypeAndShape(value, &info)) return s;
  size_t rank = 0;
  Status* s = api().GetTensorElementType(info, &element);
  if (!s) s = api().GetDimensionsCount(info, &rank);
  dims.assign(rank, 0);
  if (!s && rank > 0) s = api().GetDimensions(info, dims.data(), rank);
  api().ReleaseTensorTypeAndShapeInfo(info);
  if (s) return s;
  for (int64_t d : dims) {
    if (d < 0) return fused_status(op);
  }
  return nullptr;
}

// Input `index` of a node: its dimensions and its data, of the type the
// node reads there.
struct NodeInput {
  std::vector<int64_t> dims;
  const void* data = nullptr;
  std::size_t count = 0;
};

Status* node_inputs(KernelContext* context, std::span<const int> types, const char* wrong,
                    std::vector<NodeInput>& in) {
  in.assign(types.size(), NodeInput{});
  for (std::size_t i = 0; i < types.size(); ++i) {
    const Value* value = nullptr;
    if (Status* s = api().KernelContext_GetInput(context, i, &value)) return s;
    int element = 0;
    if (Status* s = tensor_dims(value, wrong, element, in[i].dims)) return s;
    if (element != types[i]) return fused_status(wrong);
    void* data = nullptr;
    // The inputs are only read; the runtime hands out data through one call.
    if (Status* s = api().GetTensorMutableData(const_cast<Value*>(value), &data)) return s;
    in[i].data = data;
    in[i].count = element_count(in[i].dims);
  }
  return nullptr;
}

constexpr int kResidualStepInputs[2] = {kByteElement, kFloatElement};

// The two inputs of a residual step, bytes and floats of one shape: their
// data and that shape.
Status* residual_step_inputs(KernelContext* context, const char* wrong, const uint8_t*& q,
                             const float*& sum, std::vector<int64_t>& dims) {
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kResidualStepInputs, wrong, in)) return s;
  if (in[0].dims != in[1].dims) return fused_status(wrong);
  q = static_cast<const uint8_t*>(in[0].data);
  sum = static_cast<const float*>(in[1].data);
  dims = std::move(in[0].dims);
  return nullptr;
}

Status* compute_residual_step(void* kernel, KernelContext* context) {
  const uint8_t* q = nullptr;
  const float* sum = nullptr;
  std::vector<int64_t> dims;
  if (Status* s = residual_step_inputs(
          context, "DequantizeAddQuantize: inputs of the wrong type or shape", q, sum, dims))
    return s;
  Value* sum_out = nullptr;
  Value* next = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), dims.size(), &sum_out))
    return s;
  if (Status* s = api().KernelContext_GetOutput(context, 1, dims.data(), dims.size(), &next))
    return s;
  void* psum_out = nullptr;
  void* pnext = nullptr;
  if (Status* s = api().GetTensorMutableData(sum_out, &psum_out)) return s;
  if (Status* s = api().GetTensorMutableData(next, &pnext)) return s;
  const auto& op = *static_cast<const ResidualStep*>(kernel);
  dequantize_add_quantize(q, op.scale, sum, op.next_scale, static_cast<float*>(psum_out),
                          static_cast<uint8_t*>(pnext), element_count(dims));
  return nullptr;
}

// DequantizeAdd(q uint8, sum float; scale) -> sum float, of one shape: the
// name model's last residual step, with no bytes for a next convolution.
Status* create_last_residual_step(const CustomOp*, const void*, const KernelInfo* info,
                                  void** kernel) {
  ResidualStep op;
  if (Status* s = api().KernelInfoGetAttribute_float(info, "scale", &op.scale)) return s;
  *kernel = new (std::nothrow) ResidualStep(op);
  return *kernel ? nullptr : fused_status("DequantizeAdd: out of memory");
}

Status* compute_last_residual_step(void* kernel, KernelContext* context) {
  const uint8_t* q = nullptr;
  const float* sum = nullptr;
  std::vector<int64_t> dims;
  if (Status* s = residual_step_inputs(context, "DequantizeAdd: inputs of the wrong type or shape",
                                       q, sum, dims))
    return s;
  Value* sum_out = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), dims.size(), &sum_out))
    return s;
  void* psum_out = nullptr;
  if (Status* s = api().GetTensorMutableData(sum_out, &psum_out)) return s;
  dequantize_add(q, static_cast<const ResidualStep*>(kernel)->scale, sum,
                 static_cast<float*>(psum_out), element_count(dims));
  return nullptr;
}

// The sum may be written over the sum read.
size_t sum_over_sum(int** inputs, int** outputs) {
  static int input[1] = {1};
  static int output[1] = {0};
  *inputs = input;
  *outputs = output;
  return 1;
}

const CustomOp& residual_step_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<2>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kByteElement : kFloatElement;
    };
    o.GetOutputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kFloatElement : kByteElement;
    };
    o.GetOutputTypeCount = [](const CustomOp*) -> size_t { return 2; };
    o.GetMayInplace = sum_over_sum;
    set_kernel_entries<ResidualStep, create_residual_step, compute_residual_step,
                       &kDequantizeAddQuantizeOp>(o);
    return o;
  }();
  return op;
}

// DilatedConvBytes(x uint8 [N, L, C], x_scale, x_zero, w int8 [O, C, K],
// w_scale [O], w_zero [O], y_scale, y_zero, bias int32 [O]; dilation, pad)
// -> y uint8 [N, L', O]: the inputs of the runtime's channels-last
// QLinearConv, done by models/byte_conv.h. EmbeddingConvBytes(ids int64
// [N, L], table uint8 [V, C], then the same) reads the rows of x from the
// table, as a Gather before it would. The constants are read once, at the
// first run, and kept with the kernel.
struct ConvBytesKernel {
  int64_t dilation = 1;
  int64_t pad = 0;
  std::once_flag packed;
  std::unique_ptr<ByteConv> conv;
  std::unique_ptr<EmbeddingConv> embedding;
};

constexpr int kSignedByteElement = 3;
constexpr int kInt32Element = 6;
constexpr int kInt64Element = 7;
constexpr int kConvBytesInputs[9] = {kByteElement,       kFloatElement, kByteElement,
                                     kSignedByteElement, kFloatElement, kSignedByteElement,
                                     kFloatElement,      kByteElement,  kInt32Element};
constexpr int kEmbeddingConvBytesInputs[10] = {
    kInt64Element, kByteElement,       kFloatElement, kByteElement, kSignedByteElement,
    kFloatElement, kSignedByteElement, kFloatElement, kByteElement, kInt32Element};

Status* create_conv_bytes(const CustomOp*, const void*, const KernelInfo* info, void** kernel) {
  auto* k = new (std::nothrow) ConvBytesKernel;
  if (!k) return fused_status("DilatedConvBytes: out of memory");
  Status* s = api().KernelInfoGetAttribute_int64(info, "dilation", &k->dilation);
  if (!s) s = api().KernelInfoGetAttribute_int64(info, "pad", &k->pad);
  if (!s && (k->dilation < 1 || k->pad < 0 || k->dilation > 4096 || k->pad > 4096)) {
    s = fused_status("DilatedConvBytes: dilation or pad out of range");
  }
  if (s) {
    delete k;
    return s;
  }
  *kernel = k;
  return nullptr;
}

// The convolution's constants from the eight inputs from `first` on,
// checked against each other; null when they do not fit.
std::unique_ptr<ByteConv> conv_bytes_weights(const ConvBytesKernel& kernel,
                                             const std::vector<NodeInput>& all, std::size_t first) {
  const NodeInput* in = all.data() + first - 1;  // in[1] is x_scale, as in DilatedConvBytes
  const NodeInput& w = in[3];
  if (w.dims.size() != 3 || w.count == 0) return nullptr;
  const auto out = static_cast<std::size_t>(w.dims[0]);
  if (in[1].count != 1 || in[2].count != 1 || in[4].count != out || in[5].count != out ||
      in[6].count != 1 || in[7].count != 1 || in[8].count != out) {
    return nullptr;
  }
  ByteConvWeights c;
  c.out_channels = out;
  c.in_channels = static_cast<std::size_t>(w.dims[1]);
  c.taps = static_cast<std::size_t>(w.dims[2]);
  c.dilation = static_cast<std::size_t>(kernel.dilation);
  c.pad = static_cast<std::size_t>(kernel.pad);
  const auto* weights = static_cast<const int8_t*>(w.data);
  c.weights.assign(weights, weights + w.count);
  const auto* row_scales = static_cast<const float*>(in[4].data);
  c.row_scales.assign(row_scales, row_scales + out);
  const auto* bias = static_cast<const int32_t*>(in[8].data);
  c.bias.assign(bias, bias + out);
  c.x_scale = *static_cast<const float*>(in[1].data);
  c.x_zero = *static_cast<const uint8_t*>(in[2].data);
  c.y_scale = *static_cast<const float*>(in[6].data);
  c.y_zero = *static_cast<const uint8_t*>(in[7].data);
  const auto* w_zero = static_cast<const int8_t*>(in[5].data);
  auto usable = [](float v) { return std::isfinite(v) && v > 0; };
  if (!usable(c.x_scale) || !usable(c.y_scale) ||
      !std::all_of(c.row_scales.begin(), c.row_scales.end(), usable) ||
      std::any_of(w_zero, w_zero + out, [](int8_t z) { return z != 0; })) {
    return nullptr;
  }
  return std::make_unique<ByteConv>(std::move(c));
}

// The output [N, L', O] of a node over N windows of L rows.
Status* conv_output(KernelContext* context, const ByteConv& conv, int64_t windows,
                    std::size_t length, uint8_t*& y) {
  const std::vector<int64_t> dims = {windows, static_cast<int64_t>(conv.out_length(length)),
                                     static_cast<int64_t>(conv.weights().out_channels)};
  Value* output = nullptr;
  if (Status* s = api().KernelContext_GetOutput(context, 0, dims.data(), 3, &output)) return s;
  void* data = nullptr;
  if (Status* s = api().GetTensorMutableData(output, &data)) return s;
  y = static_cast<uint8_t*>(data);
  return nullptr;
}

Status* compute_conv_bytes(void* kernel_state, KernelContext* context) {
  constexpr const char* kWrong = "DilatedConvBytes: inputs of the wrong type or shape";
  auto& kernel = *static_cast<ConvBytesKernel*>(kernel_state);
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kConvBytesInputs, kWrong, in)) return s;
  std::call_once(kernel.packed, [&] { kernel.conv = conv_bytes_weights(kernel, in, 1); });
  if (!kernel.conv) return fused_status(kWrong);
  const ByteConv& conv = *kernel.conv;
  const NodeInput& x = in[0];
  if (x.dims.size() != 3 || static_cast<std::size_t>(x.dims[2]) != conv.weights().in_channels) {
    return fused_status(kWrong);
  }
  const auto length = static_cast<std::size_t>(x.dims[1]);
  uint8_t* y = nullptr;
  if (Status* s = conv_output(context, conv, x.dims[0], length, y)) return s;
  conv.run(static_cast<const uint8_t*>(x.data), static_cast<std::size_t>(x.dims[0]), length, y);
  return nullptr;
}

Status* compute_embedding_conv(void* kernel_state, KernelContext* context) {
  constexpr const char* kWrong = "EmbeddingConvBytes: inputs of the wrong type or shape";
  auto& kernel = *static_cast<ConvBytesKernel*>(kernel_state);
  std::vector<NodeInput> in;
  if (Status* s = node_inputs(context, kEmbeddingConvBytesInputs, kWrong, in)) return s;
  std::call_once(kernel.packed, [&] {
    std::unique_ptr<ByteConv> conv = conv_bytes_weights(kernel, in, 2);
    const NodeInput& table = in[1];
    if (!conv || table.dims.size() != 2 ||
        static_cast<std::size_t>(table.dims[1]) != conv->weights().in_channels) {
      return;
    }
    kernel.embedding =
        std::make_unique<EmbeddingConv>(std::move(*conv), static_cast<const uint8_t*>(table.data),
                                        static_cast<std::size_t>(table.dims[0]));
  });
  if (!kernel.embedding) return fused_status(kWrong);
  const EmbeddingConv& embedding = *kernel.embedding;
  const NodeInput& ids = in[0];
  if (ids.dims.size() != 2) return fused_status(kWrong);
  const auto* id = static_cast<const int64_t*>(ids.data);
  const auto rows = static_cast<int64_t>(embedding.rows());
  if (std::any_of(id, id + ids.count, [&](int64_t v) { return v < 0 || v >= rows; })) {
    return fused_status("EmbeddingConvBytes: token id outside the table");
  }
  const auto length = static_cast<std::size_t>(ids.dims[1]);
  uint8_t* y = nullptr;
  if (Status* s = conv_output(context, embedding.conv(), ids.dims[0], length, y)) return s;
  embedding.run(id, static_cast<std::size_t>(ids.dims[0]), length, y);
  return nullptr;
}

template <std::size_t Inputs, const int* Types, Status* (*Compute)(void*, KernelContext*),
          const char* const* Name>
const CustomOp& conv_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<Inputs>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i < Inputs ? Types[i] : kFloatElement;
    };
    o.GetOutputType = [](const CustomOp*, size_t) { return kByteElement; };
    // The output has another shape than the input.
    o.GetMayInplace = nullptr;
    o.ReleaseMayInplace = nullptr;
    set_kernel_entries<ConvBytesKernel, create_conv_bytes, Compute, Name>(o);
    return o;
  }();
  return op;
}

const CustomOp& last_residual_step_op() {
  static const CustomOp op = [] {
    CustomOp o = fused_float_op<2>();
    o.GetInputType = [](const CustomOp*, size_t i) {
      return i == 0 ? kByteElement : kFloatElement;
    };
    o.GetMayInplace = sum_over_sum;
    set_kernel_entries<ResidualStep, create_last_residual_step, compute_last_residual_step,
                       &kDequantizeAddOp>(o);
    return o;
  }();
  return op;
}

// The domain is made once for the process and never released: sessions
// hold on to it for as long as they live. A failure to make it leaves
// nothing behind, and the next session tries again.
Result<void> add_fused_ops(SessionOptions* options) {
  static std::mutex lock;
  static CustomOpDomain* domain = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!domain) {
      CustomOpDomain* d = nullptr;
      if (auto r = check(api().CreateCustomOpDomain(kFusedOpsDomain, &d)); !r.ok()) return r;
      for (const CustomOp* op :
           {&affine_hard_swish_op(), &two_input_op<compute_add_scaled_unguarded, &kAddScaledOp>(),
            &two_input_op<compute_add_upsampled_unguarded, &kAddUpsampledOp>(), &residual_step_op(),
            &last_residual_step_op(),
            &conv_op<9, kConvBytesInputs, compute_conv_bytes, &kDilatedConvBytesOp>(),
            &conv_op<10, kEmbeddingConvBytesInputs, compute_embedding_conv,
                     &kEmbeddingConvBytesOp>()}) {
        if (auto r = check(api().CustomOpDomain_Add(d, op)); !r.ok()) {
          api().ReleaseCustomOpDomain(d);
          return r;
        }
      }
      domain = d;
    }
  }
  return check(api().AddCustomOpDomain(options, domain));
}

// The arena that the OCR sessions of every engine share. Each session's own
// arena kept the high-water mark of its largest run: the detection's of a
// full page (about 250 MB) stayed held while the recognition's (about
// 230 MB) was added on top, so one page peaked near 500 MB over idle. From
// one arena the recognition reuses what the detection freed. Regions grow by
// what a run asks for, not by doubling, so what the arena holds follows
// the largest runs under way at once.
Result<void> register_shared_arena(Env* env) {
  constexpr size_t kSameAsRequested = 1;
  const char* keys[] = {"arena_extend_strategy"};
  const size_t values[] = {kSameAsRequested};
  OwnedArenaCfg config;
  if (auto r = check(api().CreateArenaCfgV2(keys, values, 1, &config.p)); !r.ok()) return r;
  OwnedMemoryInfo memory;
  if (auto r = check(api().CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &memory.p));
      !r.ok()) {
    return r;
  }
  return check(api().CreateAndRegisterAllocator(env, memory.p, config.p));
}

// The runtime's allocator table, after the C API's OrtAllocator up to the
// members of version 14; the runtime reads the later ones only from tables
// that claim a later version.
struct AllocatorTable {
  uint32_t version;
  void* (*alloc)(AllocatorTable* self, size_t bytes);
  void (*free)(AllocatorTable* self, void* block);
  const MemoryInfo* (*info)(const AllocatorTable* self);
};
static_assert(sizeof(AllocatorTable) == 4 * sizeof(void*));

// Addresses only: a detection of a full page uses about 210 MB of them,
// and the recognition's batches side by side about as much. Blocks beyond
// it come from the heap, so a few times that is enough, and a process under
// a limit of its address space keeps the rest.
constexpr size_t kTensorSpaceBytes = size_t{4} << 30;

// Never destroyed, as the environment that allocates from it is never
// released.
TensorSpace& tensor_space() {
  static TensorSpace& space = *new TensorSpace(kTensorSpaceBytes);
  return space;
}

MemoryInfo* space_memory = nullptr;  // set once, under the binding lock

// A block the space cannot give fails the run: the runtime stores what
// Alloc returns unchecked, and its own CPU allocator throws std::bad_alloc,
// which the run turns into an error status.
AllocatorTable space_table{
    14,
    [](AllocatorTable*, size_t bytes) -> void* {
      void* block = tensor_space().allocate(bytes);
      if (!block) throw std::bad_alloc();
      return block;
    },
    [](AllocatorTable*, void* block) { tensor_space().release(block); },
    [](const AllocatorTable*) { return static_cast<const MemoryInfo*>(space_memory); }};

// Registers the tensor space (see tensor_space.h) as the environment's CPU
// allocator, for the sessions that draw from the environment. Where its
// addresses cannot be reserved it is not registered. Needs the binding
// lock.
Result<TensorSpace*> register_tensor_space(Env* env) {
  if (!tensor_space().reserved()) return error_from_message("模型运行内存无法预留");
  if (!space_memory) {
    constexpr int kDeviceAllocator = 0;
    if (auto r = check(api().CreateCpuMemoryInfo(kDeviceAllocator, kMemTypeDefault, &space_memory));
        !r.ok()) {
      return r.error();
    }
  }
  if (auto r = check(api().RegisterAllocator(env, reinterpret_cast<Allocator*>(&space_table)));
      !r.ok()) {
    return r.error();
  }
  return &tensor_space();
}

// Without a memory pattern a run takes each tensor from the arena as it is
// made and frees it when it is last used. A pattern is one block per input
// shape, planned for that shape alone: pages of other shapes (a portrait
// and a landscape page of the same size) each left a block of their own in
// the arena, about 250 MB more, while freed tensors fit any shape.
// The shared memory is set up by the first session that draws from it, not
// with the environment: a process that only runs its own-arena sessions
// (NER alone) reserves no range of addresses for the OCR runs.
Result<void> draw_from_shared_arena(SessionOptions* options) {
  if (auto r = check(api().DisableMemPattern(options)); !r.ok()) return r;
  Binding& b = binding();
  {
    std::lock_guard<std::mutex> guard(b.lock);
    if (!b.memory_set_up) {
      b.memory_set_up = true;
      // Without either each OCR session keeps an arena of its own.
      if (auto space = register_tensor_space(b.env); space.ok()) {
        b.space = *space;
      } else {
        b.shared_arena = register_shared_arena(b.env).ok();
      }
    }
    if (!b.shared_arena && !b.space) return {};
  }
  return check(api().AddSessionConfigEntry(options, "session.use_env_allocators", "1"));
}

std::string fill_path(const std::string& context, const std::string& path) {
  std::string out = context;
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, sanitize_utf8(path));
  return out;
}

}  // namespace

struct OnnxAccess {
  static Session* session(const OnnxSession& s) { return static_cast<Session*>(s.handle_.get()); }
  static const std::string& output0(const OnnxSession& s) { return s.output0_; }
  static OnnxSession make(Session* session) {
    OnnxSession s;
    s.handle_ = std::shared_ptr<void>(
        session, [](void* p) { api().ReleaseSession(static_cast<Session*>(p)); });
    return s;
  }
  static void set_outputs(OnnxSession& s, std::vector<std::string> names) {
    s.output0_ = names.empty() ? std::string() : names.front();
    s.outputs_ = std::move(names);
  }
  static void adopt(TensorOutput& out, Value* value) { out.value_ = value; }
  static OnnxSession share(const OnnxSession& s) {
    OnnxSession copy;
    copy.handle_ = s.handle_;
    copy.output0_ = s.output0_;
    copy.outputs_ = s.outputs_;
    return copy;
  }
  static std::weak_ptr<void> watch(const OnnxSession& s) { return s.handle_; }
  static void forget(OnnxSession& s) { s.handle_.reset(); }
  static OnnxSession revive(const std::weak_ptr<void>& watched, const OnnxSession& names) {
    OnnxSession copy = share(names);
    copy.handle_ = watched.lock();
    return copy;
  }
};

void switch_off_runtime_telemetry() {
  const char* set = std::getenv(kTelemetryOff);
  if (set == nullptr || std::string_view(set) != "1") ::setenv(kTelemetryOff, "1", 1);
}

std::string onnxruntime_library_path() {
  if (const char* env = std::getenv("OSTREL_ONNXRUNTIME"); env && *env) return env;
  return OSTREL_ONNXRUNTIME_LIB;
}

void release_unused_runtime_pages() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.library) release_library_pages(b.library);
}

Result<void*> shared_ort_environment() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!b.bound.load(std::memory_order_acquire)) {
    auto loaded = load_api(b.library);
    if (!loaded.ok()) return std::move(loaded).error();
    b.api = *loaded;
    b.bound.store(true, std::memory_order_release);
  }
  if (!b.env) {
    // The runtime's own telemetry starts inside CreateEnv: it writes a
    // device id and an event database under the user's cache folder and
    // later uploads to its maker. Only the variable read there stops all of
    // it; switching events off on the environment afterwards still leaves
    // the store written and the upload queued, so both are done.
    switch_off_runtime_telemetry();
    Env* env = nullptr;
    if (auto r = check(api().CreateEnv(kLogLevelError, "default", &env)); !r.ok()) return r.error();
    if (Status* s = api().DisableTelemetryEvents(env)) {
      Error why = status_error(s);
      api().ReleaseEnv(env);
      return why.with_context("模型运行库的遥测无法关闭，不加载模型");
    }
    b.env = env;  // never released
  }
  return static_cast<void*>(b.env);
}

namespace {
std::atomic<int> engines_sharing_cores{1};

// The processors all sessions share, read once for the whole process.
int session_processors() {
  static const int processors = worker_threads();
  return processors;
}
}  // namespace

void share_cores_among(uint32_t engines) {
  engines_sharing_cores.store(static_cast<int>(std::clamp<uint32_t>(engines, 1, 1024)),
                              std::memory_order_relaxed);
}

int ocr_session_threads() {
  return session_processors();
}

int ocr_page_threads() {
  return std::max(1, ocr_session_threads() / 2);
}

int session_threads() {
  const int engines = engines_sharing_cores.load(std::memory_order_relaxed);
  return std::max(1, session_processors() / engines);
}

namespace {

// How a session's graph is taken: as the runtime optimises the file, or
// then rebuilt without the reorders around the fused activations (the OCR
// models, see rebuilt_without_reorders).
enum class GraphEdit { None, BypassReorders };

// The options every session is built with.
Result<void> set_options(SessionOptions* options, OptionOrder order, SessionMemory memory,
                         int threads) {
  Result<void> set =
      order == OptionOrder::ThreadsFirst ? set_threads(options, threads) : Result<void>();
  if (set.ok()) set = set_policy_and_entry(options);
  if (set.ok() && order == OptionOrder::ThreadsLast) set = set_threads(options, threads);
  if (set.ok() && memory == SessionMemory::SharedArena) set = draw_from_shared_arena(options);
  if (set.ok()) set = add_fused_ops(options);
  return set;
}

// A file in memory when `wanted`, closed with its holder; fd is -1 when
// not wanted or where the system has none.
struct MemoryFile {
  int fd = -1;
  explicit MemoryFile(bool wanted)
      : fd(wanted ? ::memfd_create("optimised-model", MFD_CLOEXEC) : -1) {}
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  std::string read_all() const {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return {};
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }
};

// The session of a model whose graph the runtime has optimised (`saved`,
// as it wrote it) rebuilt without the channel-block reorders around the
// fused activations (reorder_bypass.h), or null where there are none or
// the runtime does not take the edited graph: the first session then
// stays, whose runs give the same values.
Session* rebuilt_without_reorders(Env* env, const std::string& saved, OptionOrder order,
                                  SessionMemory memory, int threads) {
  const BypassedModel edited = bypass_reorders(saved);
  if (edited.removed == 0) return nullptr;
  OwnedOptions options;
  if (!check(api().CreateSessionOptions(&options.p)).ok()) return nullptr;
  // The graph is optimised already: a second pass would only cost time.
  if (!set_options(options.p, order, memory, threads).ok() ||
      !check(api().SetSessionGraphOptimizationLevel(options.p, kGraphAsGiven)).ok()) {
    return nullptr;
  }
  Session* session = nullptr;
  if (Status* s = api().CreateSessionFromArray(env, edited.model.data(), edited.model.size(),
                                               options.p, &session)) {
    api().ReleaseStatus(s);
    return nullptr;
  }
  return session;
}

// build_session reading `file`, which is `path` or a name of the same open
// file; errors name `path`.
Result<OnnxSession> build_session_from(const std::string& path, const char* file,
                                       const std::string& context, OptionOrder order,
                                       SessionMemory memory, int threads,
                                       GraphEdit edit = GraphEdit::None) {
  auto env = shared_ort_environment();
  if (!env.ok()) return std::move(env).error();
  OwnedOptions options;
  if (auto r = check(api().CreateSessionOptions(&options.p)); !r.ok()) return r.error();
  if (auto set = set_options(options.p, order, memory, threads); !set.ok()) return set.error();
  // The runtime writes the graph it optimised for this processor into a
  // file in memory; without one the session is built as usual.
  const MemoryFile saved(edit == GraphEdit::BypassReorders);
  const bool saving =
      saved.fd >= 0 && check(api().SetOptimizedModelFilePath(options.p, saved.path().c_str())).ok();

  Session* session = nullptr;
  if (Status* s = api().CreateSession(static_cast<Env*>(*env), file, options.p, &session)) {
    // A graph it could not write (no /proc, say) is no reason to fail: the
    // model is built again as any other.
    if (saving) {
      api().ReleaseStatus(s);
      return build_session_from(path, file, context, order, memory, threads, GraphEdit::None);
    }
    return status_error(s).with_context(fill_path(context, path));
  }
  if (saving) {
    if (Session* rebuilt = rebuilt_without_reorders(static_cast<Env*>(*env), saved.read_all(),
                                                    order, memory, threads)) {
      api().ReleaseSession(session);
      session = rebuilt;
    }
  }
  OnnxSession owned = OnnxAccess::make(session);  // released on the errors below
  size_t outputs = 0;
  if (auto r = check(api().SessionGetOutputCount(session, &outputs)); !r.ok()) return r.error();
  std::vector<std::string> names;
  if (outputs > 0) {
    Allocator* allocator = nullptr;
    if (auto r = check(api().GetAllocatorWithDefaultOptions(&allocator)); !r.ok()) return r.error();
    for (size_t i = 0; i < outputs; ++i) {
      char* name = nullptr;
      if (auto r = check(api().SessionGetOutputName(session, i, allocator, &name)); !r.ok()) {
        return r.error();
      }
      auto taken = take_string(allocator, name);
      if (!taken.ok()) return std::move(taken).error();
      names.push_back(std::move(*taken));
    }
  }
  OnnxAccess::set_outputs(owned, std::move(names));
  return owned;
}

}  // namespace

Result<OnnxSession> build_session(const std::string& path, const std::string& context,
                                  OptionOrder order, SessionMemory memory, int threads) {
  return build_session_from(path, path.c_str(), context, order, memory, threads);
}

namespace {

// A model file as loaded: its path, the file itself (device and inode),
// its size and times of change, and the threads of the session. A file
// rewritten in place within the clock's step, or with its time set back,
// still gets a new status-change time.
struct ModelKey {
  std::string path;
  int threads = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator<(const ModelKey& o) const {
    return std::tie(path, threads, device, inode, size, modified_ns, changed_ns) <
           std::tie(o.path, o.threads, o.device, o.inode, o.size, o.modified_ns, o.changed_ns);
  }
};

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A file opened for reading, closed when it goes.
struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The OCR sessions built so far, for as long as an engine holds them.
struct BuiltSession {
  std::weak_ptr<void> session;
  OnnxSession names;  // the output names, without the session
};

}  // namespace

Result<OnnxSession> build_onnx_session(const std::string& path, int threads) {
  if (threads <= 0) threads = ocr_page_threads();
  auto build = [&](const char* file) {
    return build_session_from(path, file, "加载文字识别模型失败: {}", OptionOrder::ThreadsLast,
                              SessionMemory::SharedArena, threads, GraphEdit::BypassReorders);
  };
  // The file is opened once: the key describes the file the session is
  // built from, even when another one takes its name in between.
  OpenFile opened(path);
  struct stat file {};
  if (opened.fd < 0 || ::fstat(opened.fd, &file) != 0)
    return build(path.c_str());  // names the file
  const std::string same_file = "/proc/self/fd/" + std::to_string(opened.fd);
  struct stat through {};
  const bool by_descriptor = ::stat(same_file.c_str(), &through) == 0 &&
                             through.st_dev == file.st_dev && through.st_ino == file.st_ino;
  // Each engine of the server loads the OCR models, and a session of its
  // own held 21 MB (the weights, their packed copies, the graph): 64 MB of
  // the idle server's 152 MB with four engines. Sessions may run from
  // several threads at once, and the runs of all engines take their memory
  // from the one environment anyway, so the engines share them.
  static std::mutex lock;
  static std::map<ModelKey, BuiltSession> built;
  const ModelKey key{path,
                     threads,
                     static_cast<uint64_t>(file.st_dev),
                     static_cast<uint64_t>(file.st_ino),
                     static_cast<int64_t>(file.st_size),
                     nanoseconds(file.st_mtim),
                     nanoseconds(file.st_ctim)};
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = built.begin(); it != built.end();) {  // those no engine holds any more
    it = it->second.session.expired() ? built.erase(it) : std::next(it);
  }
  if (auto found = built.find(key); found != built.end()) {
    // Null when its last holder let it go since the sweep above.
    OnnxSession alive = OnnxAccess::revive(found->second.session, found->second.names);
    if (alive) return alive;
  }
  // Without /proc the path is read again, as before the key was taken.
  auto session = build(by_descriptor ? same_file.c_str() : path.c_str());
  if (!session.ok()) return session;
  BuiltSession& entry = built[key];
  entry.session = OnnxAccess::watch(*session);
  entry.names = OnnxAccess::share(*session);
  OnnxAccess::forget(entry.names);
  return session;
}

bool OnnxSession::same_session(const OnnxSession& other) const {
  return handle_ != nullptr && handle_ == other.handle_;
}

Result<std::optional<std::string>> custom_metadata(const OnnxSession& session, const char* key) {
  OwnedMetadata metadata;
  if (auto r = check(api().SessionGetModelMetadata(OnnxAccess::session(session), &metadata.p));
      !r.ok()) {
    return r.error();
  }
  Allocator* allocator = nullptr;
  if (auto r = check(api().GetAllocatorWithDefaultOptions(&allocator)); !r.ok()) return r.error();
  char* value = nullptr;
  if (Status* s = api().ModelMetadataLookupCustomMetadataMap(metadata.p, allocator, key, &value)) {
    api().ReleaseStatus(s);  // an entry that cannot be read counts as missing
    return std::optional<std::string>();
  }
  if (!value) return std::optional<std::string>();
  auto taken = take_string(allocator, value);
  if (!taken.ok()) return std::move(taken).error();
  return std::optional<std::string>(std::move(*taken));
}

Result<std::vector<int64_t>> input_dimensions(const OnnxSession& session, std::size_t index) {
  OwnedTypeInfo info;
  if (auto r = check(api().SessionGetInputTypeInfo(OnnxAccess::session(session), index, &info.p));
      !r.ok()) {
    return r.error();
  }
  const TypeAndShape* tensor = nullptr;  // owned by `info`
  if (auto r = check(api().CastTypeInfoToTensorInfo(info.p, &tensor)); !r.ok()) return r.error();
  std::vector<int64_t> dims;
  if (!tensor) return dims;
  size_t rank = 0;
  if (auto r = check(api().GetDimensionsCount(tensor, &rank)); !r.ok()) return r.error();
  dims.assign(rank, 0);
  if (auto r = check(api().GetDimensions(tensor, dims.data(), rank)); !r.ok()) return r.error();
  return dims;
}

TensorOutput::TensorOutput(TensorOutput&& other) noexcept
    : element_type(other.element_type),
      shape(std::move(other.shape)),
      count(other.count),
      data(std::exchange(other.data, nullptr)),
      value_(std::exchange(other.value_, nullptr)) {}

TensorOutput& TensorOutput::operator=(TensorOutput&& other) noexcept {
  if (this != &other) {
    if (value_) api().ReleaseValue(static_cast<Value*>(value_));
    element_type = other.element_type;
    shape = std::move(other.shape);
    count = other.count;
    data = std::exchange(other.data, nullptr);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

TensorOutput::~TensorOutput() {
  if (value_) api().ReleaseValue(static_cast<Value*>(value_));
}

std::string TensorOutput::shape_text() const {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(shape[i]);
  }
  out += "]";
  if (!is_float()) out += " type " + std::to_string(element_type);
  return out;
}

namespace {

// The options of a run that hands the arena's wholly free regions back to
// the system at its end, created once and shared by all runs (a run only
// reads them).
Result<RunOptions*> give_back_run_options() {
  Binding& b = binding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.give_back) return b.give_back;
  RunOptions* options = nullptr;
  if (auto r = check(api().CreateRunOptions(&options)); !r.ok()) return r.error();
  if (Status* s =
          api().AddRunConfigEntry(options, "memory.enable_memory_arena_shrinkage", "cpu:0")) {
    api().ReleaseRunOptions(options);
    return status_error(s);
  }
  b.give_back = options;  // never released
  return options;
}

// One run. With `into`, the output is written there (it must have the
// output's exact shape) instead of into memory the session allocates.
Result<TensorOutput> run(const OnnxSession& session, const std::vector<TensorInput>& inputs,
                         const std::string& output, const RunOptions* run_options,
                         const TensorInput* into) {
  OwnedMemoryInfo memory;
  if (auto r = check(api().CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &memory.p));
      !r.ok()) {
    return r.error();
  }
  auto make_value = [&](const TensorInput& in, Value** value) {
    return check(api().CreateTensorWithDataAsOrtValue(memory.p, const_cast<void*>(in.data),
                                                      in.bytes, in.shape.data(), in.shape.size(),
                                                      static_cast<int>(in.type), value));
  };
  std::vector<OwnedValue> values(inputs.size());
  std::vector<const Value*> value_ptrs;
  std::vector<const char*> names;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (auto r = make_value(inputs[i], &values[i].p); !r.ok()) return r.error();
    value_ptrs.push_back(values[i].p);
    names.push_back(inputs[i].name);
  }
  TensorOutput out;
  Value* result = nullptr;
  if (into) {
    if (auto r = make_value(*into, &result); !r.ok()) return r.error();
    OnnxAccess::adopt(out, result);
  }
  const std::string& output_name = output.empty() ? OnnxAccess::output0(session) : output;
  const char* output_names[] = {output_name.c_str()};
  const auto started = std::chrono::steady_clock::now();
  Status* status = api().Run(OnnxAccess::session(session), run_options, names.data(),
                             value_ptrs.data(), value_ptrs.size(), output_names, 1, &result);
  run_nanoseconds.fetch_add(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count()),
      std::memory_order_relaxed);
  if (auto r = check(status); !r.ok()) return r.error();
  if (!into) OnnxAccess::adopt(out, result);

  OwnedTypeAndShape info;
  if (auto r = check(api().GetTensorTypeAndShape(result, &info.p)); !r.ok()) return r.error();
  if (auto r = check(api().GetTensorElementType(info.p, &out.element_type)); !r.ok()) {
    return r.error();
  }
  size_t rank = 0;
  if (auto r = check(api().GetDimensionsCount(info.p, &rank)); !r.ok()) return r.error();
  out.shape.assign(rank, 0);
  if (auto r = check(api().GetDimensions(info.p, out.shape.data(), rank)); !r.ok()) {
    return r.error();
  }
  std::size_t count = 1;
  for (int64_t d : out.shape) {
    const auto dim = static_cast<std::size_t>(std::max<int64_t>(d, 0));
    count = dim != 0 && count > SIZE_MAX / dim ? SIZE_MAX : count * dim;
  }
  out.count = count;
  void* data = nullptr;
  if (auto r = check(api().GetTensorMutableData(result, &data)); !r.ok()) return r.error();
  out.data = data;
  return out;
}

}  // namespace

Result<TensorOutput> run_session(const OnnxSession& session, const std::vector<TensorInput>& inputs,
                                 const std::string& output) {
  return run(session, inputs, output, nullptr, nullptr);
}

Result<void> give_back_session_memory(const OnnxSession& session,
                                      const std::vector<TensorInput>& probe) {
  if (TensorSpace* space = binding().space) {
    space->give_back();
    return {};
  }
  auto options = give_back_run_options();
  if (!options.ok()) return std::move(options).error();
  // The runtime shrinks its arena only at the end of a run, and the
  // region that holds that run's output stays. A first run of the small
  // probe learns the output's shape; the second writes its output into a
  // buffer of ours, so that every region the runs used is free when it
  // ends. (The region the arena began with is kept.)
  auto learned = run_session(session, probe);
  if (!learned.ok()) return std::move(learned).error();
  if (!learned->is_float()) return {};
  TensorInput into;
  into.shape = learned->shape;
  std::vector<float> buffer(learned->count);
  learned = TensorOutput{};
  into.data = buffer.data();
  into.bytes = buffer.size() * sizeof(float);
  auto shrunk = run(session, probe, {}, *options, &into);
  if (!shrunk.ok()) return std::move(shrunk).error();
  return {};
}

uint64_t onnx_run_nanoseconds() {
  return run_nanoseconds.load(std::memory_order_relaxed);
}

}  // namespace ostrel
