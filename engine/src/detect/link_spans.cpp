#include "detect/link_spans.h"

#include "rules/rule_pass.h"
#include "text/text_view.h"

namespace ostrel {

namespace {

// Besides what a link can carry on its own, a name the rules find by its
// label ("联系人：…"): alternative texts, prompts and comments that lie
// outside the body hold such names, and no placeholder of the body
// reaches them when the body does not name the same person.
bool is_link_kind(Kind kind) {
  switch (kind) {
    case Kind::Person:
    case Kind::Phone:
    case Kind::Landline:
    case Kind::IdNumber:
    case Kind::BankCard:
    case Kind::Email:
    case Kind::Passport:
      return true;
    default:
      return false;
  }
}

}  // namespace

LinkSpans detect_link_spans(const std::vector<std::string>& texts) {
  LinkSpans found;
  for (const std::string& text : texts) {
    std::vector<Span> spans = detect_by_rules(build_text_view(text));
    std::erase_if(spans, [](const Span& s) { return !is_link_kind(s.kind); });
    if (!spans.empty()) found.emplace(text, std::move(spans));
  }
  return found;
}

}  // namespace ostrel
