#include "personal/error_queue.h"

#include <atomic>
#include <fstream>

#include "core/fault.h"
#include "personal/data_folder.h"
#include "report/fingerprint.h"
#include "report/scrub.h"
#include "text/unicode.h"

namespace ostrel {

namespace {

std::atomic<ErrorQueue*> g_queue{nullptr};

// Set while this thread holds a queue's lock: a fault raised there must not
// try to record itself (it would wait for the lock it holds).
thread_local bool t_holding_queue = false;

struct HoldingQueue {
  HoldingQueue() { t_holding_queue = true; }
  ~HoldingQueue() { t_holding_queue = false; }
};

// A queue file is small; anything much larger is not ours.
constexpr std::streamsize kMaxQueueFileBytes = 4 << 20;

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(decode_utf8(text, i))) return false;
  }
  return true;
}

// Owner-only, synced and renamed over the old file, folders made as
// needed; failures are silent.
void write_queue_atomically(const std::filesystem::path& path, const std::string& text) {
  (void)write_private_file(path, text);
}

// Set while this thread masks a report: a fault raised by the masking is
// printed, not recorded (it would mask again, and may wait for the engine
// this thread holds).
thread_local bool t_masking = false;

void crash_hook(const FaultHandler& previous, const FaultPlace& where, std::string_view message) {
  ErrorQueue* queue = g_queue.load();
  if (queue && !t_holding_queue && !t_masking) {
    record_error(*queue, "crash", fault_line(where, message));
  }
  if (previous) previous(where, message);
}

}  // namespace

ErrorQueue* error_queue() {
  return g_queue.load();
}

ErrorQueue& set_error_queue(const std::filesystem::path& path, ReportMasker mask) {
  static std::once_flag once;
  // Lives with the process.
  std::call_once(once, [&] { g_queue.store(new ErrorQueue(path, std::move(mask))); });
  return *g_queue.load();
}

std::map<std::string, QueuedError> read_error_queue(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(kMaxQueueFileBytes) + 1, '\0');
  in.read(text.data(), kMaxQueueFileBytes + 1);
  if (in.gcount() > kMaxQueueFileBytes) return {};
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto queue = read_queue_file(text);
  if (!queue.ok()) return {};
  return std::move(queue).value();
}

void record_error(ErrorQueue& queue, std::string_view kind, std::string_view message) {
  try {
    if (t_masking || !queue.mask) return;
    // Masked before it is scrubbed: the engine finds a name by the numbers
    // and words around it, which scrubbing would take away.
    const std::string valid =
        is_valid_utf8(message) ? std::string(message) : sanitize_utf8(message);
    const std::string_view to_mask = truncate_chars(valid, kMaxMaskedReportChars);
    if (is_blank(to_mask)) return;
    std::optional<std::string> masked;
    {
      t_masking = true;
      struct Done {
        ~Done() { t_masking = false; }
      } done;
      masked = queue.mask(to_mask);
    }
    if (!masked) return;
    const std::string scrubbed = sanitize_error_text(*masked);
    const std::string text(truncate_chars(scrubbed, kMaxQueuedMessageChars));
    if (is_blank(text)) return;
    std::lock_guard lock(queue.lock);
    HoldingQueue holding;
    auto entries = read_error_queue(queue.path);
    const std::string fingerprint = compute_fingerprint(kind, text);
    if (auto it = entries.find(fingerprint); it != entries.end()) {
      if (it->second.count < INT64_MAX) ++it->second.count;
    } else if (entries.size() < kMaxQueuedErrors) {
      entries.emplace(fingerprint, QueuedError{fingerprint, std::string(kind), text, 1});
    }
    write_queue_atomically(queue.path, write_queue_file(entries));
  } catch (...) {
    // The caller learns nothing of a failed record.
  }
}

std::vector<QueuedError> list_queued_errors(ErrorQueue& queue) {
  std::lock_guard lock(queue.lock);
  HoldingQueue holding;
  std::vector<QueuedError> out;
  for (auto& [fingerprint, entry] : read_error_queue(queue.path)) out.push_back(std::move(entry));
  return out;
}

void clear_error_queue(ErrorQueue& queue) {
  std::lock_guard lock(queue.lock);
  HoldingQueue holding;
  std::error_code ec;
  std::filesystem::remove(queue.path, ec);
}

void remove_sent_errors(ErrorQueue& queue, const std::vector<QueuedError>& sent) {
  try {
    std::lock_guard lock(queue.lock);
    HoldingQueue holding;
    auto entries = read_error_queue(queue.path);
    for (const QueuedError& s : sent) {
      auto it = entries.find(s.fingerprint);
      if (it == entries.end()) continue;
      if (it->second.count <= s.count) {
        entries.erase(it);
      } else {
        it->second.count -= s.count;
      }
    }
    std::error_code ec;
    if (entries.empty()) {
      std::filesystem::remove(queue.path, ec);
    } else {
      write_queue_atomically(queue.path, write_queue_file(entries));
    }
  } catch (...) {
  }
}

void hold_error_queue(ErrorQueue& queue, const std::function<void()>& work) {
  std::lock_guard lock(queue.lock);
  HoldingQueue holding;
  work();
}

void install_crash_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto previous = std::make_shared<FaultHandler>();
    *previous = set_fault_handler([previous](const FaultPlace& where, std::string_view message) {
      crash_hook(*previous, where, message);
    });
    install_terminate_fault_report();
  });
}

}  // namespace ostrel
