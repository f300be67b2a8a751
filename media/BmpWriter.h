#pragma once
// 24-bit uncompressed Windows bitmaps (BITMAPFILEHEADER + BITMAPINFOHEADER, 54 bytes, rows
// bottom-up and padded to 4 bytes), the snapshot format of the suite.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class BmpWriter {
public:
    static constexpr int kHeaderSize = 54;

    // `bgr` holds `height` top-down rows of `width` B,G,R triples, `stride` bytes apart.
    static std::vector<std::uint8_t> Encode(int width, int height, const std::uint8_t* bgr, int stride);
    // Writes the file through a temporary name and a rename, so a reader never sees half a
    // picture. False (and no file) on any error.
    static bool Write(const std::string& path, int width, int height, const std::uint8_t* bgr, int stride);
};

}  // namespace kv
