/*
 * Encode builds the whole bitmap in memory: a 54-byte header of little-endian fields, then the
 * rows in bottom-up order, each padded with zeros to a multiple of 4 bytes. Write encodes first,
 * then writes the bytes to the path plus ".part", flushes, closes and renames that file over the
 * path. On any failure it removes the temporary file.
 */
#include "media/BmpWriter.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kv {
namespace {

// Stores the value low byte first, which is the byte order of every header field.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

std::vector<std::uint8_t> BmpWriter::Encode(int width, int height, const std::uint8_t* bgr, int stride) {
    if (width <= 0 || height <= 0 || !bgr || stride < 3 * width || width > 65535 || height > 65535) return {};
    // Example: width 5 gives 15 bytes, rounded up to 16; the padding byte stays zero from the
    // vector's fill.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    const std::size_t imageBytes = rowBytes * height;
    std::vector<std::uint8_t> out(kHeaderSize + imageBytes, 0);
    // BITMAPFILEHEADER
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<std::uint32_t>(out.size()));
    Put32(out, 10, kHeaderSize);
    // BITMAPINFOHEADER: positive height = bottom-up rows, 1 plane, 24 bits, BI_RGB.
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<std::uint32_t>(width));
    Put32(out, 22, static_cast<std::uint32_t>(height));
    Put16(out, 26, 1);
    Put16(out, 28, 24);
    Put32(out, 30, 0);
    Put32(out, 34, static_cast<std::uint32_t>(imageBytes));
    Put32(out, 38, 2835);  // 72 dpi
    Put32(out, 42, 2835);
    for (int y = 0; y < height; ++y) {
        // File row y takes source row height-1-y, so the file begins with the picture's bottom
        // row.
        const std::uint8_t* src = bgr + static_cast<std::size_t>(height - 1 - y) * stride;
        std::memcpy(out.data() + kHeaderSize + rowBytes * y, src, static_cast<std::size_t>(width) * 3);
    }
    return out;
}

bool BmpWriter::Write(const std::string& path, int width, int height, const std::uint8_t* bgr, int stride) {
    const std::vector<std::uint8_t> bytes = Encode(width, height, bgr, stride);
    if (bytes.empty() || path.empty()) return false;
    const std::string tmp = path + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Putting ok last means fflush and fclose still run after a failed write.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(tmp, path, ec);
    // On a failed rename the temporary is removed, and the path keeps whatever it held before.
    if (!ok || ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace kv
