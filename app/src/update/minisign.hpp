#pragma once
// Verification of minisign signatures with libsodium's Ed25519. A public key
// and a signature each arrive as Base64 of their minisign text: the key's two
// lines (an untrusted comment, then the algorithm, key id and key in Base64),
// the signature's four (an untrusted comment, the signature line, the trusted
// comment, the global signature over signature and trusted comment). Only the
// prehashed algorithm "ED" (BLAKE2b-512 of the file is signed, what `minisign
// -S` makes) is taken: it is checked in one pass over the file as it arrives,
// while the legacy "Ed" would need the whole file in memory. Every failure
// text holds the word "signature" on its first line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <sodium.h>

#include "support/result.hpp"

namespace update::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

support::Result<PublicKey, std::string> parse_public_key(std::string_view base64_text);
support::Result<Signature, std::string> parse_signature(std::string_view base64_text);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Refuses a signature made by another key, before anything is downloaded.
support::Result<void, std::string> check_key(const PublicKey& key, const Signature& signature);

// Checks a signature over content that arrives piece by piece.
class Verifier {
  public:
    Verifier(const PublicKey& key, const Signature& signature);
    void update(const void* data, std::size_t size);
    // Checks that `key` made the signature for the content seen and for the
    // trusted comment.
    support::Result<void, std::string> finish();

  private:
    PublicKey key_;
    Signature signature_;
    crypto_generichash_state state_;
};

// The same for a whole file.
support::Result<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                               const std::filesystem::path& file);

}  // namespace update::minisign
