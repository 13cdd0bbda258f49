// Checking minisign signatures with libsodium: a public-key text (an
// untrusted comment and Base64 of "Ed", an 8-byte key id and a 32-byte
// Ed25519 key) against a signature text (an untrusted comment, Base64 of
// the algorithm, key id and 64-byte signature, a trusted comment and the
// global signature over the signature and that comment). "ED" signs the
// BLAKE2b-512 hash of the file, "Ed" the file itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

// True only when the key ids match and both signatures hold.
bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                     std::string_view file);

// The texts parsed and checked in one step.
bool minisign_verify_texts(std::string_view public_key_text, std::string_view signature_text,
                           std::string_view file);

}  // namespace ostrel
