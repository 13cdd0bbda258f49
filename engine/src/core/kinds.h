// The vocabulary of findings: entity kinds with their Chinese labels, the
// source that found an entity, the replacement style and the span itself.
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

// Chinese label of each kind, indexed by kind number.
extern const std::array<std::string_view, kKindCount> kKindLabels;
// Variant name of each kind ("Person", "BankCard", ...), indexed by kind number.
extern const std::array<std::string_view, kKindCount> kKindNames;
extern const std::array<std::string_view, kSourceCount> kSourceNames;
extern const std::array<std::string_view, kStyleCount> kStyleNames;

inline std::string_view kind_label(Kind k) {
  return kKindLabels[static_cast<uint8_t>(k)];
}
inline std::string_view kind_name(Kind k) {
  return kKindNames[static_cast<uint8_t>(k)];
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
std::optional<Source> source_from_name(std::string_view name);
std::optional<Style> style_from_name(std::string_view name);

// Kind from its number; none for numbers outside 0..43.
inline std::optional<Kind> kind_from_number(unsigned n) {
  if (n >= kKindCount) return std::nullopt;
  return static_cast<Kind>(n);
}

// All 44 kinds in enum order.
std::vector<Kind> all_kinds();

}  // namespace ostrel
