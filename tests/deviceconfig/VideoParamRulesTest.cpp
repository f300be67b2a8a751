// The video page's rules and the colour panel's family rules: limits of a high-definition
// device, the order of the save's checks, the default tables, the stream records' bytes, the
// vendor colour buffers, and the slider writes' coalescing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deviceconfig/LatestValueWriter.h"
#include "deviceconfig/VideoParamRules.h"
#include "wire/DeviceTypes.h"

using namespace kv::cfg;

namespace {

std::vector<std::uint8_t> Hex(const char* hex) {
    std::vector<std::uint8_t> out;
    for (const char* p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

std::vector<std::uint8_t> BaseWithVersion(const char* version) {
    std::vector<std::uint8_t> b(88, 0);
    for (std::size_t i = 0; version[i] && i < 24; ++i)
        b[64 + i] = static_cast<std::uint8_t>(version[i]);
    return b;
}

}  // namespace

TEST(VideoRules, HighDefinitionComesFromTheVersionsFirstTwoCharacters) {
    const struct {
        const char* version;
        bool hd;
    } cases[] = {{"HD-V2.050", true}, {"HD", true}, {"hd-V2", false}, {"H", false},
                 {"", false},         {"V2.HD", false}, {"HDHDHDHDHDHDHDHDHDHDHDHD", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsHdVersion(c.version), c.hd) << c.version;
        EXPECT_EQ(IsHdBaseBlock(BaseWithVersion(c.version)), c.hd) << c.version;
    }
    // A version field filled to its end without a NUL is read within its 24 bytes.
    std::vector<std::uint8_t> full = BaseWithVersion("HDHDHDHDHDHDHDHDHDHDHDHD");
    EXPECT_TRUE(IsHdBaseBlock(full));
    EXPECT_FALSE(IsHdBaseBlock(std::vector<std::uint8_t>(40, 'H'))) << "a short block is no device's";
}

TEST(VideoRules, LimitsAndListsFollowTheDeviceAndTheChosenSize) {
    EXPECT_EQ(FrameRateMax(false), 25);
    EXPECT_EQ(FrameRateMax(true), 30);
    EXPECT_STREQ(FrameRateRangeText(false), "(1-25)");
    EXPECT_STREQ(FrameRateRangeText(true), "(1-30)");
    EXPECT_EQ(BitRateMax(false), 4000);
    EXPECT_EQ(BitRateMax(true), 8000);
    EXPECT_STREQ(BitRateRangeText(false), "(32-4000kbps)");
    EXPECT_STREQ(BitRateRangeText(true), "(32-8000kbps)");
    const std::vector<const char*> hdSizes = VideoSizeEntries(true);
    EXPECT_EQ(std::vector<std::string>(hdSizes.begin(), hdSizes.end()),
              (std::vector<std::string>{"D1", "CIF", "QCIF", "720P"}))
        << "the texts, wherever the compiler keeps them";
    ASSERT_EQ(VideoSizeEntries(false).size(), 3u);

    // size code -> entry shown, per device; and the code a save writes for the entry.
    const struct {
        int code;
        bool hd;
        int entry;
    } entries[] = {{1, false, 0}, {2, false, 1}, {3, false, 2}, {4, false, -1}, {4, true, 3},
                   {0, true, -1}, {5, true, -1}, {255, false, -1}};
    for (const auto& e : entries)
        EXPECT_EQ(VideoSizeEntry(e.code, e.hd), e.entry) << e.code << " hd " << e.hd;
    EXPECT_EQ(VideoSizeToWrite(0, 2), 1);
    EXPECT_EQ(VideoSizeToWrite(3, 1), 4);
    // No selection (a 720P stream on a device without 720P): the size goes back as read, not 0.
    EXPECT_EQ(VideoSizeToWrite(-1, 4), 4);
    EXPECT_EQ(StreamModeEntry(0), 0);
    EXPECT_EQ(StreamModeEntry(1), 1);
    EXPECT_EQ(StreamModeEntry(7), -1);
    EXPECT_EQ(StreamModeToWrite(-1, 7), 7);
    EXPECT_EQ(StreamModeToWrite(1, 0), 1);
}

TEST(VideoRules, TheSaveReportsTheFirstWrongValueInItsOrder) {
    const VideoForm good{{128, 128, 128, 128}, 25, 50, 2048, false, false};
    ASSERT_EQ(FirstRefusal(good), VideoCheck::None);
    auto with = [&](auto change) {
        VideoForm f = good;
        change(f);
        return FirstRefusal(f);
    };
    const struct {
        const char* what;
        std::function<void(VideoForm&)> change;
        VideoCheck expected;
    } cases[] = {
        {"hue before brightness", [](VideoForm& f) { f.colours = {300, 300, 0, 0}; }, VideoCheck::Hue},
        {"saturation before brightness", [](VideoForm& f) { f.colours = {-1, 0, 256, 0}; },
         VideoCheck::Saturation},
        {"brightness before contrast", [](VideoForm& f) { f.colours = {256, 0, 0, 999}; },
         VideoCheck::Brightness},
        {"contrast before the encoding", [](VideoForm& f) { f.colours[kContrast] = 256, f.frameRate = 0; },
         VideoCheck::Contrast},
        {"frame rate 0", [](VideoForm& f) { f.frameRate = 0; }, VideoCheck::FrameRate},
        {"frame rate 26 on a plain device", [](VideoForm& f) { f.frameRate = 26; }, VideoCheck::FrameRate},
        {"frame rate 30 on a high-definition device", [](VideoForm& f) { f.frameRate = 30, f.hd = true; },
         VideoCheck::None},
        {"frame rate 31 on a high-definition device", [](VideoForm& f) { f.frameRate = 31, f.hd = true; },
         VideoCheck::FrameRate},
        {"frame rate before I-frame interval", [](VideoForm& f) { f.frameRate = 0, f.iFrameInterval = 0; },
         VideoCheck::FrameRate},
        {"I-frame interval 117", [](VideoForm& f) { f.iFrameInterval = 117; }, VideoCheck::IFrameInterval},
        {"I-frame interval 116", [](VideoForm& f) { f.iFrameInterval = 116; }, VideoCheck::None},
        {"I-frame interval before bit rate", [](VideoForm& f) { f.iFrameInterval = 0, f.bitRate = 1; },
         VideoCheck::IFrameInterval},
        {"bit rate 4001 without 720P", [](VideoForm& f) { f.bitRate = 4001; }, VideoCheck::BitRate},
        {"bit rate 4001 with 720P", [](VideoForm& f) { f.bitRate = 4001, f.is720p = true; }, VideoCheck::None},
        {"bit rate 8000 with 720P", [](VideoForm& f) { f.bitRate = 8000, f.is720p = true; }, VideoCheck::None},
        {"bit rate 8001 with 720P", [](VideoForm& f) { f.bitRate = 8001, f.is720p = true; },
         VideoCheck::BitRate},
        {"bit rate 31", [](VideoForm& f) { f.bitRate = 31; }, VideoCheck::BitRate},
        {"bit rate 32", [](VideoForm& f) { f.bitRate = 32; }, VideoCheck::None},
        {"an untyped frame rate goes back unchecked", [](VideoForm& f) { f.frameRate = 0, f.checkFrameRate = false; },
         VideoCheck::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with(c.change), c.expected) << c.what;
}

TEST(VideoRules, DefaultColoursByDevice) {
    EXPECT_EQ(DefaultVideoColours(true, 2), (Colours{76, 127, 255, 15}));
    EXPECT_EQ(DefaultVideoColours(true, 4), (Colours{76, 127, 255, 15}));
    EXPECT_EQ(DefaultVideoColours(false, 4), (Colours{60, 127, 255, 2}));
    EXPECT_EQ(DefaultVideoColours(false, 1), (Colours{128, 127, 136, 141}));
    EXPECT_EQ(DefaultVideoColours(false, 0), (Colours{128, 127, 136, 141}));
}

// The stream records' bytes: a golden block written from the layout, not by our own encoder.
TEST(VideoRules, StreamRecordsReadAndWriteTheirBytesOnly) {
    std::vector<std::uint8_t> block(92, 0xEE);
    // first stream at 68: 25 fps, CBR, quant 6, res 0xAA, size 4, 3 x 0xBB, I 50, 2048 kbps
    const auto first = Hex("19 01 06 AA 04 BB BB BB 32 00 00 08");
    // second stream at 80: 12 fps, VBR, quant 9, res 0xCC, size 3, 3 x 0xDD, I 116, 256 kbps
    const auto second = Hex("0C 00 09 CC 03 DD DD DD 74 00 00 01");
    std::copy(first.begin(), first.end(), block.begin() + 68);
    std::copy(second.begin(), second.end(), block.begin() + 80);
    EXPECT_EQ(ReadStream(block, 0), (StreamValues{25, 1, 6, 4, 50, 2048}));
    EXPECT_EQ(ReadStream(block, 1), (StreamValues{12, 0, 9, 3, 116, 256}));

    std::vector<std::uint8_t> out = block;
    WriteStream(out, 1, StreamValues{30, 1, 3, 1, 100, 8000});
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 80, out.end()), Hex("1E 01 03 CC 01 DD DD DD 64 00 40 1F"));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 80),
              std::vector<std::uint8_t>(block.begin(), block.begin() + 80));

    // Every record read and written back unchanged gives the same bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> r(92);
        for (auto& b : r)
            b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> w = r;
        WriteStream(w, 0, ReadStream(r, 0));
        WriteStream(w, 1, ReadStream(r, 1));
        WriteColours(w, ReadColours(r));
        ASSERT_EQ(w, r);
    }
}

