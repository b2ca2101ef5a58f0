/*
 * Tests that gzip files are read back inflated and other files byte for byte, using a scratch
 * directory that lives for one test. gzip_member builds each gzip member in memory, write stores
 * the bytes, and unpacked gathers what read_unpacked_chunks hands over into one string or passes
 * on its error. The test checks concatenated members, a plain file, damaged and missing files, and
 * the line-end form read_line_ends reports for gzip files.
 */
#include "support/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

struct Scratch {
    // The directory name carries the process id, so test processes running side by side don't
    // share one, and remove_all first clears anything left under the same name.
    Scratch() : path(fs::temp_directory_path() / fmt::format("support_unpacking_{}", ::getpid())) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() { fs::remove_all(path); }
    fs::path path;
};

std::string gzip_member(const std::string& text) {
    // compressBound plus 64 bytes leaves room for the gzip header and trailer, so the single
    // Z_FINISH call below can end the stream.
    std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
    z_stream z{};
    // 16 + 15 window bits: a gzip header and trailer, as gzip writes them.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out is what deflate wrote, so the spare room is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

support::Result<std::string, support::IoError> unpacked(const fs::path& path) {
    std::string out;
    auto read = support::read_unpacked_chunks(path, [&](std::string_view piece) {
        out.append(piece);
        // Returning true asks the reader to go on to the next piece.
        return true;
    });
    if (!read)
        return support::fail(std::move(read).error());
    return out;
}

TEST(UnpackingReader, GzipIsUnpackedOtherFilesReadAsTheyAre) {
    Scratch dir;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += fmt::format("G{:02} 2024 01 15 {:02} 00 00\r\n", i % 32, i % 24);
    // Two members joined end to end must unpack as one text, so reading must go on past the first
    // member's trailer.
    const std::string packed = gzip_member(text.substr(0, 1000)) + gzip_member(text.substr(1000));
    write(dir.path / "two-members.gz", packed);
    write(dir.path / "plain.obs", text);
    write(dir.path / "cut.gz", packed.substr(0, packed.size() - 100));
    // The two magic bytes alone are taken as gzip and fail, while a single 0x1f is too short for
    // the magic and is read as it is.
    write(dir.path / "magic-only", "\x1f\x8b");
    write(dir.path / "one-byte", "\x1f");

    EXPECT_EQ(unpacked(dir.path / "two-members.gz").value(), text);
    EXPECT_EQ(unpacked(dir.path / "plain.obs").value(), text);
    EXPECT_EQ(unpacked(dir.path / "one-byte").value(), "\x1f");
    for (const char* damaged : {"cut.gz", "magic-only"}) {
        auto r = unpacked(dir.path / damaged);
        ASSERT_FALSE(r) << damaged;
        EXPECT_TRUE(r.error().message.starts_with("gzip: ")) << r.error().message;
    }
    EXPECT_FALSE(unpacked(dir.path / "missing.gz"));

    auto reader = support::UnpackingReader::open(dir.path / "two-members.gz");
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->unpacking());
    // The line ends are those of the text inside.
    auto ends = support::read_line_ends(dir.path / "two-members.gz");
    ASSERT_TRUE(ends);
    EXPECT_TRUE(ends->packed);
    EXPECT_EQ(ends->kind, support::LineEndForm::Kind::Lf);
    // Lines ending in a lone CR are reported as NeedsLf.
    write(dir.path / "cr.gz", gzip_member("a\rb\r"));
    EXPECT_EQ(support::read_line_ends(dir.path / "cr.gz")->kind,
              support::LineEndForm::Kind::NeedsLf);
    EXPECT_FALSE(support::read_line_ends(dir.path / "cut.gz"));
}

}  // namespace
