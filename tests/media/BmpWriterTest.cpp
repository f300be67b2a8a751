/*
 * Checks BmpWriter: Encode turns top-down 24-bit rows read with a stride into a whole BMP with
 * bottom-up rows padded to four bytes, and returns nothing for empty sizes, short strides or null
 * pixels; Write saves that to a file, leaving no ".part" file after success and no file after
 * failure.
 */
#include <gtest/gtest.h>

#include "media/BmpWriter.h"
#include "support/TestUtil.h"

namespace {

TEST(BmpWriter, EncodesTwoByTwoPictureExactly) {
    // Top-down input rows of B,G,R triples with 2 bytes of row padding.
    const std::uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    // Stride 8 holds 6 bytes of pixels and 2 padding bytes; the 0xEE padding must not reach the
    // output.
    const auto bmp = kv::BmpWriter::Encode(2, 2, pixels, 8);
    const std::string expected = kvtest::FromHex(R"(
        424d 46000000 00000000 36000000   # "BM", file size 70, reserved, pixel data at 54
        28000000 02000000 02000000        # BITMAPINFOHEADER, 2 x 2 (bottom-up)
        0100 1800 00000000 10000000       # 1 plane, 24 bits, BI_RGB, 16 bytes of pixels
        130b0000 130b0000 00000000 00000000
        070809 0a0b0c 0000                # bottom row first, padded to 4 bytes
        010203 040506 0000
    )");
    EXPECT_EQ(std::string(bmp.begin(), bmp.end()), expected);
}

TEST(BmpWriter, RejectsBadGeometry) {
    const std::uint8_t px[12] = {};
    EXPECT_TRUE(kv::BmpWriter::Encode(0, 2, px, 3).empty());
    EXPECT_TRUE(kv::BmpWriter::Encode(2, -1, px, 6).empty());
    // Two pixels need 2 * 3 = 6 bytes a row, so a stride of 5 is refused.
    EXPECT_TRUE(kv::BmpWriter::Encode(2, 2, px, 5).empty());  // stride shorter than a row
    EXPECT_TRUE(kv::BmpWriter::Encode(2, 2, nullptr, 6).empty());
}

TEST(BmpWriter, WritesFileAndLeavesNothingOnFailure) {
    kvtest::TempDir dir;
    const std::uint8_t px[3 * 3 * 1] = {9, 9, 9, 8, 8, 8, 7, 7, 7};
    const std::string path = (dir / "a.bmp").string();
    ASSERT_TRUE(kv::BmpWriter::Write(path, 3, 1, px, 9));
    const std::string bytes = kvtest::ReadFile(path);
    EXPECT_EQ(bytes.size(), 54u + 12u);  // 9 bytes of row padded to 12
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    const std::string missing = (dir / "no-such-dir" / "b.bmp").string();
    EXPECT_FALSE(kv::BmpWriter::Write(missing, 3, 1, px, 9));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
