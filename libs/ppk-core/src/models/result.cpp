#include "models/result.hpp"

namespace models::result {

std::string_view display_text(FixQuality q) {
    switch (q) {
        case FixQuality::Fix:
            return "Fix";
        case FixQuality::Float:
            return "Float";
        case FixQuality::Single:
            return "Single";
        case FixQuality::DGPS:
            return "DGPS";
        case FixQuality::None:
            return "None";
    }
    return "None";
}

int rank(FixQuality q) {
    switch (q) {
        case FixQuality::Fix:
            return 0;
        case FixQuality::Float:
            return 1;
        case FixQuality::DGPS:
            return 2;
        case FixQuality::Single:
            return 3;
        case FixQuality::None:
            return 4;
    }
    return 4;
}

FixQuality worse_of(FixQuality a, FixQuality b) {
    return rank(b) > rank(a) ? b : a;
}

}  // namespace models::result
