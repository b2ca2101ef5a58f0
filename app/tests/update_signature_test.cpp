// Minisign signatures made by the real minisign tool: the prehashed form
// verifies, the legacy form and every tampering are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sodium.h>

#include "update/minisign.hpp"
#include "update_test_support.hpp"

namespace {

using namespace update;
using namespace update_test;

// Fixture shared by the signature tests: a fresh temporary folder with two minisign key pairs and
// one 100000-byte file to sign, so each test signs real bytes with the real tool.
class Signatures : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the tool no signature can be made, so the test is skipped rather than failed.
        if (!has_minisign())
            GTEST_SKIP() << "the minisign tool is not installed";
        // sodium_init returns 0, or 1 when already done, and -1 on failure; the Base64 helpers
        // below need it.
        ASSERT_GE(sodium_init(), 0);
        keys = make_keys(dir.path(), "ours");
        others = make_keys(dir.path(), "others");
        file = dir / "update.tar.gz";
        std::string content;
        // Byte i is i * 7 % 251, e.g. byte 3 is 21, so the file has varied content that is the
        // same on every run.
        for (int i = 0; i < 100000; ++i)
            content += static_cast<char>(i * 7 % 251);
        write_bytes(file, content);
    }

    // Runs the three steps in order and returns the first failure's text, so a test sees a refusal
    // whether it comes from the key, the signature text or the file.
    support::Result<void, std::string> verify(const std::string& key_b64,
                                              const std::string& sig_b64, const fs::path& f) {
        auto key = minisign::parse_public_key(key_b64);
        if (!key)
            return support::fail(key.error());
        auto sig = minisign::parse_signature(sig_b64);
        if (!sig)
            return support::fail(sig.error());
        return minisign::verify_file(*key, *sig, f);
    }

    // A line of Base64 with one bit of its decoded bytes at `byte` flipped.
    static std::string flip_in_base64_line(const std::string& line, std::size_t byte) {
        // Decoded Base64 is never longer than its text, so line.size() bytes are enough; n
        // receives the decoded length.
        std::vector<unsigned char> raw(line.size());
        std::size_t n = 0;
        sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        // The caller picks a byte below n: 40 falls inside the signature on the second line, and
        // 10 inside the global signature on the fourth.
        raw[byte] ^= 0x01;
        return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
    }

    TempDir dir;
    KeyPair keys, others;
    fs::path file;
};

TEST_F(Signatures, TheToolsPrehashedFormVerifiesAndTheLegacyFormIsRefused) {
    // KeyPair::sign makes the prehashed form by default, and that form must verify against our own
    // key.
    auto ok = verify(keys.public_base64(), keys.sign(file), file);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error());
    auto sig =
        minisign::parse_signature(keys.sign(file, false, "trelvanis-ppk 0.4.0 linux-x86_64"));
    ASSERT_TRUE(sig) << sig.error();
    // Parsing must keep the trusted comment exactly as it was given to minisign.
    EXPECT_EQ(sig->trusted_comment, "trelvanis-ppk 0.4.0 linux-x86_64");
    // The legacy form signs the file itself, which would have to be held in
    // memory whole; it is refused before anything is read.
    auto legacy = minisign::parse_signature(keys.sign(file, true));
    ASSERT_FALSE(legacy);
    EXPECT_NE(legacy.error().find("signature"), std::string::npos) << legacy.error();
}

TEST_F(Signatures, EveryTamperingIsRefusedWithTheWordSignature) {
    // Both signature forms go through the same cases; every case must be refused with the word
    // "signature" in its text.
    for (bool legacy : {false, true}) {
        const std::string good = keys.sign(file, legacy, "timestamp:1\tfile:update.tar.gz");
        const fs::path flipped = dir / "flipped.tar.gz";
        std::string bytes = read_bytes(file);
        // XOR with 0x40 flips one bit of the middle byte, byte 50000 of the 100000.
        bytes[bytes.size() / 2] ^= 0x40;
        write_bytes(flipped, bytes);
        // Another key whose signature claims our key's id.
        const std::string our_id_line = [&] {
            auto pub = minisign::parse_public_key(keys.public_base64());
            return std::string(pub->key_id.begin(), pub->key_id.end());
        }();
        // The signature line (index 1) decodes to a two-byte algorithm tag, the eight-byte key id
        // and the signature; copying our id at offset 2 makes the ids match, so only the
        // cryptographic check can refuse it.
        const std::string forged = with_line(others.sign(file, legacy), 1, [&](std::string line) {
            std::vector<unsigned char> raw(line.size());
            std::size_t n = 0;
            sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n,
                              nullptr, sodium_base64_VARIANT_ORIGINAL);
            std::copy(our_id_line.begin(), our_id_line.end(), raw.begin() + 2);
            return base64(std::string(raw.begin(), raw.begin() + static_cast<long>(n)));
        });
        const struct {
            const char* what;
            std::string key, sig;
            fs::path file;
        } cases[] = {
            {"a flipped byte in the package", keys.public_base64(), good, flipped},
            {"a flipped byte in the signature", keys.public_base64(),
             with_line(good, 1, [](std::string l) { return flip_in_base64_line(l, 40); }), file},
            {"a changed trusted comment", keys.public_base64(),
             with_line(good, 2, [](std::string l) { return l + "x"; }), file},
            {"a flipped byte in the global signature", keys.public_base64(),
             with_line(good, 3, [](std::string l) { return flip_in_base64_line(l, 10); }), file},
            {"a signature of another key", keys.public_base64(), others.sign(file, legacy), file},
            {"another key posing with our key id", keys.public_base64(), forged, file},
            {"no public key in the build", "", good, file},
            {"a signature that is not Base64", keys.public_base64(), "not base64 at all!", file},
            {"an empty signature", keys.public_base64(), "", file},
            {"a package that cannot be read", keys.public_base64(), good, dir / "missing.tar.gz"},
        };
        // ASSERT_FALSE stops at the first accepted case and names it and the form.
        for (const auto& c : cases) {
            auto r = verify(c.key, c.sig, c.file);
            ASSERT_FALSE(r) << c.what << (legacy ? " (legacy)" : " (prehashed)");
            EXPECT_NE(r.error().find("signature"), std::string::npos)
                << c.what << ": " << r.error();
        }
    }
}

}  // namespace
