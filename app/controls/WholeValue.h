// The one conversion of a double to a whole pixel or map value used throughout the controls:
// the fraction is dropped. Values outside the 32-bit range saturate and NaN gives 0, so no
// conversion overflows.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace controls {

inline int32_t WholeValue(double value) {
    if (std::isnan(value)) return 0;
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace controls
