#include "update/minisign.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace update::minisign {

namespace {

using support::fail;

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Base64 with padding; blanks and line ends around or inside are ignored.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string decoded_text(std::string_view base64_text, std::string_view what, bool& ok) {
    auto bytes = from_base64(base64_text);
    ok = bytes.has_value();
    return ok ? std::string(bytes->begin(), bytes->end()) : fmt::format("{} is not Base64", what);
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    std::string out;
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it)
        out += fmt::format("{:02X}", *it);
    return out;
}

support::Result<PublicKey, std::string> parse_public_key(std::string_view base64_text) {
    if (base64_text.empty())
        return fail(std::string(
            "signature cannot be checked: this program was built without a public key for "
            "update signatures"));
    bool ok = false;
    std::string text = decoded_text(base64_text, "the signature public key", ok);
    if (!ok)
        return fail("invalid signature public key: " + text);
    // The key line is the first that is not a comment.
    for (std::string_view line : lines_of(text)) {
        if (line.empty() || line.starts_with(kUntrusted))
            continue;
        auto bytes = from_base64(line);
        if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
            return fail(std::string("invalid signature public key: not an Ed25519 minisign key"));
        PublicKey key;
        std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
        std::memcpy(key.key.data(), bytes->data() + 10, 32);
        return key;
    }
    return fail(std::string("invalid signature public key: no key line"));
}

support::Result<Signature, std::string> parse_signature(std::string_view base64_text) {
    bool ok = false;
    std::string text = decoded_text(base64_text, "the update's signature", ok);
    if (!ok)
        return fail("invalid signature: " + text);
    std::vector<std::string_view> lines = lines_of(text);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return fail(std::string("invalid signature: not the four lines of a minisign signature"));
    auto sig = from_base64(lines[1]);
    if (sig && sig->size() == 74 && (*sig)[0] == 'E' && (*sig)[1] == 'd')
        return fail(std::string(
            "invalid signature: the legacy form (Ed) is not taken; sign with minisign -S, which "
            "prehashes"));
    if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || (*sig)[1] != 'D')
        return fail(std::string("invalid signature: unknown signature algorithm or length"));
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64)
        return fail(std::string("invalid signature: the global signature is malformed"));
    Signature s;
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.signature.data(), sig->data() + 10, 64);
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

support::Result<void, std::string> check_key(const PublicKey& key, const Signature& signature) {
    if (signature.key_id != key.key_id)
        return fail(fmt::format(
            "signature verification failed: the update was signed with another key\nКлюч "
            "подписи {}, ключ программы {}",
            key_id_text(signature.key_id), key_id_text(key.key_id)));
    return {};
}

Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature) {
    sodium_ready();
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Verifier::update(const void* data, std::size_t size) {
    crypto_generichash_update(&state_, static_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

support::Result<void, std::string> Verifier::finish() {
    if (!sodium_ready())
        return fail(std::string("signature check unavailable: libsodium failed"));
    auto same_key = check_key(key_, signature_);
    if (!same_key)
        return same_key;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_, digest.data(), digest.size());
    if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                    key_.key.data()) != 0)
        return fail(std::string(
            "signature verification failed: the update package does not match its signature"));
    std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
    global.insert(global.end(), signature_.trusted_comment.begin(),
                  signature_.trusted_comment.end());
    if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(),
                                    global.size(), key_.key.data()) != 0)
        return fail(std::string(
            "signature verification failed: the trusted comment does not match its signature"));
    return {};
}

support::Result<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                               const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail(fmt::format("signature cannot be checked: the package cannot be read\n{} ({})",
                                file.string(), std::strerror(errno)));
    Verifier verifier(key, signature);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        verifier.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return fail("signature cannot be checked: reading the package failed\n" + file.string());
    return verifier.finish();
}

}  // namespace update::minisign
