#pragma once
// The machine's load average as printed beside a benchmark's figures: other work skews them.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvbench {

inline std::string LoadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

}  // namespace kvbench
