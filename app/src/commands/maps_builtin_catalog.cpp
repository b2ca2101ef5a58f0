// Written by maps_catalog_tool (libs/maps/tools); do not edit by hand.
// The region catalogue compiled into the program.

#include "commands/maps.hpp"

namespace commands::maps {

std::string_view builtin_catalog_text() {
    static constexpr std::string_view text = R"catalog({
 "version": 1,
 "built": "2026-09-24",
 "source": "https://maps.trelvanis.ru/maps/",
 "attribution": "Данные карт © участники OpenStreetMap",
 "regions": []
})catalog";
    return text;
}

}  // namespace commands::maps