TEST(ColourPanelRules, FamiliesRangesAndDefaults) {
    const struct {
        int type;
        ColourFamily family;
        int max;
        std::optional<Colours> defaults;
    } cases[] = {
        {DEVICE_TYPE_LANGCHI, ColourFamily::LangChi, 255, Colours{110, 8, 128, 140}},
        {DEVICE_TYPE_I8, ColourFamily::I8, 128, Colours{5, 5, 5, 5}},
        {DEVICE_TYPE_XIONGMAI, ColourFamily::XiongMai, 128, Colours{64, 64, 64, 64}},
        {DEVICE_TYPE_QV, ColourFamily::QV, 100, Colours{50, 50, 50, 50}},
        {DEVICE_TYPE_KLY, ColourFamily::None, 100, std::nullopt},
        {DEVICE_TYPE_KLYPLT, ColourFamily::None, 100, std::nullopt},
        {DEVICE_TYPE_HIK, ColourFamily::None, 100, std::nullopt},
        {DEVICE_TYPE_JS, ColourFamily::None, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColourFamilyOf(c.type), c.family) << c.type;
        EXPECT_EQ(ColourRangeMax(c.type), c.max) << c.type;
        EXPECT_EQ(ColourPanelDefaults(c.family), c.defaults) << c.type;
    }
}

