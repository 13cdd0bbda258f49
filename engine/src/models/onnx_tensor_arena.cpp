#include "models/onnx_tensor_arena.h"

#include <cstddef>
#include <mutex>
#include <new>

#include "models/tensor_space.h"

namespace ostrel::ort {
namespace {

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

}  // namespace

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

}  // namespace ostrel::ort
