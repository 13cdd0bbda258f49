// Decoders for the 8-bit and 16-bit text of Office 97-2003 files: WHATWG
// windows-1252 with its byte-order-mark sniff, lossy UTF-8 and lossy UTF-16.
// Every decoder accepts any bytes and never fails; what cannot be decoded
// becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The little-endian 16-bit units of `bytes`; an odd last byte is ignored.
std::vector<uint16_t> collect_u16_units_le(std::string_view bytes);

// Surrogate pairs joined; every unpaired surrogate becomes U+FFFD (the unit
// after an unpaired high surrogate is decoded on its own).
std::string decode_utf16_lossy(const std::vector<uint16_t>& units);
void append_utf16_lossy(std::string& out, const std::vector<uint16_t>& units);

// UTF-8 with one U+FFFD for each maximal invalid subsequence (the WHATWG
// and Unicode "maximal subpart" practice).
std::string decode_utf8_lossy(std::string_view bytes);

// UTF-16 in either byte order; an odd last byte gives one U+FFFD.
std::string decode_utf16le_bytes(std::string_view bytes);
std::string decode_utf16be_bytes(std::string_view bytes);

// The WHATWG decode algorithm with windows-1252 as the fallback: a leading
// byte-order mark (EF BB BF, FF FE, FE FF) selects UTF-8, UTF-16LE or
// UTF-16BE and is dropped; otherwise each byte is one windows-1252
// character (0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the C1 controls of the
// same value, as WHATWG says).
std::string decode_windows_1252(std::string_view bytes);
void append_windows_1252(std::string& out, std::string_view bytes);

// The character of one windows-1252 byte.
char32_t windows_1252_char(unsigned char byte);

}  // namespace ostrel
