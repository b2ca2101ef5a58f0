// SHA-256 as hexadecimal text, of bytes and of files.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/digest.hpp"

namespace {

namespace fs = std::filesystem;

struct Vector {
    const char* name;
    std::string bytes;
    const char* hex;
};

// Test vectors of FIPS 180-2; the million bytes span many read blocks.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256File : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "support-digest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST(Sha256, OfBytes) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(support::sha256_hex(v.bytes), v.hex) << v.name;
    }
}

TEST_F(Sha256File, OfAFileEqualsOfItsBytes) {
    for (const auto& v : kVectors) {
        const fs::path path = dir_ / v.name;
        std::ofstream(path, std::ios::binary) << v.bytes;
        auto digest = support::sha256_file_hex(path);
        ASSERT_TRUE(digest) << v.name << ": " << digest.error().message;
        EXPECT_EQ(*digest, v.hex) << v.name;
    }
}

TEST_F(Sha256File, FailuresCarryTheSystemText) {
    struct Case {
        const char* name;
        fs::path path;
        std::string message;
    } cases[] = {
        {"missing", dir_ / "missing", "No such file or directory (os error 2)"},
        {"folder", dir_, "Is a directory (os error 21)"},
        {"NUL in the name", fs::path(std::string("a\0b", 3)),
         std::string(support::nul_in_path_text)},
    };
    for (const auto& c : cases) {
        auto digest = support::sha256_file_hex(c.path);
        ASSERT_FALSE(digest) << c.name;
        EXPECT_EQ(digest.error().message, c.message) << c.name;
    }
}

}  // namespace
