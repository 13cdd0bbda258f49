/*
 * Gathers the maker of each start set from the rule headers into one array, checks when compiling
 * that there is one maker per set and that each stands at its set's place, and builds the table
 * once, on the first call of start_set_table. build_start_set_table reads the makers in the order
 * of StartSet, so a maker out of place would give its characters to another set's name.
 */
#include "rules/start_set_table.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "rules/addresses.h"
#include "rules/brands_domains.h"
#include "rules/contacts.h"
#include "rules/identifiers_labelled.h"
#include "rules/person_names.h"
#include "rules/places.h"
#include "rules/reference_numbers.h"
#include "rules/start_index.h"
#include "rules/start_sets.h"

namespace ostrel {

namespace {

// The makers by set, in the order of StartSet.
struct SetMaker {
  StartSet set;
  StartSetMaker make;
};
// A new set needs an entry in StartSet and a line here at the same place; adding only one of them
// fails one of the asserts below.
constexpr SetMaker kMakers[] = {
    {StartSet::QuantityChars, quantity_chars_set},
    {StartSet::CapitalOrDigitChars, capital_or_digit_chars_set},
    {StartSet::EstateEnds, estate_ends_set},
    {StartSet::VillageChars, village_chars_set},
    {StartSet::StreetOrRoadChars, street_or_road_chars_set},
    {StartSet::BankStarts, bank_starts_set},
    {StartSet::AddressLabelStarts, address_label_starts_set},
    {StartSet::BrandAnchorChars, brand_anchor_chars_set},
    {StartSet::ProvinceChars, province_chars_set},
    {StartSet::IpPoints, ip_points_set},
    {StartSet::NameLabelFirsts, name_label_firsts_set},
    {StartSet::RoleWordFirsts, role_word_firsts_set},
    {StartSet::ContactWordFirsts, contact_word_firsts_set},
    {StartSet::TitleFirsts, title_firsts_set},
    {StartSet::NameMarks, name_marks_set},
    {StartSet::PlaceNameStarts, place_name_starts_set},
    {StartSet::RoadNumberMarks, road_number_marks_set},
    {StartSet::DistrictEnds, district_ends_set},
    {StartSet::CityEnds, city_ends_set},
    {StartSet::YearBracketChars, year_bracket_chars_set},
    {StartSet::ZiChars, zi_chars_set},
    {StartSet::OpenBracketChars, open_bracket_chars_set},
    {StartSet::ProvinceDigitRuns, province_digit_runs_set},
    {StartSet::CaseOpenChars, case_open_chars_set},
    {StartSet::SerialLabelStarts, serial_label_starts_set},
    {StartSet::CourierStarts, courier_starts_set},
    {StartSet::IdLabelFirsts, id_label_firsts_set},
    {StartSet::EthnicGroupFirsts, ethnic_group_firsts_set},
    {StartSet::DiagnosisLabelStarts, diagnosis_label_starts_set},
    {StartSet::DiagnosisVerbStarts, diagnosis_verb_starts_set},
};
static_assert(std::size(kMakers) == kStartSetCount, "every start set has one maker");
// Entry k must name set k for every k: swapping the first two lines puts CapitalOrDigitChars (1)
// at entry 0, and the assert fails.
constexpr bool makers_in_order() {
  for (std::size_t k = 0; k < std::size(kMakers); ++k)
    if (static_cast<std::size_t>(kMakers[k].set) != k) return false;
  return true;
}
static_assert(makers_in_order(), "the makers stand in the order of StartSet");

}  // namespace

// Every call returns the same table; the local static is initialised once, even when first calls
// come at the same time, and only that first call runs the makers.
const StartSetTable& start_set_table() {
  // Built on the first index, since the makers may read word lists that are
  // themselves built on first use.
  static const StartSetTable table = [] {
    // The sets themselves are dropped here: by the asserts above, position k already holds the
    // maker of set k.
    std::array<StartSetMaker, kStartSetCount> makers{};
    for (std::size_t k = 0; k < kStartSetCount; ++k) makers[k] = kMakers[k].make;
    return build_start_set_table(makers);
  }();
  return table;
}

}  // namespace ostrel
