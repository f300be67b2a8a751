// Every parameter block against hand-written bytes: encode, decode and round trip, with the
// reserved bytes carried through.
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "platform/Text.h"
#include "wire/DeviceParams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes text into a fixed char array through CopyToField, passing the array's full size N as the
// limit.
template <std::size_t N>
void PutField(std::array<char, N>& field, const char* text) {
    kv::CopyToField(field.data(), N, text);
}

const DaySegment kAllDay{1, 0, 0, 0, 23, 59, 59, 0};

// Checks one block type against its golden fixture: its byte size, the size table, the encoding,
// the decoding, and the rejection of an input one byte short.
template <class Block>
void CheckBlock(const char* fixture, const Block& expected) {
    SCOPED_TRACE(fixture);
    const Bytes golden = kvtest::DeviceFixture(fixture);
    ASSERT_EQ(golden.size(), Block::kSize);
    EXPECT_EQ(kv::ParamBlockSize(Block::kType), Block::kSize);

    // The buffer is four bytes longer than the block and prefilled with 0xEE, so a write past
    // kSize shows up as a changed byte at kSize.
    Bytes encoded(Block::kSize + 4, 0xEE);
    kv::EncodeParam(expected, encoded);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + Block::kSize), golden);
    EXPECT_EQ(encoded[Block::kSize], 0xEE) << "encoder wrote past the block";

    // Decoding the golden bytes must give back the expected block; since the tests set reserved
    // fields to nonzero values, this proves they survive both directions.
    Block decoded;
    ASSERT_TRUE(kv::DecodeParam(golden, decoded));
    EXPECT_TRUE(decoded == expected);

    // A decode of kSize - 1 bytes must fail and leave the target equal to what it held before, so
    // a failed decode writes nothing.
    Block untouched = expected;
    EXPECT_FALSE(kv::DecodeParam(std::span<const std::uint8_t>(golden).first(Block::kSize - 1), untouched));
    EXPECT_TRUE(untouched == expected);
}

// Reserved bytes get distinct nonzero values, so dropping or shifting any of them breaks the byte
// compare with the fixture.
TEST(ParamBlocks, Base) {
    BaseParam p;
    p.reserved0 = {0xAA, 0xBB, 0xCC, 0xDD};
    PutField(p.deviceId, "ID01");
    PutField(p.deviceName, "Front");
    p.videoStandard = 1;
    p.setTime = 1;
    p.videoChannels = 8;
    p.audioChannels = 4;
    p.alarmInputs = 16;
    p.alarmOutputs = 2;
    p.reserved54 = {0xEE, 0xFF};
    p.deviceTime = 1600000000;
    p.softwareVersion = 0x01020304;
    PutField(p.deviceKind, "HD-NVR");
    CheckBlock("param_base", p);
}

// Many fields are filled with distinct values, so two fields swapped or placed at the wrong offset
// cannot still match the golden bytes.
TEST(ParamBlocks, Network) {
    NetworkParam p;
    p.pppoeEnabled = 1;
    p.ddnsProvider = 3;
    p.platformType = 2;
    p.ipAddress = 0xC0A80140;
    p.subnetMask = 0xFFFFFF00;
    p.gateway = 0xC0A80101;
    p.multicastAddress = 0xEFFFFFFA;
    p.controlPort = 8000;
    p.dataPort = 8001;
    p.multicastPort = 8002;
    p.webPort = 80;
    p.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    p.reserved34 = 0x77;
    p.enabled3G = 1;
    p.registerServerIp = 0x0A000001;
    p.registerServerPort = 9000;
    p.reserved42 = {1, 2, 3, 4, 5, 6};
    PutField(p.deviceId, "NVR-7");
    PutField(p.pppoeAccount, "user");
    PutField(p.pppoePassword, "pw");
    PutField(p.ddnsAccount, "dd");
    PutField(p.ddnsPassword, "dp");
    PutField(p.ddnsHostName, "cam.example.org");
    PutField(p.ddnsServer, "ddns.example.org");
    PutField(p.registerServerText, "10.0.0.1");
    PutField(p.dnsServerText, "8.8.8.8");
    CheckBlock("param_network", p);
}

