#include "models/onnx_runtime.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/processors.h"
#include "core/runtime_library.h"
#include "models/onnx_api.h"
#include "models/onnx_custom_nodes.h"
#include "models/onnx_session_cache.h"
#include "models/onnx_tensor_arena.h"
#include "models/reorder_bypass.h"
#include "models/tensor_space.h"
#include "text/unicode.h"

#ifndef OSTREL_ONNXRUNTIME_LIB
#define OSTREL_ONNXRUNTIME_LIB "libonnxruntime.so.1"
#endif

namespace ostrel {

using namespace ort;

namespace {

std::atomic<uint64_t> run_nanoseconds{0};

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
  static SharedSession to_shared(OnnxSession&& s) {
    return {std::move(s.handle_), std::move(s.outputs_)};
  }
  static OnnxSession from_shared(SharedSession&& shared) {
    OnnxSession s;
    s.handle_ = std::move(shared.handle);
    set_outputs(s, std::move(shared.outputs));
    return s;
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
    auto loaded = load_api(onnxruntime_library_path(), b.library);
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

Result<OnnxSession> build_onnx_session(const std::string& path, int threads) {
  if (threads <= 0) threads = ocr_page_threads();
  auto shared = shared_session(path, threads, [&](const char* file) -> Result<SharedSession> {
    auto built =
        build_session_from(path, file, "加载文字识别模型失败: {}", OptionOrder::ThreadsLast,
                           SessionMemory::SharedArena, threads, GraphEdit::BypassReorders);
    if (!built.ok()) return std::move(built).error();
    return OnnxAccess::to_shared(std::move(*built));
  });
  if (!shared.ok()) return std::move(shared).error();
  return OnnxAccess::from_shared(std::move(*shared));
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
