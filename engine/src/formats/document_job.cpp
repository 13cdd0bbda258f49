#include "formats/document_job.h"

#include <utility>

#include "formats/find.h"

namespace ostrel {

Result<FoundDocument> find_in_file(Result<FirstRead> first, const LoadProgress& progress,
                                   const EngineLender& lend, const std::function<void()>& read) {
  auto done_reading = [&] {
    if (read) read();
  };
  // A file read whole in the first step lets go of what it was read from
  // before it waits for an engine.
  if (!first || std::holds_alternative<Document>(*first)) done_reading();
  if (!first) return std::move(first).error();
  return lend([&](Engine& engine) -> Result<FoundDocument> {
    const bool read_before = std::holds_alternative<Document>(*first);
    auto doc = finish_reading(std::move(*first), engine.ocr_engine.get(), progress);
    if (!read_before) done_reading();
    if (!doc) return std::move(doc).error();
    auto found = find_in_document(engine, *doc);
    if (!found) return error_from_message(found.error().plain());
    return FoundDocument{std::move(doc).value(), std::move(found->spans),
                         std::move(found->link_spans)};
  });
}

}  // namespace ostrel
