#pragma once
// Verification of minisign signatures with libsodium's Ed25519. A public key
// and a signature each arrive as Base64 of their minisign text: the key's two
// lines (an untrusted comment, then the algorithm, key id and key in Base64),
// the signature's four (an untrusted comment, the signature line, the trusted
// comment, the global signature over signature and trusted comment). Both the
// prehashed algorithm "ED" (BLAKE2b-512 of the file is signed) and the legacy
// "Ed" (the file itself is signed) are accepted. Every failure text holds the
// word "signature".

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace shell::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED"; "Ed" when false
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

support::Result<PublicKey, std::string> parse_public_key(std::string_view base64_text);
support::Result<Signature, std::string> parse_signature(std::string_view base64_text);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks that `key` made `signature` for the file's content and for the
// trusted comment.
support::Result<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                               const std::filesystem::path& file);

}  // namespace shell::minisign
