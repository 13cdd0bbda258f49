// A JSON value held as it was written: object members keep their document
// order and repeated keys. The options of a text request are set aside in
// this form while the body is read, so that a key given twice can still be
// refused when the options are read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

struct BufferedMember;

class Buffered {
 public:
  enum class Type : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Array = std::vector<Buffered>;
  using Object = std::vector<BufferedMember>;

  Buffered() = default;
  explicit Buffered(bool b) : v_(b) {}
  explicit Buffered(uint64_t u) : v_(u) {}
  explicit Buffered(int64_t i) : v_(i) {}  // negative integers only
  explicit Buffered(double f) : v_(f) {}
  explicit Buffered(std::string s) : v_(std::move(s)) {}
  static Buffered array() { return Buffered(Array()); }
  static Buffered object() { return Buffered(Object()); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool boolean() const { return std::get<bool>(v_); }
  uint64_t u() const { return std::get<uint64_t>(v_); }
  int64_t i() const { return std::get<int64_t>(v_); }
  double f() const { return std::get<double>(v_); }
  const std::string& str() const { return std::get<std::string>(v_); }
  const Array& items() const { return std::get<Array>(v_); }
  Array& items() { return std::get<Array>(v_); }
  const Object& members() const { return std::get<Object>(v_); }
  Object& members() { return std::get<Object>(v_); }

 private:
  explicit Buffered(Array a) : v_(std::move(a)) {}
  explicit Buffered(Object o) : v_(std::move(o)) {}

  // Alternatives in the order of Type.
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

struct BufferedMember {
  std::string first;  // the key
  Buffered second;    // its value
};

}  // namespace ostrel
