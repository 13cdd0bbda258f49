// Finding what to mask in a loaded document: the one road the server's jobs
// and the tools share, so that a step added here reaches every caller.
#pragma once

#include <vector>

#include "core/error.h"
#include "core/kinds.h"
#include "detect/engine.h"
#include "detect/link_spans.h"
#include "document/document.h"

namespace ostrel {

struct Findings {
  std::vector<Span> spans;  // in the body text
  LinkSpans link_spans;     // in the texts outside the body (links, stray words)
};

// The body's spans (wrapped lines joined only in plain-text files), without
// those reaching into the tail of a number cell, with the number cells whose
// header, label or equal amount names them, and the spans of the texts
// outside the body, names found by the engine's model included. An error is
// the failing detection's.
Result<Findings> find_in_document(Engine& engine, const Document& doc);

// The one place spans leave the tail of a number cell (the digits of its
// fraction or exponent, never an identifier of their own): spans reaching
// into one are dropped. find_in_document does it for the spans it finds;
// spans a user marked by hand pass here before masking, which takes spans
// as given.
void drop_number_tail_spans(const Document& doc, std::vector<Span>& spans);

}  // namespace ostrel
