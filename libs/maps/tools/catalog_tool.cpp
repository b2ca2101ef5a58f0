// Writes the region catalogue for a folder of region archives: size, SHA-256
// and bounds are read from the files, ids, Russian names and districts come
// from a region list. Nothing is made up: a listed region without its file is
// an error.
//
//   maps_catalog_tool --regions LIST.json --folder DIR --built YYYY-MM-DD
//                     --source TEXT --attribution TEXT --output CATALOG.json
//
// LIST.json: [{"id": "belgorod", "name": "Белгородская область",
//              "district": "Центральный"}, ...] in display order; a row may
//              also give "bounds" [w, s, e, n] and "maxzoom", which then
//              replace the archive's own, and "boxes" (a list of
//              [w, s, e, n]), the sides of a region across the antimeridian.
// The program's built-in catalogue is such a file
// (app/src/commands/offline_maps/builtin_catalog.json).

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "maps/pmtiles.hpp"
#include "support/digest.hpp"

namespace {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

double four_decimals(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

int usage() {
    std::cerr << "usage: maps_catalog_tool --regions LIST.json --folder DIR --built YYYY-MM-DD "
                 "--source TEXT "
                 "--attribution TEXT --output CATALOG.json\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        args[argv[i]] = argv[i + 1];
    }
    for (const char* required :
         {"--regions", "--folder", "--built", "--source", "--attribution", "--output"}) {
        if (!args.count(required)) {
            return usage();
        }
    }
    std::ifstream list_in(args["--regions"]);
    nlohmann::json list = nlohmann::json::parse(list_in, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        std::cerr << "the region list is not a JSON array\n";
        return 1;
    }
    ordered catalog;
    catalog["version"] = 1;
    catalog["built"] = args["--built"];
    catalog["source"] = args["--source"];
    catalog["attribution"] = args["--attribution"];
    catalog["regions"] = ordered::array();
    for (const auto& r : list) {
        if (!r.is_object() || !r.contains("id") || !r.contains("name") || !r.contains("district")) {
            std::cerr << "a region needs id, name and district: " << r.dump() << "\n";
            return 1;
        }
        const std::string id = r["id"].get<std::string>();
        const std::string file = id + ".pmtiles";
        const fs::path path = fs::path(args["--folder"]) / file;
        auto archive = maps::pmtiles::Pmtiles::open(path);
        if (!archive) {
            std::cerr << display_text(archive.error()) << "\n";
            return 1;
        }
        auto digest = support::sha256_file_hex(path);
        if (!digest) {
            std::cerr << "cannot read " << path << "\n";
            return 1;
        }
        ordered row;
        row["id"] = id;
        row["name"] = r["name"];
        row["district"] = r["district"];
        row["file"] = file;
        row["size"] = static_cast<std::uint64_t>(fs::file_size(path));
        row["sha256"] = *digest;
        const auto& a = **archive;
        // A list may state a row's box and zoom itself: a region that spans
        // the antimeridian has a box beyond the archive's -180..180.
        if (r.contains("bounds") && r["bounds"].is_array() && r["bounds"].size() == 4) {
            row["bounds"] = ordered::array();
            for (const auto& v : r["bounds"]) {
                row["bounds"].push_back(four_decimals(v.get<double>()));
            }
        } else {
            row["bounds"] = {four_decimals(a.min_lon()), four_decimals(a.min_lat()),
                             four_decimals(a.max_lon()), four_decimals(a.max_lat())};
        }
        // The two sides of a region across the antimeridian, which the
        // program's coverage test takes instead of the bounds.
        if (r.contains("boxes") && r["boxes"].is_array()) {
            row["boxes"] = ordered::array();
            for (const auto& box : r["boxes"]) {
                if (!box.is_array() || box.size() != 4) {
                    std::cerr << "a box is [west, south, east, north]: " << r.dump() << "\n";
                    return 1;
                }
                ordered out = ordered::array();
                for (const auto& v : box) {
                    out.push_back(four_decimals(v.get<double>()));
                }
                row["boxes"].push_back(out);
            }
        }
        row["maxzoom"] = r.contains("maxzoom") ? r["maxzoom"].get<int>() : int{a.max_zoom()};
        catalog["regions"].push_back(row);
    }
    const std::string text = catalog.dump(1);
    {
        std::ofstream out(args["--output"], std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::cerr << "cannot write " << args["--output"] << "\n";
            return 1;
        }
    }
    return 0;
}
