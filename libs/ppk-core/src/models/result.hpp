#pragma once

#include <string_view>

namespace models::result {

// Quality of a solution epoch or of a camera position.
enum class FixQuality { Fix, Float, Single, DGPS, None };

std::string_view display_text(FixQuality q);

// Ranked best to worst: Fix, Float, DGPS, Single, None (DGPS beats Single,
// unlike the order of the values).
int rank(FixQuality q);

// The worse of two qualities.
FixQuality worse_of(FixQuality a, FixQuality b);

}  // namespace models::result
