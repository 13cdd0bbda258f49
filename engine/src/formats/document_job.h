// One file's road from its bytes to what is found in it, which every road
// that masks or blacks out a file takes: the server's requests, the page's
// open and batches, and the tools. The file is read as far as it goes
// without a detection engine (start_reading), then finished and searched on
// an engine the caller lends: the server's pool lends one for the engine's
// step alone, so a PDF whose text PDFium takes up to the page bound to read
// holds none meanwhile; a tool lends its own.
#pragma once

#include <functional>
#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"
#include "detect/link_spans.h"
#include "document/document.h"
#include "formats/load.h"

namespace ostrel {

struct FoundDocument {
  Document doc;
  std::vector<Span> spans;
  // Those of the document's link texts, found with `spans`: every masking
  // of the file takes these.
  LinkSpans link_spans;
};

using EngineStep = std::function<Result<void>(Engine&)>;
// Runs the step on an engine configured for the job, or says why no engine
// came (the job's client went, its time ran out).
using EngineLender = std::function<Result<void>(const EngineStep&)>;

// The file read and searched. A scan's pages are rendered with no engine
// lent, and an engine lent for each block's recognition
// (recognise_scan_lending), then one for the rest. `read` runs once the
// document is read, before detection, also when reading failed; the
// progress hears of the pages recognised. Reading errors keep their
// causes; a detection error is its outermost message alone.
Result<FoundDocument> find_in_file(Result<FirstRead> first, const LoadProgress& progress,
                                   const EngineLender& lend,
                                   const std::function<void()>& read = {});

}  // namespace ostrel
