// The start sets the rule pass indexes, named once here in a fixed order
// known when the program is compiled: each is one bit of the index's
// per-character table, so there can be no more than 32, and a set added
// past them fails the build rather than the start of the program. A set's
// maker lives beside the rules that read the set; start_set_table.cpp
// holds the table of makers in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/start_set_id.h"

namespace ostrel {

// What a maker gives: the set's characters (all in the Basic Multilingual
// Plane), the test that keeps a position of one in the set's list (none:
// every position), and whether the set is dense (see kDenseListLimit).
struct StartSetDef {
  std::u32string chars;
  StartFilter keep = nullptr;
  bool dense = false;
};

enum class StartSet : uint8_t {
  QuantityChars,
  CapitalOrDigitChars,
  EstateEnds,
  VillageChars,
  StreetOrRoadChars,
  BankStarts,
  AddressLabelStarts,
  BrandAnchorChars,
  ProvinceChars,
  IpPoints,
  NameLabelFirsts,
  RoleWordFirsts,
  ContactWordFirsts,
  TitleFirsts,
  NameMarks,
  PlaceNameStarts,
  RoadNumberMarks,
  DistrictEnds,
  CityEnds,
  YearBracketChars,
  ZiChars,
  OpenBracketChars,
  ProvinceDigitRuns,
  CaseOpenChars,
  SerialLabelStarts,
  CourierStarts,
  IdLabelFirsts,
  EthnicGroupFirsts,
  DiagnosisLabelStarts,
  DiagnosisVerbStarts,
  Count
};

inline constexpr std::size_t kStartSetCount = static_cast<std::size_t>(StartSet::Count);
static_assert(kStartSetCount <= 32, "a start set is one bit of a 32-bit word");

constexpr StartSetId start_set_id(StartSet set) {
  return StartSetId{static_cast<uint8_t>(set)};
}

inline constexpr StartSetId kQuantityChars = start_set_id(StartSet::QuantityChars);
inline constexpr StartSetId kCapitalOrDigitChars = start_set_id(StartSet::CapitalOrDigitChars);
inline constexpr StartSetId kEstateEnds = start_set_id(StartSet::EstateEnds);
inline constexpr StartSetId kVillageChars = start_set_id(StartSet::VillageChars);
inline constexpr StartSetId kStreetOrRoadChars = start_set_id(StartSet::StreetOrRoadChars);
inline constexpr StartSetId kBankStarts = start_set_id(StartSet::BankStarts);
inline constexpr StartSetId kAddressLabelStarts = start_set_id(StartSet::AddressLabelStarts);
inline constexpr StartSetId kBrandAnchorChars = start_set_id(StartSet::BrandAnchorChars);
inline constexpr StartSetId kProvinceChars = start_set_id(StartSet::ProvinceChars);
inline constexpr StartSetId kIpPoints = start_set_id(StartSet::IpPoints);
inline constexpr StartSetId kNameLabelFirsts = start_set_id(StartSet::NameLabelFirsts);
inline constexpr StartSetId kRoleWordFirsts = start_set_id(StartSet::RoleWordFirsts);
inline constexpr StartSetId kContactWordFirsts = start_set_id(StartSet::ContactWordFirsts);
inline constexpr StartSetId kTitleFirsts = start_set_id(StartSet::TitleFirsts);
inline constexpr StartSetId kNameMarks = start_set_id(StartSet::NameMarks);
inline constexpr StartSetId kPlaceNameStarts = start_set_id(StartSet::PlaceNameStarts);
inline constexpr StartSetId kRoadNumberMarks = start_set_id(StartSet::RoadNumberMarks);
inline constexpr StartSetId kDistrictEnds = start_set_id(StartSet::DistrictEnds);
inline constexpr StartSetId kCityEnds = start_set_id(StartSet::CityEnds);
inline constexpr StartSetId kYearBracketChars = start_set_id(StartSet::YearBracketChars);
inline constexpr StartSetId kZiChars = start_set_id(StartSet::ZiChars);
inline constexpr StartSetId kOpenBracketChars = start_set_id(StartSet::OpenBracketChars);
inline constexpr StartSetId kProvinceDigitRuns = start_set_id(StartSet::ProvinceDigitRuns);
inline constexpr StartSetId kCaseOpenChars = start_set_id(StartSet::CaseOpenChars);
inline constexpr StartSetId kSerialLabelStarts = start_set_id(StartSet::SerialLabelStarts);
inline constexpr StartSetId kCourierStarts = start_set_id(StartSet::CourierStarts);
inline constexpr StartSetId kIdLabelFirsts = start_set_id(StartSet::IdLabelFirsts);
inline constexpr StartSetId kEthnicGroupFirsts = start_set_id(StartSet::EthnicGroupFirsts);
inline constexpr StartSetId kDiagnosisLabelStarts = start_set_id(StartSet::DiagnosisLabelStarts);
inline constexpr StartSetId kDiagnosisVerbStarts = start_set_id(StartSet::DiagnosisVerbStarts);

}  // namespace ostrel
