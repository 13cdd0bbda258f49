#include "formats/legacy_branch.h"

namespace ostrel {

// The 97-2003 readers are not built yet: such files are refused as an
// unsupported type until they are.
Result<Document> load_legacy_office(FileKind, std::string_view lowercase_ext, std::string,
                                    const LoadLimits&) {
  return unsupported_type_error(lowercase_ext);
}

}  // namespace ostrel
