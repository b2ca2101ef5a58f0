// Telling vector tiles from other tile bytes: a tiler's tiles, empty or not,
// pass; images and damaged or nameless layers do not.

#include <gtest/gtest.h>

#include <string>

#include "maps/vector_tile.hpp"

namespace {

using namespace std::string_literals;

// A layer message: version 2, the name, extent 4096, then `more`.
std::string layer(const std::string& name, const std::string& more = {}) {
    const std::string body = "\x78\x02\x0a"s + char(name.size()) + name + "\x28\x80\x20"s + more;
    return "\x1a"s + char(body.size()) + body;
}

TEST(VectorTile, TellsTilesFromOtherBytes) {
    // One point feature: id 1, type point, geometry MoveTo(1) 2,2.
    const std::string feature = "\x12\x09\x08\x01\x18\x01\x22\x03\x09\x04\x04"s;
    struct Case {
        const char* name;
        std::string bytes;
        bool vector;
    };
    const Case cases[] = {
        {"one empty layer", layer("earth"), true},
        {"two layers, one with a feature", layer("earth") + layer("roads", feature), true},
        {"no bytes", "", false},
        {"PNG", "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"s, false},
        {"JPEG", "\xff\xd8\xff\xe0\x00\x10JFIF"s, false},
        {"WebP", "RIFF\x10\x00\x00\x00WEBPVP8 "s, false},
        {"gzip, not inflated", "\x1f\x8b\x08\x00\x00\x00\x00\x00"s, false},
        {"a layer cut short", layer("earth").substr(0, 6), false},
        {"a layer without a name", "\x1a\x05\x78\x02\x28\x80\x20"s, false},
        {"layers given as a number", "\x18\x05"s, false},
        {"a wire type the format has not", layer("earth") + "\x1f"s, false},
        {"only an unknown field", "\x0a\x02hi"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maps::is_vector_tile(c.bytes), c.vector) << c.name;
    }
}

}  // namespace
