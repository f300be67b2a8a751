// The talk encoder against an outside reference: tests/fixtures/xiongmai/alaw_ref.bin holds,
// for every 16-bit sample, the code that Python's audioop.lin2alaw gives with the encoder's
// documented treatment of negative samples (make_alaw_ref.py made it).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/xiongmai/PcmToALaw.h"
#include "support/TestUtil.h"

namespace {

// Packs each int as a 16-bit little-endian sample, low byte first.
std::vector<std::uint8_t> Samples(std::initializer_list<int> values) {
    std::vector<std::uint8_t> b;
    for (int v : values) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

TEST(XiongMaiTalkCodec, EveryInputMatchesTheReference) {
    const std::string ref = kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/xiongmai/alaw_ref.bin");
    ASSERT_EQ(ref.size(), 65536u);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(2 * 65536);
    // Every 16-bit value in increasing order, so output index k holds sample k - 32768, which
    // matches the reference's layout.
    for (int s = -32768; s <= 32767; ++s) {
        pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    std::vector<std::uint8_t> out(65536);
    std::uint32_t count = 0;
    // The input is 131072 bytes, and count receives one A-law byte for every two input bytes.
    ASSERT_EQ(PcmToALaw(pcm.data(), out.data(), static_cast<std::uint32_t>(pcm.size()), &count), 1);
    ASSERT_EQ(count, 65536u);
    int mismatches = 0;
    for (int k = 0; k < 65536; ++k) {
        if (out[static_cast<std::size_t>(k)] != static_cast<std::uint8_t>(ref[static_cast<std::size_t>(k)])) {
            // Only the first four mismatches are reported one by one; the total is checked below.
            if (++mismatches < 5) ADD_FAILURE() << "sample " << (k - 32768);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(XiongMaiTalkCodec, TableEndsAndEdgeSamples) {
    const auto& table = kv::xm::ALawTable();
    EXPECT_EQ(table[0], 0xD5);
    EXPECT_EQ(table[2047], 0xAA);
    // Both -32767 and -32768 give 0x2A, and 32767 gives 0xAA, the same code as the table's last
    // entry.
    const auto pcm = Samples({0, 16, -1, -16, 1000, -1000, 32767, -32767, -32768});
    std::uint8_t out[9] = {};
    std::uint32_t count = 0;
    PcmToALaw(pcm.data(), out, static_cast<std::uint32_t>(pcm.size()), &count);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 9),
              (std::vector<std::uint8_t>{0xD5, 0xD4, 0x55, 0x54, 0xFA, 0x7A, 0xAA, 0x2A, 0x2A}));
}

TEST(XiongMaiTalkCodec, OddByteCountEncodesWholeSamplesOnly) {
    auto pcm = Samples({1000, -1000});
    pcm.push_back(0x7F);
    // out[2] starts as 0x11, so any write to it would show.
    std::uint8_t out[3] = {0, 0, 0x11};
    std::uint32_t count = 0;
    // Five bytes are two whole samples and one stray byte.
    EXPECT_EQ(PcmToALaw(pcm.data(), out, 5, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[2], 0x11);  // nothing written for the stray byte
}

}  // namespace
