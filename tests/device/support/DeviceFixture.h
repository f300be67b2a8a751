/*
 * Reads tests/fixtures/device/<name>.hex under the source directory and returns its hex-decoded
 * bytes as a vector.
 */
#pragma once
// Golden bytes of tests/fixtures/device/<name>.hex.
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace kvtest {

inline std::vector<std::uint8_t> DeviceFixture(const std::string& name) {
    const std::string bytes = FromHex(ReadFile(SourceDir() / "tests/fixtures/device" / (name + ".hex")));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace kvtest
