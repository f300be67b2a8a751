// PELCO-D and PELCO-P: what each frame means, the parsers on frames cut and mixed with noise,
// and a frame's way to the grid window and the device it shows.
#include <gtest/gtest.h>

#include "FakeGrid.h"
#include "hub/stores/CUserData.h"
#include "liveview/ptz/PelcoKeyboard.h"
#include "liveview/ptz/PelcoParser.h"
#include "support/TestUtil.h"

namespace {

using kv::PelcoFrame;
using kv::PelcoProtocol;

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    const std::string raw = kvtest::FromHex(hex);
    return {raw.begin(), raw.end()};
}

std::string Command(const _stPTZCommand& c) {
    return std::to_string(c.code) + "," + std::to_string(c.param1) + "," + std::to_string(c.param2);
}

// Frames of a byte text fed in one piece, as "address:code,p1,p2".
std::vector<std::string> Parse(PelcoProtocol protocol, const std::string& hex) {
    kv::PelcoParser parser(protocol);
    std::vector<std::string> out;
    for (const PelcoFrame& f : parser.Feed(Bytes(hex)))
        out.push_back(std::to_string(f.address) + ":" + Command(kv::MapPelcoFrame(protocol, f)));
    return out;
}

TEST(Pelco, FramesMeanTheirRowsOfTheTable) {
    struct Case {
        PelcoProtocol protocol;
        const char* frame;
        const char* want;  // address:code,p1,p2
    };
    const auto D = PelcoProtocol::kD;
    const auto P = PelcoProtocol::kP;
    const Case cases[] = {
        {D, "FF 01 00 08 20 20 49", "1:1,32,32"},  // up at 0x20
        {D, "FF 01 00 10 20 20 51", "1:2,32,32"},  // down
        {D, "FF 01 00 04 20 00 25", "1:3,32,0"},   // left
        {D, "FF 01 00 02 20 00 23", "1:6,32,0"},   // right
        {D, "FF 01 00 00 00 00 01", "1:0,0,0"},    // all zero: stop
        {D, "FF 01 00 0A 20 20 4B", "1:0,0,0"},    // a diagonal matches no row: stop
        {D, "FF 02 00 03 00 05 0A", "2:10,5,5"},   // set preset 5
        {D, "FF 02 00 05 00 05 0C", "2:11,5,5"},   // clear preset 5
        {D, "FF 02 00 07 00 05 0E", "2:12,5,5"},   // call preset 5
        {D, "FF 03 00 07 00 21 2B", "3:19,0,33"},  // call preset 33
        {D, "FF 01 00 1F 00 02 22", "1:13,0,2"},   // pattern start 2
        {D, "FF 01 00 1F 00 00 20", "1:21,0,0"},   // pattern
        {D, "FF 01 00 21 00 00 22", "1:21,1,0"},     {D, "FF 01 00 23 00 00 24", "1:21,2,0"},
        {D, "FF 01 02 00 00 00 03", "1:22,0,0"},      // iris open
        {D, "FF 01 04 00 00 00 05", "1:23,0,0"},      // iris close
        {D, "FF 01 00 20 00 00 21", "1:24,0,0"},      // zoom tele
        {D, "FF 01 00 40 00 00 41", "1:25,0,0"},      // zoom wide
        {D, "FF 01 01 00 00 00 02", "1:26,0,0"},      // focus near
        {D, "FF 01 00 80 00 00 81", "1:27,0,0"},      // focus far
        {D, "FF 01 00 09 00 02 0C", "1:28,0,2"},      // aux 2 on
        {D, "FF 01 00 0B 00 02 0E", "1:29,0,2"},      // aux 2 off
        {P, "A0 02 00 20 00 00 AF 2D", "2:24,0,0"},   // zoom tele
        {P, "A0 03 00 08 00 20 AF 24", "3:1,0,32"},   // up
        {P, "A0 01 04 00 00 00 AF 0A", "1:22,0,0"},   // iris open (P bits)
        {P, "A0 01 08 00 00 00 AF 06", "1:23,0,0"},   // iris close
        {P, "A0 01 02 00 00 00 AF 0C", "1:26,0,0"},   // focus near
        {P, "A0 01 01 00 00 00 AF 0F", "1:27,0,0"},   // focus far
        {P, "A0 01 00 00 00 00 AF 0E", "1:0,0,0"},    // stop
        {P, "A0 01 00 07 00 21 AF 28", "1:19,0,33"},  // call preset 33
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.protocol, c.frame), std::vector<std::string>{c.want}) << c.frame;
}

TEST(Pelco, AByte0xFFInsideAFrameIsData) {
    // Call preset 247 (its sum is 0xFF) and turbo pan right: both taken whole.
    EXPECT_EQ(Parse(PelcoProtocol::kD, "FF 01 00 07 00 F7 FF"), std::vector<std::string>{"1:12,247,247"});
    EXPECT_EQ(Parse(PelcoProtocol::kD, "FF 01 00 02 FF 00 02"), std::vector<std::string>{"1:6,255,0"});
    // P: a check of 0xFF is no reason to start over.
    EXPECT_EQ(Parse(PelcoProtocol::kP, "A0 05 00 07 00 F2 AF FF"), std::vector<std::string>{"5:12,242,242"});
}

