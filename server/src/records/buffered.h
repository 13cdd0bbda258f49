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

  // Bodies below, once BufferedMember is complete.
  Buffered();
  explicit Buffered(bool b);
  explicit Buffered(uint64_t u);
  explicit Buffered(int64_t i);  // negative integers only
  explicit Buffered(double f);
  explicit Buffered(std::string s);
  static Buffered array();
  static Buffered object();

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool boolean() const { return std::get<bool>(v_); }
  uint64_t u() const { return std::get<uint64_t>(v_); }
  int64_t i() const { return std::get<int64_t>(v_); }
  double f() const { return std::get<double>(v_); }
  const std::string& str() const { return std::get<std::string>(v_); }
  const Array& items() const;
  Array& items();
  const Object& members() const;
  Object& members();

 private:
  // Alternatives in the order of Type.
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
};

struct BufferedMember {
  std::string first;  // the key
  Buffered second;    // its value
};

inline Buffered::Buffered() = default;
inline Buffered::Buffered(bool b) : v_(b) {}
inline Buffered::Buffered(uint64_t u) : v_(u) {}
inline Buffered::Buffered(int64_t i) : v_(i) {}
inline Buffered::Buffered(double f) : v_(f) {}
inline Buffered::Buffered(std::string s) : v_(std::move(s)) {}
inline Buffered Buffered::array() {
  Buffered b;
  b.v_.emplace<Array>();
  return b;
}
inline Buffered Buffered::object() {
  Buffered b;
  b.v_.emplace<Object>();
  return b;
}
inline const Buffered::Array& Buffered::items() const {
  return std::get<Array>(v_);
}
inline Buffered::Array& Buffered::items() {
  return std::get<Array>(v_);
}
inline const Buffered::Object& Buffered::members() const {
  return std::get<Object>(v_);
}
inline Buffered::Object& Buffered::members() {
  return std::get<Object>(v_);
}

}  // namespace ostrel
