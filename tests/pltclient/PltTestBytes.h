#pragma once
// Byte helpers shared by the platform client's tests: fixtures are written as hex text.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace plttest {

using Bytes = std::vector<std::uint8_t>;

// How long a test waits for another thread before it fails.
inline constexpr std::chrono::seconds kBound{10};

inline Bytes Hex(const std::string& hex) {
    const std::string s = kvtest::FromHex(hex);
    return Bytes(s.begin(), s.end());
}

// n zero bytes as hex text.
inline std::string Zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "00 ";
    return s;
}

}  // namespace plttest