TEST(Pelco, ABrokenFrameIsDroppedAndTheNextOneFound) {
    // A wrong check, then a good frame.
    EXPECT_EQ(Parse(PelcoProtocol::kD, "FF 01 00 08 20 20 4A  FF 01 00 10 20 20 51"),
              std::vector<std::string>{"1:2,32,32"});
    // A frame cut short by the next one's sync byte.
    EXPECT_EQ(Parse(PelcoProtocol::kD, "FF 01 00 08  FF 02 00 07 00 05 0E"),
              std::vector<std::string>{"2:12,5,5"});
    // Noise between frames, and noise that holds sync bytes.
    EXPECT_EQ(Parse(PelcoProtocol::kD, "13 37 FF 01 00 04 20 00 25 00 FF FF 7E FF 01 00 00 00 00 01"),
              (std::vector<std::string>{"1:3,32,0", "1:0,0,0"}));
    // P: stray bytes before the end byte are left out of the check.
    EXPECT_EQ(Parse(PelcoProtocol::kP, "A0 03 00 08 00 20 55 66 AF 24"),
              std::vector<std::string>{"3:1,0,32"});
    // P: a frame whose end byte was lost does not take the next frame with it.
    EXPECT_EQ(Parse(PelcoProtocol::kP, "A0 03 00 08 00 20 24  A0 02 00 20 00 00 AF 2D"),
              std::vector<std::string>{"2:24,0,0"});
    // P: a wrong check.
    EXPECT_TRUE(Parse(PelcoProtocol::kP, "A0 02 00 20 00 00 AF 2E").empty());
}

TEST(Pelco, FramesCutAcrossReadsComeOutWhole) {
    const auto stream = Bytes("FF 01 00 08 20 20 49 FF 03 00 07 00 21 2B FF 01 00 07 00 F7 FF");
    for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 64u}) {
        kv::PelcoParser parser(PelcoProtocol::kD);
        std::vector<PelcoFrame> frames;
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            const auto got = parser.Feed(std::span(stream).subspan(i, std::min(piece, stream.size() - i)));
            frames.insert(frames.end(), got.begin(), got.end());
        }
        ASSERT_EQ(frames.size(), 3u) << "pieces of " << piece;
        EXPECT_EQ(frames[1], (PelcoFrame{3, 0, 0x07, 0, 0x21}));
        EXPECT_EQ(frames[2].d2, 0xF7);
    }
}

TEST(Pelco, OnlyTheExactTextPelcoDChoosesD) {
    EXPECT_EQ(kv::PelcoProtocolOf("PELCO-D"), PelcoProtocol::kD);
    EXPECT_EQ(kv::PelcoProtocolOf("pelco-d"), PelcoProtocol::kP);
    EXPECT_EQ(kv::PelcoProtocolOf("PELCO-P"), PelcoProtocol::kP);
    EXPECT_EQ(kv::PelcoProtocolOf(""), PelcoProtocol::kP);
}

class PelcoDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = &grid_.AddDevice("A", 1234, "00001234");
        b_ = &grid_.AddDevice("B", 1235, "00001235");
        grid_.Place(0, a_, 2);
        grid_.Place(1, b_, 0);
        grid_.Place(2, b_, 3);
        grid_.mode = 4;
    }
    std::vector<std::string> Feed(const std::string& protoType, const std::string& hex) {
        kv::PelcoKeyboard keyboard(grid_, [protoType] { return kv::PelcoProtocolOf(protoType); });
        keyboard.OnBytes(Bytes(hex));
        return journal_.Take();
    }
    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    kvtest::ScriptedDevice* a_ = nullptr;
    kvtest::ScriptedDevice* b_ = nullptr;
};

TEST_F(PelcoDispatch, TheAddressSelectsAWindowAndTheCommandGoesToItsChannel) {
    EXPECT_EQ(Feed("PELCO-D", "FF 01 00 08 20 20 49"),
              (std::vector<std::string>{"select 0", "A.PTZ(2:1,32,32,2)"}));
    EXPECT_EQ(Feed("PELCO-P", "A0 02 00 20 00 00 AF 2D"),
              (std::vector<std::string>{"select 1", "B.PTZ(0:24,0,0,0)"}));
    EXPECT_EQ(Feed("PELCO-D", "FF 03 00 07 00 21 2B"),
              (std::vector<std::string>{"select 2", "B.PTZ(3:19,0,33,3)"}));
    EXPECT_EQ(grid_.selected, 2);
    // The protocol of the settings counts: the P parser for a lower-case text.
    EXPECT_EQ(Feed("pelco-d", "FF 01 00 08 20 20 49"), std::vector<std::string>{});
}

TEST_F(PelcoDispatch, AddressesOutsideTheLayoutEmptyWindowsAndAMissingRightSendNothing) {
    // Address 5 with four windows, address 0, and an address that reads as negative.
    EXPECT_TRUE(Feed("PELCO-D", "FF 05 00 08 20 20 4D").empty());
    EXPECT_TRUE(Feed("PELCO-P", "A0 00 00 07 00 05 AF 0D").empty());
    EXPECT_TRUE(Feed("PELCO-D", "FF 81 00 08 20 20 C9").empty());
    // An empty window is selected and nothing is sent.
    EXPECT_EQ(Feed("PELCO-D", "FF 04 00 08 20 20 4C"), std::vector<std::string>{"select 3"});
    EXPECT_EQ(grid_.selected, 3);
    // Without the PTZ right the window is selected, the camera is not steered, nothing is shown.
    grid_.rights = ~(1u << RIGHT_PTZ);
    EXPECT_EQ(Feed("PELCO-D", "FF 01 00 08 20 20 49"), std::vector<std::string>{"select 0"});
    // A device deleted while its window still names it is not called.
    grid_.rights = ~0u;
    grid_.devices.RemoveDeviceById(1234);
    journal_.Clear();
    EXPECT_EQ(Feed("PELCO-D", "FF 01 00 08 20 20 49"), std::vector<std::string>{"select 0"});
}

}  // namespace
