/*
 * Checks CodecProbe on Annex B byte streams: SplitNalUnits finds each NAL unit's offset, size and
 * start-code length, and Inspect reports an access unit's codec, whether it is a key frame,
 * whether it carries parameter sets, and how many units it has. Hand-written units cover header
 * types of H.264 and H.265, a plain bytewise scanner checks the split on random buffers, clips
 * from kvtest::MakeClip check real encoder output, and truncated and random buffers check that
 * every reported unit lies inside its buffer.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestClips.h"
#include "media/CodecProbe.h"
#include "support/TestUtil.h"

namespace {

using kv::AccessUnitInfo;
using kv::CodecProbe;
using kv::VideoCodec;

// Inspect's expected answer for one access unit given in hex; nals is the expected nalCount.
struct ProbeCase {
    const char* name;
    const char* hex;
    VideoCodec codec;
    bool key;
    bool parameterSets;
    int nals;
};

// Access units written by hand from the NAL header layouts of both standards.
const ProbeCase kProbeCases[] = {
    {"h264 SPS PPS IDR, 4-byte codes", "00000001 67 42001e  00000001 68 ce3880  00000001 65 888400",
     VideoCodec::H264, true, true, 3},
    {"h264 SPS PPS IDR, 3-byte codes", "000001 67 42001e  000001 68 ce3880  000001 65 888400",
     VideoCodec::H264, true, true, 3},
    {"h264 mixed codes", "00000001 67 42001e  000001 68 ce3880  000001 65 888400", VideoCodec::H264, true,
     true, 3},
    {"h264 P slice", "000001 41 9a0200", VideoCodec::H264, false, false, 1},
    {"h264 SEI then P slice", "00000001 06 0501ff 80  000001 41 9a0200", VideoCodec::H264, false, false, 2},
    // Some cameras never send IDR pictures: an I slice (slice_type 7) behind SPS and PPS.
    {"h264 I slice with SPS PPS", "00000001 67 42001e  00000001 68 ce3880  000001 41 888400",
     VideoCodec::H264, true, true, 3},
    {"h264 I slice without SPS", "000001 41 888400", VideoCodec::H264, false, false, 1},
    {"h264 P slice with SPS PPS", "00000001 67 42001e  00000001 68 ce3880  000001 41 988400",
     VideoCodec::H264, false, true, 3},
    {"h264 AUD SPS PPS IDR", "00000001 09 f0  00000001 67 42001e  00000001 68 ce3880  000001 65 888400",
     VideoCodec::H264, true, true, 4},
    {"h265 VPS SPS PPS IDR_W_RADL, 4-byte",
     "00000001 4001 0c01  00000001 4201 0101  00000001 4401 c172  00000001 2601 af", VideoCodec::H265, true,
     true, 4},
    {"h265 VPS SPS PPS IDR_N_LP, 3-byte",
     "000001 4001 0c01  000001 4201 0101  000001 4401 c172  000001 2801 af", VideoCodec::H265, true, true, 4},
    {"h265 CRA alone", "00000001 2a01 af09", VideoCodec::H265, true, false, 1},
    {"h265 TRAIL_R", "000001 0201 d009", VideoCodec::H265, false, false, 1},
    {"h265 AUD SEI TRAIL_N", "00000001 4601 50  000001 4e01 0501  000001 0001 c0", VideoCodec::H265, false,
     false, 3},
    {"no start code", "ffffff 65 8884", VideoCodec::Unknown, false, false, 0},
    {"empty", "", VideoCodec::Unknown, false, false, 0},
    {"start code only", "00000001", VideoCodec::Unknown, false, false, 0},
    {"length-prefixed (not Annex B)", "00000005 6588840010", VideoCodec::Unknown, false, false, 0},
    {"forbidden bit set", "000001 e5 8884", VideoCodec::Unknown, false, false, 1},
};

// A unit is counted even when its codec cannot be told, as the forbidden-bit case expects Unknown
// with one unit.
TEST(CodecProbe, DetectsCodecKeyFramesAndParameterSets) {
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = kvtest::FromHex(c.hex);
        const AccessUnitInfo info = CodecProbe::Inspect(bytes);
        EXPECT_EQ(info.codec, c.codec);
        EXPECT_EQ(info.keyFrame, c.key);
        EXPECT_EQ(info.parameterSets, c.parameterSets);
        EXPECT_EQ(info.nalCount, c.nals);
    }
}

// Expected units of one buffer; offsets point just past the start code and sizes leave out
// trailing zeros.
struct SplitCase {
    const char* name;
    const char* hex;
    std::vector<kv::NalUnit> expected;  // offset, size, start code length
};

TEST(CodecProbe, SplitsNalUnitsOnBothStartCodes) {
    // In the leading-garbage case, aa bb 00 00 00 00 01 puts the 01 at index 6, so the unit begins
    // at 7 and only one of the extra zeros counts, giving a start-code length of 4.
    const SplitCase cases[] = {
        {"one 4-byte", "00000001 6588", {{4, 2, 4}}},
        {"one 3-byte", "000001 6588", {{3, 2, 3}}},
        {"leading garbage and zeros", "aabb 0000000001 6588", {{7, 2, 4}}},
        {"trailing zeros belong to no unit", "000001 6588 0000 000001 41", {{3, 2, 3}, {10, 1, 4}}},
        {"3 then 4", "000001 67 00000001 68", {{3, 1, 3}, {8, 1, 4}}},
        {"adjacent start codes give no empty unit", "000001 000001 65", {{6, 1, 3}}},
        {"00 00 02 is not a start code", "000001 65 000002 88", {{3, 5, 3}}},
        {"unit ending the buffer in zeros", "000001 65 00", {{3, 1, 3}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string b = kvtest::FromHex(c.hex);
        const auto got = CodecProbe::SplitNalUnits(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.expected[i].offset) << i;
            EXPECT_EQ(got[i].size, c.expected[i].size) << i;
            EXPECT_EQ(got[i].startCodeLength, c.expected[i].startCodeLength) << i;
        }
    }
}

// The start-code search skips ahead over bytes that cannot begin a start code. Against a plain
// byte-by-byte reading, on buffers with long runs free of zeros (what the skip jumps over),
// start codes right at either end, lone zeros and 00 00 00 01 runs.
TEST(CodecProbe, SplitFindsTheUnitsABytewiseScanFinds) {
    // Reference split: every 00 00 01 opens a unit, counted as four bytes when a zero precedes it;
    // the unit before ends where the new start code begins; trailing zeros are then trimmed and
    // emptied units dropped. The i += 2, with the loop's ++i, resumes just past the 01.
    const auto bytewise = [](const std::string& b) {
        std::vector<kv::NalUnit> out;
        for (std::size_t i = 0; i + 3 <= b.size(); ++i) {
            if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
            const bool four = i > 0 && b[i - 1] == 0;
            if (!out.empty()) out.back().size = (four ? i - 1 : i) - out.back().offset;
            out.push_back({i + 3, b.size() - i - 3, four ? 4 : 3});
            i += 2;
        }
        for (kv::NalUnit& u : out)
            while (u.size > 0 && b[u.offset + u.size - 1] == 0)
                --u.size;
        std::erase_if(out, [](const kv::NalUnit& u) { return u.size == 0; });
        return out;
    };
    // Each round joins up to five pieces: a 3-byte code, a 4-byte code, one to three zeros, or up
    // to 299 bytes drawn from 1 to 255, which never hold a zero.
    std::mt19937 rng(29);
    for (int round = 0; round < 2000; ++round) {
        std::string b;
        const int pieces = static_cast<int>(rng() % 6);
        for (int piece = 0; piece < pieces; ++piece) {
            switch (rng() % 4) {
                case 0:
                    b += std::string("\0\0\1", 3);
                    break;
                case 1:
                    b += std::string("\0\0\0\1", 4);
                    break;
                case 2:
                    b += std::string(rng() % 3 + 1, '\0');
                    break;
                default:
                    for (unsigned n = rng() % 300; n > 0; --n)
                        b += static_cast<char>(rng() % 255 + 1);
            }
        }
        const auto got = CodecProbe::SplitNalUnits(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
        const auto want = bytewise(b);
        // Asserting here ends the round on a count mismatch before the indexed comparisons.
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, want[i].offset) << i << " in round " << round;
            EXPECT_EQ(got[i].size, want[i].size) << i << " in round " << round;
            EXPECT_EQ(got[i].startCodeLength, want[i].startCodeLength) << i << " in round " << round;
        }
    }
}

// Real encoder output, both start code forms: the first unit of each GOP is the key frame.
TEST(CodecProbe, RecognisesEncoderOutput) {
    for (VideoCodec codec : {VideoCodec::H264, VideoCodec::H265}) {
        for (int sc : {3, 4}) {
            SCOPED_TRACE(std::string(kv::VideoCodecName(codec)) + " start code " + std::to_string(sc));
            // Seven frames with a GOP of 5 put key frames and parameter sets at units 0 and 5;
            // every unit's start codes must have the requested length.
            kvtest::ClipSpec spec;
            spec.codec = codec;
            spec.width = 160;
            spec.height = 96;
            spec.frames = 7;
            spec.gop = 5;
            spec.startCodeBytes = sc;
            const auto clip = kvtest::MakeClip(spec);
            for (std::size_t i = 0; i < clip.size(); ++i) {
                const AccessUnitInfo info = CodecProbe::Inspect(clip[i].bytes);
                EXPECT_EQ(info.codec, codec) << i;
                EXPECT_EQ(info.keyFrame, i % 5 == 0) << i;
                EXPECT_EQ(info.parameterSets, i % 5 == 0) << i;
                for (const auto& nal : CodecProbe::SplitNalUnits(
                         reinterpret_cast<const std::uint8_t*>(clip[i].bytes.data()), clip[i].bytes.size()))
                    EXPECT_EQ(nal.startCodeLength, sc);
            }
        }
    }
}

TEST(CodecProbe, KnownCodecReadingIgnoresTheOtherStandard) {
    // 28 01 is an H.265 IDR_N_LP header; read as H.264 it would be a PPS.
    const std::string b = kvtest::FromHex("000001 2801 af");
    // Given the codec, Inspect reads headers by that standard only, so the H.265 reading holds and
    // the unit is a key frame.
    const auto as265 =
        CodecProbe::Inspect(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), VideoCodec::H265);
    EXPECT_TRUE(as265.keyFrame);
    EXPECT_EQ(as265.codec, VideoCodec::H265);
}

TEST(CodecProbe, SurvivesTruncatedAndHostileInput) {
    const std::string key = kvtest::FromHex("00000001 67 42001e 00000001 68 ce3880 000001 65 888400");
    // Every prefix from empty to whole: no cut may make Inspect count more than the three units
    // there are.
    for (std::size_t n = 0; n <= key.size(); ++n) {
        const AccessUnitInfo info = CodecProbe::Inspect(std::string_view(key).substr(0, n));
        EXPECT_LE(info.nalCount, 3);
    }
    // A slice header of nothing but zero bits and emulation-prevention bytes.
    const std::string zeros =
        kvtest::FromHex("00000001 67 42 000001 68 ce 000001 41 000003 000003 000003 00");
    EXPECT_FALSE(CodecProbe::Inspect(zeros).keyFrame);
    // A null buffer yields no units, even with a nonzero size.
    EXPECT_TRUE(CodecProbe::SplitNalUnits(nullptr, 10).empty());

    // Random bytes rich in start codes and zero runs: every unit found lies inside the buffer.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        // Buffers of 0 to 63 bytes whose bytes are zero with chance 3/8, one with 1/8 and three
        // with 1/8, the rest random, so start codes and emulation-prevention patterns come often.
        std::string b(rng() % 64, '\0');
        for (char& c : b) {
            const unsigned r = rng() % 8;
            c = static_cast<char>(r < 3 ? 0 : r == 3 ? 1 : r == 4 ? 3 : static_cast<int>(rng() & 0xFF));
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
        for (const kv::NalUnit& u : CodecProbe::SplitNalUnits(p, b.size())) {
            ASSERT_GT(u.size, 0u);
            ASSERT_LE(u.offset + u.size, b.size());
            ASSERT_TRUE(u.startCodeLength == 3 || u.startCodeLength == 4);
        }
        const AccessUnitInfo info = CodecProbe::Inspect(b);
        // Whatever the bytes, a key frame is never reported without a known codec.
        EXPECT_FALSE(info.codec == VideoCodec::Unknown && info.keyFrame);
    }
}

}  // namespace
