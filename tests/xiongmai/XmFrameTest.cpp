// The player stand-in's reading of the network library's stream items: each kind's prefix
// (written here by hand), and items that are cut short or announce more than they hold.
#include <gtest/gtest.h>

#include <string>

#include "sdk/h264play/XmFrame.h"
#include "support/TestUtil.h"

namespace {

using kv::xm::XmFrameKind;

std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(XmFrame, EachKindIsReadFromItsPrefix) {
    const struct {
        const char* hex;
        XmFrameKind kind;
        std::uint8_t codec;
        std::string payload;
    } cases[] = {
        {R"(00 00 01 FC  02  19  0000  00 00 00 5F  03 00 00 00  # key, H.265, 25 fps, seconds, length 3
            41 42 43)",
         XmFrameKind::KeyPicture, 2, "ABC"},
        {"00 00 01 FD  02 00 00 00  61 62  # picture of 2 bytes", XmFrameKind::Picture, 1, "ab"},
        {"00 00 01 FA  0E 02  04 00  D5 D5 D5 D5  # 4 A-law bytes", XmFrameKind::Audio, 1,
         "\xD5\xD5\xD5\xD5"},
        {"00 00 01 FD  00 00 00 00  # empty picture", XmFrameKind::Picture, 1, ""},
        // A length below what the item holds reads only the announced bytes.
        {"00 00 01 FD  01 00 00 00  61 62", XmFrameKind::Picture, 1, "a"},
    };
    for (const auto& c : cases) {
        const std::string item = kvtest::FromHex(c.hex);
        const auto v = kv::xm::ParseXmFrame(Bytes(item));
        ASSERT_TRUE(v) << c.hex;
        EXPECT_EQ(v->kind, c.kind) << c.hex;
        EXPECT_EQ(v->codec, c.codec) << c.hex;
        EXPECT_EQ(std::string(v->payload.begin(), v->payload.end()), c.payload) << c.hex;
    }
    // The makers write the same bytes.
    const std::string pic = "xyz";
    EXPECT_EQ(kv::xm::MakePictureItem(Bytes(pic)), kvtest::FromHex("00 00 01 FD 03 00 00 00") + pic);
    EXPECT_EQ(kv::xm::MakeAudioItem(Bytes(pic)), kvtest::FromHex("00 00 01 FA 0E 02 03 00") + pic);
    EXPECT_EQ(kv::xm::MakeKeyPictureItem(1, 25, 0x5F000000, Bytes(pic)),
              kvtest::FromHex("00 00 01 FC 01 19 00 00 00 00 00 5F 03 00 00 00") + pic);
}

TEST(XmFrame, ItemsThatAreCutOrOverAnnouncedAreRefused) {
    const char* bad[] = {
        "",
        "00 00 01",
        "00 00 01 FD 00 00 00",                             // shorter than the picture prefix
        "00 00 01 FC 01 19 00 00 00 00 00 5F 00 00 00",     // shorter than the key prefix
        "00 00 01 FD 03 00 00 00 61 62",                    // announces 3, holds 2
        "00 00 01 FD FF FF FF FF 61",                       // announces 4 GiB
        "00 00 01 FC 01 19 00 00 00 00 00 5F FF FF FF FF",  // key announcing 4 GiB
        "00 00 01 FA 0E 02 05 00 D5 D5 D5 D5",              // audio announcing one byte more
        "00 00 01 FB 00 00 00 00",                          // unknown marker
        "00 00 02 FD 00 00 00 00",                          // no start code
    };
    for (const char* hex : bad) {
        const std::string item = kvtest::FromHex(hex);
        EXPECT_FALSE(kv::xm::ParseXmFrame(Bytes(item))) << hex;
    }
}

}  // namespace