// The vendor buffers, each of its own size: LangChi's four bytes in its own order, QV's block.
TEST(ColourPanelRules, VendorBuffersKeepTheirLayouts) {
    const std::array<std::uint8_t, 4> langChi = {10, 20, 30, 40};  // brightness, contrast, saturation, hue
    Colours c = DecodeLangChiColours(langChi);
    EXPECT_EQ(c[kBrightness], 10);
    EXPECT_EQ(c[kContrast], 20);
    EXPECT_EQ(c[kSaturation], 30);
    EXPECT_EQ(c[kHue], 40);

    const QvColourBlock request = QvColourRequest(3);
    const auto expected = Hex("00000000 03000000 00000000 00000000 00000000 00000000 0000000000000000");
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()), expected);

    // As a device answers: u32 {7, ch 2, hue 11, saturation 22, contrast 33, brightness 44}, tail 0x5A.
    QvColourBlock answer{};
    const auto bytes = Hex("07000000 02000000 0B000000 16000000 21000000 2C000000 5A5A5A5A5A5A5A5A");
    std::copy(bytes.begin(), bytes.end(), answer.begin());
    c = DecodeQvColours(answer);
    EXPECT_EQ(c, (Colours{44, 11, 22, 33}));
    // Written back with new colours for channel 1: bytes 0-3 and 24-31 stay as the read left them.
    EncodeQvColours(answer, 1, Colours{50, 51, 52, 53});
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.end()),
              Hex("07000000 01000000 33000000 34000000 35000000 32000000 5A5A5A5A5A5A5A5A"));
}

// One write in flight; what the slider does meanwhile collapses into its latest value; the
// value the device holds is not written again.
TEST(LatestValueWriter, OneWriteInFlightAndTheLatestValueWins) {
    LatestValueWriter<int> w;
    w.Reset(100);
    EXPECT_EQ(w.Offer(100), std::nullopt) << "the device holds it";
    EXPECT_EQ(w.Offer(101), 101);
    EXPECT_TRUE(w.Busy());
    for (int v = 102; v <= 140; ++v)
        EXPECT_EQ(w.Offer(v), std::nullopt);
    EXPECT_EQ(w.Finished(true), 140) << "only the latest of the values offered meanwhile";
    EXPECT_EQ(w.Held(), 101);
    EXPECT_EQ(w.Finished(true), std::nullopt);
    EXPECT_EQ(w.Held(), 140);
    EXPECT_FALSE(w.Busy());

    // Dragged away and back to the held value while a write runs: the device gets the held
    // value again only if the write in flight changed it.
    EXPECT_EQ(w.Offer(150), 150);
    EXPECT_EQ(w.Offer(140), std::nullopt);
    EXPECT_EQ(w.Finished(true), 140);
    EXPECT_EQ(w.Finished(true), std::nullopt);
    EXPECT_EQ(w.Offer(141), 141);
    EXPECT_EQ(w.Offer(140), std::nullopt);
    EXPECT_EQ(w.Finished(false), std::nullopt) << "a refused write leaves the device at 140";
    EXPECT_EQ(w.Held(), 140);

    // A refused write with a value waiting: the waiting value goes next.
    EXPECT_EQ(w.Offer(7), 7);
    EXPECT_EQ(w.Offer(8), std::nullopt);
    EXPECT_EQ(w.Finished(false), 8);
    EXPECT_EQ(w.Finished(true), std::nullopt);
    EXPECT_EQ(w.Held(), 8);
    // Nothing known held (before the first read): the first value is always written.
    w.Reset(std::nullopt);
    EXPECT_EQ(w.Offer(8), 8);
}
