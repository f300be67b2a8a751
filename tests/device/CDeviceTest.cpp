// The device base: text and channel accessors, the answers of operations a family does not
// support, the stored record, and the callback barrier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DeviceFixture.h"
#include "FakeDevice.h"
#include "FakeHub.h"
#include "device/CDevice.h"
#include "wire/DeviceMessage.h"
#include "wire/MediaPacket.h"

namespace {

using kvtest::FakeDevice;
using Bytes = std::vector<std::uint8_t>;

// A device of a family that implements nothing beyond the base.
class BareDevice : public CDevice {};

// Exercises the device base through BareDevice, which adds nothing, and through FakeDevice where a
// family must store a record. Text setters are checked to cut at one byte under the field size
// without splitting a UTF-8 character, to ignore null and to clear on an empty text; channel
// accessors ignore channels outside the channel count, itself bounded at 32. Records are written
// to and read from tmpfile streams and compared with fixtures. Callback tests send messages and
// packets through FakeHub and check the guards and tokens that removal waits on.
std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// A temporary file that is closed and removed at the end of the scope.
struct TempFile {
    // tmpfile opens an anonymous file that is removed when closed; it may answer null, hence the
    // check in the destructor.
    std::FILE* f = std::tmpfile();
    ~TempFile() {
        if (f) std::fclose(f);
    }
    // Flushing and rewinding first makes pending writes visible and starts the read at byte 0; the
    // position is left at the end.
    Bytes Contents() const {
        std::fflush(f);
        std::rewind(f);
        Bytes out;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(static_cast<std::uint8_t>(c));
        return out;
    }
    // On a fresh file this sets the whole content; the last rewind makes a following LoadRecord
    // read from byte 0.
    void Replace(const Bytes& bytes) {
        std::rewind(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
        std::rewind(f);
    }
};

TEST(DeviceText, SettersCutOnFieldSizeAndCharacterBoundaries) {
    const std::string dai = "\xe5\xa4\xa7";  // a 3-byte UTF-8 character
    struct Case {
        const char* what;
        std::function<void(CDevice&, const char*)> set;
        std::function<std::string(const CDevice&)> get;
        std::string input;
        std::string expected;
    };
    auto ch0Name = [](const CDevice& d) { return std::string(d.Stored().GetChannelName(0)); };
    // Each expected text is at most one byte under its field: 40 'a' keep 31; "abcde" plus a
    // 3-byte character is 8 bytes, the character would cross the 7-byte cut, so only "abcde" is
    // kept.
    const Case cases[] = {
        {"address 40", [](CDevice& d, const char* t) { d.Stored().SetAddress(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetAddress()); }, Repeat('a', 40),
         Repeat('a', 31)},
        {"address exact 31", [](CDevice& d, const char* t) { d.Stored().SetAddress(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetAddress()); }, Repeat('a', 31),
         Repeat('a', 31)},
        {"second address", [](CDevice& d, const char* t) { d.Stored().SetAddress2(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetAddress2()); }, Repeat('b', 33),
         Repeat('b', 31)},
        {"user name 8", [](CDevice& d, const char* t) { d.Stored().SetUserName(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetUserName()); }, "operator", "operato"},
        {"user name with a character across the cut",
         [](CDevice& d, const char* t) { d.Stored().SetUserName(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetUserName()); }, "abcde" + dai, "abcde"},
        {"password 8", [](CDevice& d, const char* t) { d.Stored().SetPassword(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetPassword()); }, "12345678", "1234567"},
        {"name 70", [](CDevice& d, const char* t) { d.Stored().SetName(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetName()); }, Repeat('n', 70),
         Repeat('n', 63)},
        {"name of 21 wide characters", [](CDevice& d, const char* t) { d.Stored().SetName(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetName()); },
         [&] {
             // 22 copies make 66 bytes, more than the 63 the name holds.
             std::string s;
             for (int i = 0; i < 22; ++i)
                 s += dai;
             return s;
         }(),
         [&] {
             // 21 copies make exactly 63 bytes, the longest run of whole characters that fits.
             std::string s;
             for (int i = 0; i < 21; ++i)
                 s += dai;
             return s;
         }()},
        {"channel name 64", [](CDevice& d, const char* t) { d.Stored().SetChannelName(0, t); }, ch0Name,
         Repeat('c', 64), Repeat('c', 63)},
        {"device number 32", [](CDevice& d, const char* t) { d.SetDevNumId(t); },
         [](const CDevice& d) { return std::string(d.GetDevNumId()); }, Repeat('9', 32), Repeat('9', 31)},
        {"software version 40", [](CDevice& d, const char* t) { d.SetSoftVersion(t); },
         [](const CDevice& d) { return std::string(d.GetSoftVersion()); }, Repeat('3', 40), Repeat('3', 31)},
        {"aux text 32", [](CDevice& d, const char* t) { d.Stored().SetAuxText(t); },
         [](const CDevice& d) { return std::string(d.Stored().GetAuxText()); }, Repeat('x', 32),
         Repeat('x', 31)},
    };
    for (const Case& c : cases) {
        BareDevice d;
        // A count of 4 keeps channel 0 in range for the channel-name case.
        d.Stored().SetChannelCount(4);
        c.set(d, c.input.c_str());
        EXPECT_EQ(c.get(d), c.expected) << c.what;
        // Null must leave the earlier text, while the empty text that follows must clear it.
        c.set(d, nullptr);
        EXPECT_EQ(c.get(d), c.expected) << c.what << ": a null text must be ignored";
        c.set(d, "");
        EXPECT_EQ(c.get(d), "") << c.what;
    }
}

TEST(DeviceText, LongerTextOverwritesShorterFully) {
    BareDevice d;
    d.Stored().SetAddress("192.168.100.200");
    d.Stored().SetAddress("10.0.0.1");
    EXPECT_STREQ(d.Stored().GetAddress(), "10.0.0.1");
    const _stDeviceLoginInfo r = d.GetLoginRecord();
    // The new address is 8 bytes with its terminator at index 8, so every byte from 8 on being
    // zero shows the longer old address left no tail.
    for (std::size_t i = 8; i < r.address.size(); ++i)
        EXPECT_EQ(r.address[i], 0) << i;
}

TEST(DeviceChannels, OutOfRangeChannelsAreIgnoredAndAnsweredWithZero) {
    BareDevice d;
    d.Stored().SetChannelCount(4);
    // -1 is negative, 4 equals the count, 31 and 32 sit around the 32-channel bound, and 1000 is
    // far out.
    for (int ch : {-1, 4, 31, 32, 1000}) {
        d.Stored().SetManualRecording(ch, 1);
        d.Stored().SetPlanRecording(ch, 1);
        d.Stored().SetAlarmRecording(ch, 1);
        d.Stored().SetSoundOn(ch, 1);
        d.Stored().SetTalkOn(ch, 1);
        d.Stored().SetChannelName(ch, "x");
        d.Stored().SetChannelPlaying(ch, 1);
        d.Stored().SetChannelStream(ch, 1);
        d.Stored().SetChannelRecording(ch, 1);
        EXPECT_EQ(d.Stored().IsManualRecording(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsPlanRecording(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsAlarmRecording(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsRecording(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsSoundOn(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsTalkOn(ch), 0) << ch;
        EXPECT_EQ(d.Stored().GetChannelName(ch), nullptr) << ch;
        EXPECT_EQ(d.Stored().IsChannelPlaying(ch), 0) << ch;
        EXPECT_EQ(d.Stored().GetChannelStream(ch), 0) << ch;
        EXPECT_EQ(d.Stored().IsChannelRecording(ch), 0) << ch;
    }
    // The record's arrays stay zero, so no out-of-range write landed in any slot.
    const _stDeviceLoginInfo r = d.GetLoginRecord();
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(r.channelPlaying[i], 0) << i;
        EXPECT_EQ(r.channelNames[i][0], 0) << i;
    }
}

TEST(DeviceChannels, InRangeFlagsAreIndependent) {
    BareDevice d;
    d.Stored().SetChannelCount(4);
    // IsRecording answers 1 from plan recording alone, and later from alarm recording alone, while
    // the other flags stay apart.
    d.Stored().SetPlanRecording(2, 1);
    EXPECT_EQ(d.Stored().IsRecording(2), 1);
    EXPECT_EQ(d.Stored().IsManualRecording(2), 0);
    EXPECT_EQ(d.Stored().IsRecording(1), 0);
    d.Stored().SetAlarmRecording(3, 1);
    d.Stored().SetPlanRecording(2, 0);
    EXPECT_EQ(d.Stored().IsRecording(2), 0);
    EXPECT_EQ(d.Stored().IsRecording(3), 1);
    d.Stored().SetTalkOn(0, 1);
    EXPECT_EQ(d.Stored().IsTalkOn(0), 1);
    EXPECT_EQ(d.Stored().IsSoundOn(0), 0);
    d.Stored().SetChannelStream(1, 1);
    EXPECT_EQ(d.Stored().GetChannelStream(1), 1);
    // The stream choice lands in the login record's channelStream array at the same index.
    EXPECT_EQ(d.GetLoginRecord().channelStream[1], 1);
}

TEST(DeviceChannels, CountAbove32IsKeptButBoundsEveryAccessAt32) {
    FakeDevice d(DEVICE_TYPE_KLY, "nvr");
    // A count of 64 is stored as given, but FlagChannelBound stays 32, so channels 32 to 63 are
    // inside the count yet refused by every accessor.
    d.Stored().SetChannelCount(64);
    EXPECT_EQ(d.Stored().GetChannelCount(), 64);
    EXPECT_EQ(d.GetLoginRecord().channelCount, 64);
    EXPECT_EQ(d.Stored().FlagChannelBound(), 32);
    d.Stored().SetManualRecording(31, 1);
    d.Stored().SetChannelName(31, "last");
    d.Stored().SetChannelRecording(31, 1);
    EXPECT_EQ(d.Stored().IsManualRecording(31), 1);
    EXPECT_STREQ(d.Stored().GetChannelName(31), "last");
    for (int ch = 32; ch < 64; ++ch) {
        d.Stored().SetManualRecording(ch, 1);
        d.Stored().SetSoundOn(ch, 1);
        d.Stored().SetChannelName(ch, "beyond");
        d.Stored().SetChannelPlaying(ch, 1);
        d.Stored().SetChannelStream(ch, 1);
        d.Stored().SetChannelRecording(ch, 1);
        EXPECT_EQ(d.Stored().IsManualRecording(ch), 0) << ch;
        EXPECT_EQ(d.Stored().GetChannelName(ch), nullptr) << ch;
        EXPECT_EQ(d.Stored().IsChannelRecording(ch), 0) << ch;
    }
    // The fields after the per-channel arrays are untouched.
    const _stDeviceLoginInfo r = d.GetLoginRecord();
    for (std::uint8_t b : r.reserved2392)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(r.channelRecording[31], 1);
}

TEST(DeviceChannels, NegativeCountAllowsNoChannel) {
    BareDevice d;
    // A negative count leaves no valid channel, not even 0.
    d.Stored().SetChannelCount(-3);
    d.Stored().SetManualRecording(0, 1);
    EXPECT_EQ(d.Stored().IsManualRecording(0), 0);
    EXPECT_EQ(d.Stored().GetChannelName(0), nullptr);
}

TEST(DeviceBase, ConstructedState) {
    BareDevice d;
    EXPECT_EQ(d.GetDeviceType(), 0);
    EXPECT_EQ(d.GetDeviceId(), -1);
    EXPECT_EQ(d.IsLoggedIn(), 0);
    EXPECT_EQ(d.GetStatus(), 0);
    EXPECT_EQ(d.Stored().GetChannelCount(), 0);
    EXPECT_EQ(d.GetInfoBlock(), _stDeviceInfoBlock());
    const std::uint8_t* extra = d.GetPlayExtra();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(extra[i], 0);
    // A temporary BareDevice gets a different token, so tokens are unique per device.
    EXPECT_NE(d.GetCallbackToken(), BareDevice().GetCallbackToken());
}

TEST(DeviceBase, PlainValueAccessors) {
    BareDevice d;
    d.SetDeviceId(12);
    d.SetLoggedIn(1);
    d.SetStatus(DEVICE_STATUS_USER_DISCONNECTED);
    d.Stored().SetLoginNetMode(2);
    d.Stored().SetControlPort(37777);
    d.Stored().SetMediaPort(37778);
    d.Stored().SetLoginType(3);
    const std::uint8_t extra[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    d.SetPlayExtra(extra);
    // A null extra is ignored, leaving the 16 bytes set just before.
    d.SetPlayExtra(nullptr);
    EXPECT_EQ(d.GetDeviceId(), 12);
    EXPECT_EQ(d.IsLoggedIn(), 1);
    EXPECT_EQ(d.GetStatus(), DEVICE_STATUS_USER_DISCONNECTED);
    EXPECT_EQ(d.Stored().GetLoginNetMode(), 2);
    EXPECT_EQ(d.Stored().GetControlPort(), 37777);
    EXPECT_EQ(d.Stored().GetMediaPort(), 37778);
    EXPECT_EQ(d.Stored().GetLoginType(), 3);
    EXPECT_EQ(std::memcmp(d.GetPlayExtra(), extra, 16), 0);
    const _stDeviceLoginInfo r = d.GetLoginRecord();
    EXPECT_EQ(r.loginNetMode, 2);
    EXPECT_EQ(r.status, DEVICE_STATUS_USER_DISCONNECTED);
}

TEST(DeviceBase, DeviceNumberFillsBothCopiesAndInfoBlockIsOnlyKeptByFamiliesThatStoreIt) {
    BareDevice d;
    d.SetDevNumId("SN-0042");
    EXPECT_STREQ(d.GetDevNumId(), "SN-0042");
    _stDeviceInfoBlock block;
    block.bytes[120] = 0x12;
    // A bare device does not keep the block, so byte 120 still reads 0.
    d.SetInfoBlock(block);
    EXPECT_EQ(d.GetInfoBlock().At(120), 0);
}

TEST(DeviceInfoBlock, TextsAndShortBlocks) {
    // A 504-byte block holds the device number at offset 4 and the version at offset 64; At past
    // the end answers 0, and 503 bytes are refused.
    Bytes raw(504, 0);
    const char num[] = "DVR-0001";
    const char ver[] = "3.5.1 build 7";
    std::memcpy(raw.data() + 4, num, sizeof num);
    std::memcpy(raw.data() + 64, ver, sizeof ver);
    raw[120] = 0xAB;
    raw[121] = 0xCD;
    auto block = _stDeviceInfoBlock::FromBytes(raw);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->DevNumText(), "DVR-0001");
    EXPECT_EQ(block->VersionText(), "3.5.1 build 7");
    EXPECT_EQ(block->At(120), 0xAB);
    EXPECT_EQ(block->At(121), 0xCD);
    EXPECT_EQ(block->At(504), 0);
    EXPECT_FALSE(_stDeviceInfoBlock::FromBytes(std::span<const std::uint8_t>(raw).first(503)));
    // A device-number text without a terminator stops at 32 bytes.
    std::memset(raw.data() + 4, 'Z', 60);
    EXPECT_EQ(_stDeviceInfoBlock::FromBytes(raw)->DevNumText(), std::string(32, 'Z'));
}

TEST(DeviceSlots, AbsentAnswersOfAFamilyThatSupportsNothing) {
    BareDevice d;
    d.Stored().SetChannelCount(4);
    struct Case {
        int slot;
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // The slot numbers only label failures; every base operation answers 0.
    const Case cases[] = {
        {8, "LoadRecord", [&] { return d.LoadRecord(nullptr); }, 0},
        {9, "SaveRecord", [&] { return d.SaveRecord(nullptr); }, 0},
        {44, "Login", [&] { return d.Login(); }, 0},
        {45, "Logout", [&] { return d.Logout(1); }, 0},
        {46, "ShowPlay", [&] { return d.ShowPlay(0); }, 0},
        {47, "HidePlay", [&] { return d.HidePlay(0); }, 0},
        {48, "StartRealPlay", [&] { return d.StartRealPlay(0, 5, 0, 0); }, 0},
        {49, "StopRealPlayEx", [&] { return d.StopRealPlayEx(0, 1); }, 0},
        {50, "StopRealPlay", [&] { return d.StopRealPlay(0); }, 0},
        {51, "SetStreamType", [&] { return d.SetStreamType(0, 1); }, 0},
        {52, "ChangeWindow", [&] { return d.ChangeWindow(0, 6, 0); }, 0},
        {53, "SetVolume", [&] { return d.SetVolume(0, 50); }, 0},
        {54, "SetMute", [&] { return d.SetMute(0, 1); }, 0},
        {55, "OpenSoundVoice", [&] { return d.OpenSoundVoice(0, 1); }, 0},
        {57, "OpenSound", [&] { return d.OpenSound(0); }, 0},
        {58, "CloseSound", [&] { return d.CloseSound(0); }, 0},
        {59, "CapturePicture", [&] { return d.CapturePicture(0, "/tmp/x.bmp"); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << "slot " << c.slot << " " << c.name;
    // The calls only some families have are capabilities a bare device does not have.
    EXPECT_EQ(d.As<kv::IRemoteParams>(), nullptr);
    EXPECT_EQ(d.As<kv::IPtzControl>(), nullptr);
    EXPECT_EQ(d.As<kv::ITalk>(), nullptr);
    EXPECT_EQ(d.As<kv::IFirmwareUpdate>(), nullptr);
    EXPECT_EQ(d.As<kv::IDeviceControl>(), nullptr);
    EXPECT_EQ(d.As<kv::IDigitalZoom>(), nullptr);
    EXPECT_EQ(d.As<kv::ISdkRecord>(), nullptr);
    EXPECT_EQ(d.As<kv::IPictureColour>(), nullptr);
    EXPECT_EQ(d.As<kv::IPlatformRelay>(), nullptr);
    EXPECT_EQ(d.IsLoggedIn(), 0);
}

TEST(DeviceRecord, FamiliesWithoutAnEntryWriteNothing) {
    // SaveRecord of these families answers 0 and writes no byte.
    for (int type : {2, 3, 5, 6, 10, 11}) {
        FakeDevice d(type, "other");
        TempFile file;
        EXPECT_EQ(d.SaveRecord(file.f), 0) << type;
        EXPECT_TRUE(file.Contents().empty()) << type;
    }
}

// One value per field so the saved entry can be compared byte for byte with the fixture; the
// 7-character password fits its 7-byte limit.
void FillLobby(CDevice& d) {
    d.SetDeviceId(7);
    d.Stored().SetLoginNetMode(1);
    d.Stored().SetChannelCount(4);
    d.Stored().SetAddress("192.168.1.64");
    d.Stored().SetAddress2("10.0.0.2");
    d.Stored().SetControlPort(8000);
    d.Stored().SetMediaPort(8001);
    d.Stored().SetUserName("admin");
    d.Stored().SetPassword("1234567");
    d.Stored().SetLoginType(2);
    std::uint8_t extra[16];
    for (std::uint8_t i = 0; i < 16; ++i)
        extra[i] = static_cast<std::uint8_t>(i + 1);
    d.SetPlayExtra(extra);
    d.Stored().SetName("Lobby");
    d.Stored().SetChannelName(0, "Gate");
    d.Stored().SetChannelName(1, "Hall");
    d.Stored().SetChannelPlaying(0, 1);
    d.Stored().SetChannelStream(1, 1);
    d.Stored().SetChannelRecording(0, 1);
    d.SetStatus(4);
}

TEST(DeviceRecord, SaveWritesTheGoldenEntryWithoutThePassword) {
    FakeDevice d(DEVICE_TYPE_KLY, "kly", nullptr, true);
    FillLobby(d);
    TempFile file;
    // 2656 bytes are written: 4 before the 2652-byte record that LoadRecord reads, as the later
    // test skipping 4 bytes shows.
    EXPECT_EQ(d.SaveRecord(file.f), 2656);
    EXPECT_EQ(file.Contents(), kvtest::DeviceFixture("device_dat_entry"));
    EXPECT_STREQ(d.Stored().GetPassword(), "1234567") << "the device keeps its password";
    // A null file answers 0.
    EXPECT_EQ(d.SaveRecord(nullptr), 0);
}

TEST(DeviceRecord, SaveCopiesTheDeviceIdIntoTheRecord) {
    FakeDevice d(DEVICE_TYPE_KLYPLT, "plt", nullptr, true);
    d.SetDeviceId(300);
    TempFile file;
    ASSERT_EQ(d.SaveRecord(file.f), 2656);
    const Bytes bytes = file.Contents();
    EXPECT_EQ(bytes[0], 4);
    // The id sits at the start of the record, little-endian: 300 is 0x012C, giving 0x2C and then
    // 0x01.
    EXPECT_EQ(bytes[4], 300 & 0xFF);
    EXPECT_EQ(bytes[5], 300 >> 8);
    EXPECT_EQ(bytes[4 + 132], 4) << "vendor type byte";
    EXPECT_EQ(d.GetLoginRecord().deviceId, 300);
}

TEST(DeviceRecord, LoadClearsOpenFlagsAndByte130AndCopiesTheAddress) {
    Bytes record = kvtest::DeviceFixture("login_info");
    // Byte 130 is set so the test can check that loading clears it; it reads back as
    // reserved128[2].
    record[130] = 0x55;
    FakeDevice d(DEVICE_TYPE_KLY, "kly", nullptr, true);
    TempFile file;
    file.Replace(record);
    EXPECT_EQ(d.LoadRecord(file.f), 2652);
    EXPECT_EQ(d.GetDeviceId(), 7);
    EXPECT_EQ(d.GetStatus(), 4);
    EXPECT_EQ(d.Stored().GetChannelCount(), 4);
    // The second address reads back the record's address, and the channel's playing flag is
    // cleared while its recording flag and stream are kept.
    EXPECT_STREQ(d.Stored().GetAddress2(), "192.168.1.64");
    EXPECT_STREQ(d.Stored().GetChannelName(1), "Hall");
    EXPECT_EQ(d.Stored().IsChannelPlaying(0), 0);
    EXPECT_EQ(d.Stored().IsChannelRecording(0), 1);
    EXPECT_EQ(d.Stored().GetChannelStream(1), 1);
    EXPECT_STREQ(d.Stored().GetPassword(), "1234567");
    EXPECT_EQ(d.GetLoginRecord().reserved128[2], 0);
}

TEST(DeviceRecord, LoadOfASavedEntryKeepsTheDevicePassword) {
    Bytes entry = kvtest::DeviceFixture("device_dat_entry");
    FakeDevice d(DEVICE_TYPE_KLY, "kly", nullptr, true);
    d.Stored().SetPassword("secret");
    TempFile file;
    // A saved entry carries a zeroed password, so loading it leaves the device's own password
    // while the name comes from the entry.
    file.Replace(Bytes(entry.begin() + 4, entry.end()));
    ASSERT_EQ(d.LoadRecord(file.f), 2652);
    EXPECT_STREQ(d.Stored().GetPassword(), "secret");
    EXPECT_STREQ(d.Stored().GetName(), "Lobby");
}

TEST(DeviceRecord, ShortRecordLoadsNothing) {
    Bytes record = kvtest::DeviceFixture("login_info");
    // 2000 bytes are short of the 2652-byte record: the load answers 0 and the name and id stay as
    // they were, as they do for a null file or a bare device.
    record.resize(2000);
    FakeDevice d(DEVICE_TYPE_KLY, "kly", nullptr, true);
    d.Stored().SetName("Kept");
    d.SetDeviceId(3);
    TempFile file;
    file.Replace(record);
    EXPECT_EQ(d.LoadRecord(file.f), 0);
    EXPECT_STREQ(d.Stored().GetName(), "Kept");
    EXPECT_EQ(d.GetDeviceId(), 3);
    EXPECT_EQ(d.LoadRecord(nullptr), 0);
    BareDevice bare;
    EXPECT_EQ(bare.LoadRecord(file.f), 0);
}

TEST(DeviceCallbacks, MessagesAndPacketsReachTheHub) {
    kvtest::FakeHub hub;
    BareDevice d;
    d.SetDeviceId(5);
    // Without an attached hub there is no callback, so the message answers 0.
    EXPECT_EQ(d.EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0), 0) << "no callback yet";
    hub.Attach(d);
    const auto text = kv::NumberText(2);
    EXPECT_EQ(d.EmitMessage(MSG_VIDEO_OPENED, text.data(), 4), 1);
    std::uint8_t packet[40] = {0x58, 0x43, 0x58, 0x42, 0x56};
    // The channel, the kind, expected to arrive as 0xE0, and all 40 bytes reach the hub unchanged.
    d.EmitData(3, kv::kDataKindVideo, kv::kDataKind2, packet, sizeof packet);
    const auto messages = hub.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].deviceId, 5u);
    EXPECT_EQ(messages[0].code, MSG_VIDEO_OPENED);
    EXPECT_EQ(kv::ParseNumberText(messages[0].text.data(), messages[0].length), 2);
    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].channel, 3);
    EXPECT_EQ(packets[0].kind, 0xE0u);
    EXPECT_EQ(packets[0].bytes.size(), 40u);

    // After the hub begins shutting down, a message answers 0 and the hub's count stays at 1.
    hub.BeginShutdown();
    EXPECT_EQ(d.EmitMessage(MSG_DEVICE_DISCONNECTED, nullptr, 0), 0);
    EXPECT_EQ(hub.MessageCount(), 1u);
}

TEST(DeviceCallbacks, HubKeepsAtMost512BytesOfText) {
    kvtest::FakeHub hub;
    BareDevice d;
    hub.Attach(d);
    const std::string big(600, 'q');
    // 600 bytes of text reach the hub as 512, and the recorded length is cut to match.
    d.EmitMessage(MSG_DEVICE_INFO, big.data(), static_cast<std::uint16_t>(big.size()));
    ASSERT_EQ(hub.Messages().size(), 1u);
    EXPECT_EQ(hub.Messages()[0].text.size(), 512u);
    EXPECT_EQ(hub.Messages()[0].length, 512);
}

TEST(DeviceCallbacks, QuiescedDeviceRefusesGuardsAndSendsNothing) {
    kvtest::FakeHub hub;
    BareDevice d;
    hub.Attach(d);
    const CDevice::CallbackToken token = d.GetCallbackToken();
    {
        // A token lookup yields a guard pointing at the device, and a second guard on the same
        // thread does not block.
        CDevice::CallbackGuard guard = CDevice::GuardCallback(token);
        ASSERT_TRUE(guard);
        EXPECT_EQ(guard.get(), &d);
        CDevice::CallbackGuard nested = d.GuardCallback();
        EXPECT_TRUE(nested) << "guards nest on one thread";
    }
    // Once quiesced, the device refuses guards by token or by call, and messages answer 0 with
    // nothing reaching the hub.
    d.QuiesceCallbacks();
    EXPECT_TRUE(d.CallbacksClosing());
    EXPECT_FALSE(CDevice::GuardCallback(token));
    EXPECT_FALSE(d.GuardCallback());
    EXPECT_EQ(d.EmitMessage(MSG_DEVICE_RECONNECTED, nullptr, 0), 0);
    EXPECT_EQ(hub.MessageCount(), 0u);
    d.QuiesceCallbacks();  // a second call returns at once
    EXPECT_FALSE(CDevice::GuardCallback(0)) << "no device has token 0";
}

TEST(DeviceCallbacks, TokenOfADestroyedDeviceFindsNothing) {
    CDevice::CallbackToken token;
    {
        BareDevice d;
        token = d.GetCallbackToken();
        EXPECT_TRUE(CDevice::GuardCallback(token));
    }
    // After destruction the token finds nothing.
    EXPECT_FALSE(CDevice::GuardCallback(token));
}

TEST(DeviceCallbacks, GuardsMoveWithoutLeavingTwice) {
    BareDevice d;
    CDevice::CallbackGuard a = d.GuardCallback();
    // A moved-from guard is empty, so only the guard it moved to releases the device.
    CDevice::CallbackGuard b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    CDevice::CallbackGuard c;
    c = std::move(b);
    EXPECT_TRUE(c);
    c = CDevice::CallbackGuard();
    EXPECT_FALSE(c);
    d.QuiesceCallbacks();  // would block forever if a guard had leaked
}

}  // namespace
