// A JSON value held as it was written: object members keep their document
// order and repeated keys. The options of a text request are set aside in
// this form while the body is read, so that a key given twice can still be
// refused when the options are read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct BufferedMember;

struct Buffered {
  enum class Type : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  uint64_t u = 0;
  int64_t i = 0;  // only for negative integers
  double f = 0;
  std::string str;
  std::vector<Buffered> items;
  std::vector<BufferedMember> members;

  bool is_null() const { return type == Type::Null; }
  bool is_array() const { return type == Type::Array; }
  bool is_object() const { return type == Type::Object; }
  bool is_string() const { return type == Type::String; }
};

struct BufferedMember {
  std::string first;  // the key
  Buffered second;    // its value
};

}  // namespace ostrel
