#include "models/event_mark.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace models::event_mark {

std::string_view display_name(DjiModel model) {
    switch (model) {
        case DjiModel::Phantom4Rtk:
            return "Phantom 4 RTK";
        case DjiModel::Matrice300Rtk:
            return "Matrice 300 RTK";
        case DjiModel::Matrice350Rtk:
            return "Matrice 350 RTK";
        case DjiModel::Matrice400:
            return "Matrice 400";
        case DjiModel::Matrice4:
            return "Matrice 4";
        case DjiModel::Mavic3Enterprise:
            return "Mavic 3 Enterprise";
        case DjiModel::Mavic3Multispectral:
            return "Mavic 3 Multispectral";
        case DjiModel::ZenmuseL2:
            return "Zenmuse L2";
        case DjiModel::ZenmuseL3:
            return "Zenmuse L3";
        case DjiModel::Unknown:
            break;
    }
    return "Unknown DJI Model";
}

DjiModel detect_model(const std::optional<std::string>& camera_model_name) {
    if (!camera_model_name) {
        return DjiModel::Unknown;
    }
    // The order matters: a name may contain more than one of these texts.
    struct Rule {
        std::string_view text;
        DjiModel model;
    };
    // clang-format off
    static constexpr Rule rules[] = {
        {"FC6310", DjiModel::Phantom4Rtk},
        {"FC8382", DjiModel::Mavic3Enterprise},
        {"FC8482", DjiModel::Mavic3Multispectral},
        {"FC9100", DjiModel::Matrice4},
        {"ZENMUSE L2", DjiModel::ZenmuseL2},
        {"ZENMUSE L3", DjiModel::ZenmuseL3},
        {"ZENMUSE H30", DjiModel::Matrice400},
        {"ZENMUSE P1", DjiModel::Matrice300Rtk},
        {"ZENMUSE H20", DjiModel::Matrice300Rtk},
    };
    // clang-format on
    const std::string upper = support::to_upper(*camera_model_name);
    for (const Rule& rule : rules) {
        if (upper.find(rule.text) != std::string::npos) {
            return rule.model;
        }
    }
    return DjiModel::Unknown;
}

std::string display_text(const MrkError& e) {
    switch (e.kind) {
        case MrkError::Kind::Io:
            return fmt::format("Failed to read MRK file: {}", e.message);
        case MrkError::Kind::Parse:
            return fmt::format("Failed to parse line {}: {}", e.line, e.message);
        case MrkError::Kind::Empty:
            break;
    }
    return "Empty MRK file";
}

}  // namespace models::event_mark
