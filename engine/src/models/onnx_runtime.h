// The ONNX Runtime binding: the library is loaded at run time on first use
// and then stays bound for the life of the process; the onnx_* files of this
// folder are the only ones that know its C API (onnx_api.h). A failed
// binding binds nothing, so the next call tries again. Every runtime
// failure becomes an engine error carrying the runtime's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

// The library file: OSTREL_ONNXRUNTIME when set and not empty (its bytes as
// they are), else the copy fixed at build time.
std::string onnxruntime_library_path();

// Tells the runtime, through the variable it reads when its environment is
// created, to send nothing and store nothing of its own telemetry. Changes
// the process environment, so a program with threads calls it at start,
// before any other thread runs; the environment below calls it again.
void switch_off_runtime_telemetry();

// The one process-wide environment (name "default", log level ERROR, its
// telemetry switched off before and after it is created),
// created by the first caller and never released. Binds the library first.
// The handle is opaque.
Result<void*> shared_ort_environment();

// Gives back the resident pages of the runtime's code and constants, for a
// process that found no model to load: the runtime was bound only to learn
// that, and would keep about 12 MB resident. A later use reads them in
// again (see release_library_pages).
void release_unused_runtime_pages();

// The intra-operation threads of this process's sessions: min(processors,
// 8) shared out among the engines that may run at once; the image steps
// between the runs split their work into as many bands.
int session_threads();
// Sessions built after this call share the cores among `engines` engines
// that may each run one at the same time, so that together they use each
// core once.
void share_cores_among(uint32_t engines);
// The OCR threads of the process: min(processors, 8). The pages of all
// engines share them (see ocr_recognize): together they never run more.
int ocr_session_threads();
// The threads of one page when pages are read side by side: half the OCR
// threads, at least one. The detection session takes at most two of them
// (see load_ocr_engine): beyond two a run's CPU grew by a quarter for
// little less time.
int ocr_page_threads();

// A session over one model file. Sessions are only read after loading and
// may be run from several threads.
class OnnxSession {
 public:
  OnnxSession() = default;
  OnnxSession(OnnxSession&& other) noexcept = default;
  OnnxSession& operator=(OnnxSession&& other) noexcept = default;
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;
  ~OnnxSession() = default;

  explicit operator bool() const { return handle_ != nullptr; }
  // The names of the model's outputs, in the model's order.
  const std::vector<std::string>& output_names() const { return outputs_; }
  // Whether both are handles on one session (see build_onnx_session).
  bool same_session(const OnnxSession& other) const;

 private:
  friend struct OnnxAccess;
  // The session is released with the last holder (see build_onnx_session).
  std::shared_ptr<void> handle_;
  std::string output0_;  // name of the first output
  std::vector<std::string> outputs_;
};

// The order in which the session options are set: the OCR loaders set the
// device policy and the configuration entry before the thread count, the
// NER loader the thread count first.
enum class OptionOrder { ThreadsLast, ThreadsFirst };

// Where a session's runs take their memory: an arena of the session's own,
// or the memory of the process's environment, shared by every session built
// so (without a memory pattern; see onnx_tensor_arena.cpp): the tensor space of
// tensor_space.h, or the runtime's arena where that space could not be
// reserved. Where the environment could set up neither, a session keeps its
// own arena.
enum class SessionMemory { OwnArena, SharedArena };

// A session with the system's options. A failure to create it from the file
// carries `context` with "{}" replaced by the path (shown with invalid UTF-8
// replaced; the file opened is the path's own bytes).
// `threads` 0: session_threads().
Result<OnnxSession> build_session(const std::string& path, const std::string& context,
                                  OptionOrder order, SessionMemory memory = SessionMemory::OwnArena,
                                  int threads = 0);

// The OCR models' sessions: context "加载文字识别模型失败: {}", with
// `threads` intra-operation threads (0: ocr_page_threads()). Both draw from the environment's
// memory, so the recognition reuses what the detection freed, and so do the
// sessions of the other engines. A model file already loaded with the same
// threads, unchanged and still held, gives the same session again: the
// engines of a process share their OCR sessions.
Result<OnnxSession> build_onnx_session(const std::string& path, int threads = 0);

// The custom metadata entry `key`; none when the model has no such entry or
// it cannot be read.
Result<std::optional<std::string>> custom_metadata(const OnnxSession& session, const char* key);

// The dimensions of input `index` as the model declares them, -1 for one
// it leaves open (a name such as "N"); empty for an input that is no tensor.
Result<std::vector<int64_t>> input_dimensions(const OnnxSession& session, std::size_t index);

enum class TensorType : int { Float = 1, Int64 = 7 };

// One named input over the caller's buffer, which must outlive the run.
struct TensorInput {
  const char* name = nullptr;
  TensorType type = TensorType::Float;
  const void* data = nullptr;
  std::size_t bytes = 0;
  std::vector<int64_t> shape;
};

// One output of a run, owned until destroyed.
class TensorOutput {
 public:
  TensorOutput() = default;
  TensorOutput(TensorOutput&& other) noexcept;
  TensorOutput& operator=(TensorOutput&& other) noexcept;
  TensorOutput(const TensorOutput&) = delete;
  TensorOutput& operator=(const TensorOutput&) = delete;
  ~TensorOutput();

  bool is_float() const { return element_type == static_cast<int>(TensorType::Float); }
  // Values as floats; null unless is_float().
  const float* floats() const { return is_float() ? static_cast<const float*>(data) : nullptr; }
  // "[1, 1, 32, 32]"; other element types add their type number.
  std::string shape_text() const;

  int element_type = 0;
  std::vector<int64_t> shape;
  std::size_t count = 0;  // product of the dimensions
  const void* data = nullptr;

 private:
  friend struct OnnxAccess;
  void* value_ = nullptr;
};

// Runs the session on the named inputs and returns the output called
// `output`, or output 0 when `output` is empty. The wall time spent inside
// the runtime is added to a process-wide total (see onnx_run_nanoseconds).
// The session's memory arena (its own or the shared one) keeps what the run
// needed for the next one.
Result<TensorOutput> run_session(const OnnxSession& session, const std::vector<TensorInput>& inputs,
                                 const std::string& output = {});

// Gives the memory the session's arena holds back to the system (for a
// session on the environment's memory, what all of them hold). From the
// tensor space its free pages go back at once; from an arena, through two
// runs of `probe`, a small valid input whose first output is float.
// The next run faults its pages in again, so it is called once a page's
// runs are done, not after each run. Memory another thread's run is using
// at the time stays.
Result<void> give_back_session_memory(const OnnxSession& session,
                                      const std::vector<TensorInput>& probe);

// Wall time spent inside session runs by all threads since the start, for
// the benchmark's share of time outside the runtime.
uint64_t onnx_run_nanoseconds();

}  // namespace ostrel
