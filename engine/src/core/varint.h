// Variable-length integers as protocol buffers write them: seven bits a
// byte, the lowest first, the high bit set on every byte but the last.
#pragma once

#include <cstdint>

namespace ostrel {

// Appends `v` to `out`, a container of bytes (std::string or
// std::vector<uint8_t>).
template <typename Bytes>
void put_varint(Bytes& out, uint64_t v) {
  using Byte = typename Bytes::value_type;
  while (v >= 0x80) {
    out.push_back(static_cast<Byte>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<Byte>(v));
}

}  // namespace ostrel
