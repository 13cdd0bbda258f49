#include "jobs/engine_pool.h"

#include "detect/detect.h"
#include "document/document_pages.h"
#include "files/output_files.h"
#include "files/upload_loader.h"
#include "formats/find.h"
#include "formats/masking.h"
#include "jobs/blackout_refusal.h"

namespace ostrel {

EngineConfig engine_config_from(const Settings& settings, std::string_view dict) {
  EngineConfig config;
  config.disabled_kinds = settings.disabled_kinds;
  config.known_kinds = settings.known_kinds;
  config.whitelist_text = settings.whitelist;
  config.custom_rules.reserve(settings.custom_rules.size());
  for (const auto& rule : settings.custom_rules)
    config.custom_rules.emplace_back(rule.pattern, rule.kind);
  config.dictionary_text = std::string(dict);
  return config;
}

void configure_engine(Engine& engine, const Settings& settings, std::string_view dict) {
  apply_engine_config(engine, engine_config_from(settings, dict));
}

Error no_engine_error() {
  if (auto why = job_interrupted()) return std::move(*why);
  return error_from_message("没有可用的识别引擎");
}

Result<std::vector<Span>> detect_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view text,
                                             bool repair_layout) {
  const EngineUse use = engine_use_for_text(text);
  if (use == EngineUse::File) {
    return with_engine(pool, use, settings, dict,
                       [&](Engine& e) { return detect(e, text, repair_layout); });
  }
  const EngineConfig config = engine_config_from(settings, dict);
  std::optional<EnginePool::Lease> leased =
      pool.checkout_to_read(config, [] { return job_interrupted().has_value(); });
  if (!leased) return no_engine_error();
  EnginePool::Lease lease = std::move(*leased);
  // An engine of its own is configured, then opened to the detections of
  // the same configuration: this one only reads it from then on.
  try {
    if (!lease.shared()) {
      apply_engine_config(lease.engine(), config);
      pool.share(lease);
    }
    return detect(lease.engine(), text, repair_layout);
  } catch (...) {
    lease.mark_failed();
    throw;
  }
}

// ---- File jobs --------------------------------------------------------------

namespace {

// The REST and MCP jobs report no progress.
void no_progress(std::size_t, std::size_t) {}

Error outermost(const Error& error) {
  return error_from_message(error.plain());
}

// `loaded` runs once the file's bytes are read, before detection.
Result<LoadedFile> load_and_detect_on(Engine& engine, std::string_view name, std::string bytes,
                                      const LoadProgress& progress,
                                      const std::function<void()>& loaded = {}) {
  auto doc = load_uploaded_document(name, std::move(bytes), engine.ocr_engine.get(), progress);
  if (loaded) loaded();
  if (!doc) return std::move(doc).error();
  auto found = find_in_document(engine, *doc);
  if (!found) return outermost(found.error());
  return LoadedFile{std::move(doc).value(), std::move(found->spans), std::move(found->link_spans)};
}

}  // namespace

Result<LoadedFile> load_document_with_engine(EnginePool& pool, const Settings& settings,
                                             std::string_view dict, std::string_view name,
                                             std::string_view bytes, const LoadProgress& progress) {
  return with_engine(pool, EngineUse::File, settings, dict, [&](Engine& e) {
    return load_and_detect_on(e, name, std::string(bytes), progress);
  });
}

Result<BatchItemOutput> batch_item_with_engine(EnginePool& pool, const Settings& settings,
                                               std::string_view dict, SharedMapping session,
                                               std::string_view name, std::string_view bytes,
                                               const LoadProgress& progress) {
  auto loaded = load_document_with_engine(pool, settings, dict, name, bytes, progress);
  if (!loaded) return std::move(loaded).error();
  return mask_batch_file(session, name, std::move(*loaded));
}

Result<BatchItemOutput> mask_batch_file(SharedMapping session, std::string_view name,
                                        LoadedFile&& file) {
  auto drafted = draft_batch_file(session, name, std::move(file));
  if (!drafted) return drafted;
  return write_batch_file(std::move(*drafted));
}

Result<BatchItemOutput> draft_batch_file(SharedMapping session, std::string_view name,
                                         LoadedFile&& file) {
  MaskDraft draft = [&] {
    std::lock_guard lock(session.mutex);
    return draft_masking(file.doc, file.spans, file.link_spans, session.mapping);
  }();
  const std::string ext = output_extension(name, file.doc);
  return BatchItemOutput{
      output_file_name(name, kTagMasked, ext), {}, std::move(file.spans), std::move(draft)};
}

Result<BatchItemOutput> write_batch_file(BatchItemOutput&& item) {
  if (!item.draft) return std::move(item);
  auto masked = finish_masking(std::move(*item.draft));
  item.draft.reset();
  if (!masked) return std::move(masked).error();
  item.bytes = std::move(masked->bytes);
  return std::move(item);
}

Result<LoadedFile> load_and_detect_with_engine(EnginePool& pool, const Settings& settings,
                                               std::string_view dict, std::string_view name,
                                               std::string bytes,
                                               const std::function<void()>& loaded) {
  return with_engine(pool, EngineUse::File, settings, dict, [&](Engine& e) {
    return load_and_detect_on(e, name, std::move(bytes), no_progress, loaded);
  });
}

Result<std::string> redact_file_with_engine(EnginePool& pool, const Settings& settings,
                                            std::string_view dict, std::string_view name,
                                            std::string bytes, const BlackoutExport& blackout) {
  // Only PDF files, scans and images have pages to black out: any other
  // kind is refused by its name, before it is read or searched.
  if (auto kind = file_kind(name); kind && file_format(*kind).reader != FormatReader::PdfOrImage) {
    return blackout_unsupported_error();
  }
  auto loaded = with_engine(pool, EngineUse::File, settings, dict, [&](Engine& e) {
    return load_and_detect_on(e, name, std::move(bytes), no_progress);
  });
  if (!loaded) return std::move(loaded).error();
  if (!has_pages(loaded->doc)) return blackout_refusal(loaded->doc);
  // The pages are painted with the engine back in the pool: they need the
  // spans, not the engine, and other users' files need the engine.
  auto file = blackout(loaded->doc, loaded->spans);
  if (!file) return std::move(file).error();
  return blackout_reply_json(loaded->spans.size(), file->bytes,
                             output_file_name(name, kTagBlackedOut, file->ext));
}

}  // namespace ostrel
