// The vocabulary of findings: entity kinds and the one table of what each
// kind is (kinds.cpp), the source that found an entity, the replacement
// style and the span itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

enum class Kind : uint8_t {
  Person,
  Phone,
  Landline,
  IdNumber,
  BankCard,
  Email,
  Address,
  LicensePlate,
  Passport,
  Org,
  CreditCode,
  Ip,
  WeChat,
  QQ,
  CaseNo,
  OtherId,
  Url,
  Money,
  Date,
  Number,
  DocNo,
  TaxId,
  Invoice,
  Policy,
  MedicalNo,
  SocialCard,
  Vin,
  EngineNo,
  PropertyCert,
  Permit,
  Postcode,
  Age,
  Ethnicity,
  Health,
  Region,
  Brand,
  Domain,
  LawyerLicense,
  BizRegNo,
  Position,
  Project,
  Product,
  Account,
  Custom,
};

inline constexpr std::size_t kKindCount = 44;
// "No kind": what a failed label lookup returns and the kind of a plain segment.
inline constexpr uint8_t kNoKind = 255;

enum class Source : uint8_t { Rule, Dict, Ner, User, Unsure };
inline constexpr std::size_t kSourceCount = 5;

enum class Style : uint8_t { Placeholder, Partial, Stars };
inline constexpr std::size_t kStyleCount = 3;

// One finding: character positions (Unicode scalar values), end exclusive.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  Kind kind = Kind::Person;
  Source source = Source::Rule;

  friend bool operator==(const Span&, const Span&) = default;
};

// How the partial style shortens a kind's text.
enum class PartialMask : uint8_t {
  Short,     // up to 7 characters all stars, else the first and last two kept
  KeepEnds,  // the row's `keep_head` and `keep_tail` characters kept
  Stars,     // stars alone, one a character up to 6, at least 2
  Person,    // the family name kept: "张某"
  Org,       // the place and the form kept
  Email,     // the first character and the domain kept
  Address,   // the province and city kept
};

// The built-in schemes, one bit each, in their listed order.
enum SchemeBit : uint16_t {
  kSchemeGeneral = 1 << 0,
  kSchemeGov = 1 << 1,
  kSchemeLegal = 1 << 2,
  kSchemeJudgment = 1 << 3,
  kSchemeMedical = 1 << 4,
  kSchemeFinance = 1 << 5,
  kSchemeHr = 1 << 6,
  kSchemeEducation = 1 << 7,
  kSchemeEcommerce = 1 << 8,
};
inline constexpr std::size_t kSchemeCount = 9;

// The group the page lists and colours a kind by.
enum class KindGroup : uint8_t { Person, Place, Org, Money, Ids, Other };

// One row of the kinds table: everything that is said of a kind by kind.
struct KindRow {
  Kind kind;
  std::string_view name;   // variant name ("Person", "BankCard", ...)
  std::string_view label;  // Chinese label
  KindGroup group;
  // Rank when findings overlap (higher wins); a finding from one of the
  // `weaker_sources` (bits of Source) ranks `weaker_priority` instead.
  uint8_t priority;
  uint8_t weaker_priority;
  uint8_t weaker_sources;
  PartialMask partial;
  uint8_t keep_head;  // for PartialMask::KeepEnds
  uint8_t keep_tail;
  // Whether the value found once is found again wherever it repeats: not
  // for values that many unrelated places share (amounts, dates, words).
  bool repeatable;
  // Whether a link or a text outside the body (alternative text, comment)
  // is searched for it by the rules.
  bool link_kind;
  uint16_t schemes;  // SchemeBit of the built-in schemes holding it
};

// The kinds table, indexed by kind number.
extern const std::array<KindRow, kKindCount> kKindRows;
// Columns of the table, indexed by kind number.
extern const std::array<std::string_view, kKindCount> kKindLabels;
extern const std::array<std::string_view, kKindCount> kKindNames;
extern const std::array<std::string_view, kSourceCount> kSourceNames;
extern const std::array<std::string_view, kStyleCount> kStyleNames;

inline const KindRow& kind_row(Kind k) {
  return kKindRows[static_cast<uint8_t>(k)];
}
inline std::string_view kind_label(Kind k) {
  return kind_row(k).label;
}
inline std::string_view kind_name(Kind k) {
  return kind_row(k).name;
}
inline std::string_view source_name(Source s) {
  return kSourceNames[static_cast<uint8_t>(s)];
}
inline std::string_view style_name(Style s) {
  return kStyleNames[static_cast<uint8_t>(s)];
}

// Exact byte comparison against the labels in kind order; 255 when none.
uint8_t kind_from_label(std::string_view label);

// Lookups by variant name; none when the text names no value.
std::optional<Kind> kind_from_name(std::string_view name);

// Kind from its number; none for numbers outside 0..43.
inline std::optional<Kind> kind_from_number(unsigned n) {
  if (n >= kKindCount) return std::nullopt;
  return static_cast<Kind>(n);
}

// All 44 kinds in enum order.
std::vector<Kind> all_kinds();

}  // namespace ostrel