TEST(ParamBlocks, Record) {
    RecordParam p;
    p.recordEnabled0 = 1;
    p.recordEnabled = 1;
    p.autoOverwrite = 1;
    p.storageTargets = 11;
    p.schedule[0] = kAllDay;
    p.schedule[1] = {1, 8, 30, 0, 17, 0, 0, 0};
    p.everyDay = kAllDay;
    p.packageSeconds = 600;
    p.reserved70 = {0x12, 0x34};
    CheckBlock("param_record", p);
}

// Each case fits reading storageTargets as two decimal digits, the tens for the SD card and the
// ones for FTP: 11 gives both, 10 only the SD card, 1 only FTP and 0 neither.
TEST(ParamBlocks, RecordStorageDigits) {
    struct Case {
        std::uint8_t value;
        bool sd;
        bool ftp;
    };
    for (const Case c :
         {Case{11, true, true}, Case{10, true, false}, Case{1, false, true}, Case{0, false, false}}) {
        RecordParam p;
        p.storageTargets = c.value;
        EXPECT_EQ(p.StoresOnSdCard(), c.sd) << int(c.value);
        EXPECT_EQ(p.UploadsToFtp(), c.ftp) << int(c.value);
    }
}

TEST(ParamBlocks, Audio) {
    CheckBlock("param_audio", AudioParam{1, 1, 8});
}

TEST(ParamBlocks, Mask) {
    MaskParam p;
    p.areas[0].reserved0 = {1, 2, 3};
    p.areas[0].enabled = 1;
    p.areas[0].width = 352;
    p.areas[0].height = 288;
    p.areas[1].x = 16;
    p.areas[1].y = 32;
    p.areas[1].width = 64;
    p.areas[1].height = 48;
    CheckBlock("param_mask", p);
}

TEST(ParamBlocks, Motion) {
    MotionParam p;
    p.enabled = 1;
    p.reserved1 = 0x5A;
    p.relayOutputs = 3;
    p.recordChannels = 0x0F;
    p.autoClearMinutes = 30;
    p.sensitivity = 80;
    // Setting the first and last bytes of the area map pins both ends of it to their offsets in
    // the block.
    p.areaMap.front() = 0xFF;
    p.areaMap.back() = 0x80;
    p.schedule[0] = kAllDay;
    CheckBlock("param_motion", p);
}

TEST(ParamBlocks, RS) {
    CheckBlock("param_rs", RSParam{8, 1, 0, 2, 9600});
}

TEST(ParamBlocks, Sensor) {
    SensorParam p;
    p.enabled = 1;
    p.sensorType = 1;
    p.alarmOutputs = 3;
    p.recordChannels = 0x0F;
    p.autoClearMinutes = 10;
    p.mailNotice = 1;
    p.schedule[6] = {1, 18, 0, 0, 20, 0, 0, 0};
    CheckBlock("param_sensor", p);
}

TEST(ParamBlocks, Video) {
    VideoParam p;
    p.brightness = 0x80;
    p.hue = 0x40;
    p.saturation = 0x60;
    p.contrast = 0x70;
    p.osdFlags = 7;
    PutField(p.channelName, "Door");
    p.timeX = 10;
    p.timeY = 20;
    p.bitRateX = 30;
    p.bitRateY = 40;
    p.nameX = 50;
    p.nameY = 60;
    p.frameRate = 25;
    p.streamMode = 1;
    p.quantization = 4;
    p.reserved71 = 0x99;
    p.videoSize = 2;
    p.reserved73 = {1, 2, 3};
    p.iFrameInterval = 50;
    p.bitRateKbps = 2048;
    // reserved80 gets the bytes 0xA0 to 0xAB, all distinct, so any reordering within the field
    // fails the compare.
    for (std::uint8_t i = 0; i < 12; ++i)
        p.reserved80[i] = static_cast<std::uint8_t>(0xA0 + i);
    CheckBlock("param_video", p);
}

// Sizes 1 to 4 each give their own picture, while unknown sizes such as 0 and 9 fall back to 352
// by 288, the same as size 2.
TEST(ParamBlocks, VideoSizeGivesTheMaskPicture) {
    struct Case {
        std::uint8_t size;
        int w, h;
    };
    for (const Case c : {Case{1, 704, 576}, Case{2, 352, 288}, Case{3, 176, 144}, Case{4, 1280, 720},
                         Case{0, 352, 288}, Case{9, 352, 288}}) {
        const kv::VideoPixels s = kv::VideoSizePixels(c.size);
        EXPECT_EQ(s.width, c.w) << int(c.size);
        EXPECT_EQ(s.height, c.h) << int(c.size);
    }
}

