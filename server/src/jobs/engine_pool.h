// The jobs run on the engine pool (pool/engine_lease.h): a job takes one
// engine for its whole run, configures it completely for its own settings
// and dictionary, and gives it back.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/job_control.h"
#include "core/kinds.h"
#include "detect/engine.h"
#include "document/document.h"
#include "document/document_pages.h"
#include "formats/document_job.h"
#include "formats/masking.h"
#include "formats/pdf_image_branch.h"
#include "mask/mapping.h"
#include "pool/engine_lease.h"
#include "records/settings.h"

namespace ostrel {

// What a job configures its engine from: the settings' disabled and known
// kinds, whitelist and custom rules (names dropped), and the dictionary.
EngineConfig engine_config_from(const Settings& settings, std::string_view dict);

// Rewrites the engine's per-request state; never fails.
void configure_engine(Engine& engine, const Settings& settings, std::string_view dict);

// Why a job that waited for an engine got none: the job's own interruption
// (its client went, its time ran out), else "没有可用的识别引擎".
Error no_engine_error();

// Checkout, configuration, `body`, release. An exception from `body` marks
// the slot failed and goes on to the caller's task edge. A job whose client
// goes, or whose time runs out, while it waits for an engine ends with that
// error.
template <typename Body>
auto with_engine(EnginePool& pool, EngineUse use, const Settings& settings, std::string_view dict,
                 Body&& body) -> decltype(body(std::declval<Engine&>())) {
  using Out = decltype(body(std::declval<Engine&>()));
  constexpr bool kCanFail = std::is_constructible_v<Out, Error>;
  std::optional<EnginePool::Lease> leased = [&]() -> std::optional<EnginePool::Lease> {
    if constexpr (kCanFail) {
      return pool.checkout_unless(use, [] { return job_interrupted().has_value(); });
    } else {
      return pool.checkout(use);
    }
  }();
  if constexpr (kCanFail) {
    if (!leased) return no_engine_error();
  }
  EnginePool::Lease lease = std::move(*leased);
  try {
    configure_engine(lease.engine(), settings, dict);
    return body(lease.engine());
  } catch (...) {
    lease.mark_failed();
    throw;
  }
}

template <typename Body>
auto with_engine(EnginePool& pool, const Settings& settings, std::string_view dict, Body&& body)
    -> decltype(body(std::declval<Engine&>())) {
  return with_engine(pool, EngineUse::Text, settings, dict, std::forward<Body>(body));
}

// The text jobs: the final spans of `text`, or the engine's error. Layout
// repair (wrapped lines joined) runs unless `repair_layout` is off, as for
// an open document's own text, whose lines are the document's. A short
// text is detected on an engine shared with other detections of the same
// configuration (EnginePool::checkout_to_read); a long one on an engine of
// its own.
Result<std::vector<Span>> detect_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view text,
                                             bool repair_layout = true);

// ---- File jobs --------------------------------------------------------------
// Every file, whichever road it comes by, is one document job
// (formats/document_job.h): read as far as it goes without an engine, then
// finished and searched on a file engine of the pool, which goes back
// before the copy is masked or blacked out. The reader gets the engine's
// own OCR engine; detection joins wrapped lines only in plain-text files.
// Loading, masking and export errors keep their causes; a detection error
// is its outermost message alone.

// The mapping a batch's files add to and the lock that guards it: a
// session's, so that numbering goes on across the batch.
struct SharedMapping {
  std::mutex& mutex;
  Mapping& mapping;
};

using LoadedFile = FoundDocument;

// The one document job on the pool: `name` gives the kind as an upload's
// does (upload_extension), the pages recognised are reported to
// `progress`, and `loaded` runs once the document is read, before
// detection (also when reading failed). The bytes are moved into the
// document: the caller passes them over rather than a copy when it no
// longer needs them.
Result<LoadedFile> run_document_job(EnginePool& pool, const Settings& settings,
                                    std::string_view dict, std::string_view name, std::string bytes,
                                    const LoadProgress& progress = {},
                                    const std::function<void()>& loaded = {});

// The name a masked copy of the file is handed out under.
std::string masked_copy_name(std::string_view source_name, const Document& doc);

struct BatchItemOutput {
  std::string name;   // the masked copy's file name
  std::string bytes;  // the masked copy
  std::vector<Span> spans;
  // Set while the copy is still to be written (write_batch_file): then
  // `bytes` is empty.
  std::optional<MaskDraft> draft{};
};

// The black-out export of a loaded document and its spans; tests put a
// stand-in here.
using BlackoutExport =
    std::function<Result<BlackoutFile>(const Document&, const std::vector<Span>&)>;

// A file read and detected on an engine, its pages reported to `progress`
// (the browser's open, a batch file): needs no session, so the files of
// one batch may be loaded side by side, and the browser gets a document's
// spans with it, never sending its text back to be detected.
Result<LoadedFile> load_document_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view name,
                                             std::string_view bytes, const LoadProgress& progress);

// One file of a batch, masked with the session's mapping, so numbering goes
// on across the batch: the two steps below one after the other.
Result<BatchItemOutput> batch_item_with_engine(EnginePool& pool, const Settings& settings,
                                               std::string_view dict, SharedMapping session,
                                               std::string_view name, std::string_view bytes,
                                               const LoadProgress& progress);
// The masked copy of a loaded batch file: takes the session's state lock
// (no caller may hold it) and adds to its mapping, so a batch masks its
// files one at a time and in order. The two steps below one after the
// other.
Result<BatchItemOutput> mask_batch_file(SharedMapping session, std::string_view name,
                                        LoadedFile&& file);
// The part of it that adds to the mapping: the copy comes back as a draft.
Result<BatchItemOutput> draft_batch_file(SharedMapping session, std::string_view name,
                                         LoadedFile&& file);
// The rest: zips and checks a drafted copy, without the session, so the
// next file of the batch may be drafted meanwhile. An output without a
// draft comes back as it is.
Result<BatchItemOutput> write_batch_file(BatchItemOutput&& item);

// The REST and MCP file jobs, which report no progress (run_document_job).
Result<LoadedFile> load_and_detect_with_engine(EnginePool& pool, const Settings& settings,
                                               std::string_view dict, std::string_view name,
                                               std::string bytes,
                                               const std::function<void()>& loaded = {});

// The blacked-out copy of a found file under the name it is handed out
// as; a document without pages is refused (blackout_refusal). The pages
// are painted with the engine back in the pool: they need the spans, not
// the engine, and other users' files need the engine.
struct BlackedOutCopy {
  std::string name;
  std::string bytes;
};
Result<BlackedOutCopy> black_out_copy(std::string_view source_name, const Document& doc,
                                      const std::vector<Span>& spans,
                                      const BlackoutExport& blackout = export_blackout_spans);

// {"count", "data", "filename"} of the blacked-out copy.
Result<std::string> redact_file_with_engine(EnginePool& pool, const Settings& settings,
                                            std::string_view dict, std::string_view name,
                                            std::string bytes,
                                            const BlackoutExport& blackout = export_blackout_spans);

}  // namespace ostrel
