// Placeholder definitions until the organisation finder is written.
#include "orgs/aliases.h"
#include "orgs/orgs.h"

namespace ostrel {

std::vector<Span> detect_organisations(const TextView&, bool) { return {}; }
std::vector<Span> find_alias_mentions(const TextView&, const std::vector<Span>&) { return {}; }
std::optional<std::string> derive_org_aliases(std::string_view) { return std::nullopt; }

}  // namespace ostrel
