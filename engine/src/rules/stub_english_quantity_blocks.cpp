// Placeholder definitions until these blocks are written; each finds nothing.
#include "rules/blocks.h"

namespace ostrel {

void detect_brands_and_domains(const TextView&, Candidates&) {}
void detect_english(const TextView&, Candidates&) {}
void detect_quantities(const TextView&, Candidates&) {}

}  // namespace ostrel