TEST(ParamBlocks, VLoss) {
    CheckBlock("param_vloss", VLossParam{1, 3, 0x0F, 0, 5, 1});
}

TEST(ParamBlocks, Pan) {
    CheckBlock("param_pan", PanParam{7, {0x11, 0x22, 0x33}});
}

TEST(ParamBlocks, Capture) {
    CaptureParam p;
    p.pictureLimit = 100;
    p.intervalSeconds = 5;
    p.storageTargets = 7;
    // CountLimitOn is true when limitSwitch is 0 and false when it is 1, so the switch reads
    // inverted.
    p.limitSwitch = 0;
    p.schedule[3] = {1, 9, 0, 0, 18, 0, 0, 0};
    CheckBlock("param_capture", p);
    EXPECT_TRUE(p.CountLimitOn());
    p.limitSwitch = 1;
    EXPECT_FALSE(p.CountLimitOn());
}

TEST(ParamBlocks, Wifi) {
    WifiParam p;
    p.enabled = 1;
    p.securityMode = 2;
    p.authMode = 1;
    p.keyFormat = 1;
    p.keys[0].bits = 64;
    PutField(p.keys[0].key, "abcde");
    PutField(p.essid, "Office");
    PutField(p.sharedKey, "secret");
    PutField(p.ipText, "192.168.1.80");
    CheckBlock("param_wifi", p);
}

TEST(ParamBlocks, ThreeG) {
    Param3G p;
    p.dialMode = 1;
    p.connectionType = 2;
    p.signal = 75;
    PutField(p.ipText, "10.64.0.9");
    p.status = 1;
    p.simStatus = 2;
    CheckBlock("param_3g", p);
}

TEST(ParamBlocks, Ftp) {
    FtpParam p;
    PutField(p.server, "ftp.example.org");
    p.port = 21;
    p.mode = 1;
    p.uploadPictures = 1;
    PutField(p.userName, "ftpuser");
    PutField(p.password, "ftppw");
    PutField(p.path, "/cam");
    p.uploadInterval = 60;
    CheckBlock("param_ftp", p);
}

TEST(ParamBlocks, Mail) {
    MailParam p;
    PutField(p.sender, "cam@example.org");
    PutField(p.receivers[0], "a@example.org");
    PutField(p.receivers[1], "b@example.org");
    PutField(p.smtpServer, "smtp.example.org");
    p.serverPort = 25;
    PutField(p.userName, "cam");
    PutField(p.password, "mailpw");
    CheckBlock("param_mail", p);
}

TEST(ParamBlocks, RSEx) {
    CheckBlock("param_rs_ex", RSParamEx{8, 1, 0, 1, 9600, 3, {}});
}

TEST(ParamBlocks, MotionEx) {
    MotionParamEx p;
    p.enabled = 1;
    p.autoClearMinutes = 15;
    p.sensitivity = 60;
    p.schedule[0] = {1, 0, 0, 0, 23, 59, 59, 1};
    p.areas[0] = {0, 0, 640, 360};
    p.areas[1] = {640, 360, 640, 360};
    CheckBlock("param_motion_ex", p);
}

// For every parameter type, the size of its block and whether it ignores the channel.
TEST(ParamBlocks, TypeTable) {
    struct Case {
        int type;
        std::size_t size;
        bool ignoresChannel;
    };
    // Types 0, 1 and 12 ignore the channel; 12 is known but has no block, so its size is 0; the
    // unknown types 17 and -1 also give 0 but do not ignore the channel.
    const Case cases[] = {{0, 88, true},    {1, 328, true},   {2, 72, false},   {3, 4, false},
                          {4, 80, false},   {5, 304, false},  {6, 8, false},    {7, 72, false},
                          {8, 92, false},   {9, 8, false},    {10, 4, false},   {11, 84, false},
                          {12, 0, true},    {13, 204, false}, {14, 25, false},  {15, 200, false},
                          {16, 516, false}, {28, 12, false},  {29, 112, false}, {17, 0, false},
                          {-1, 0, false}};
    // Both lookups are checked for each type, so a type that appears in only one of the two tables
    // fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(kv::ParamBlockSize(c.type), c.size) << c.type;
        EXPECT_EQ(kv::ParamTypeIgnoresChannel(c.type), c.ignoresChannel) << c.type;
    }
}

}  // namespace
