// Readable spans in test failure messages.
#pragma once

#include <ostream>

#include "core/kinds.h"

namespace ostrel {

inline void PrintTo(const Span& s, std::ostream* os) {
  *os << "[" << s.start << "," << s.end << ") " << kind_name(s.kind) << "/"
      << source_name(s.source);
}

}  // namespace ostrel
