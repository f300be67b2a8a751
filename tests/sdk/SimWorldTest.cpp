// World files: the shipped world, the format's defaults and the errors it reports.
#include "sdk/sim/SimEndpoint.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimWorld.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <set>

using namespace kv::sim;

// Loads the world with now fixed at 1'800'000'000, so any relative recording starts in the file
// resolve the same way on each run.
TEST(SimWorld, ShippedWorldHasEveryFamilyOnLoopback) {
    std::string err;
    auto w = LoadWorldFile((kvtest::SourceDir() / "sdk/worlds/default.xml").string(), 1'800'000'000, &err);
    ASSERT_TRUE(w) << err;
    std::set<uint32_t> families;
    for (const auto& d : w->devices) {
        families.insert(d.family);
        // rfind with position 0 matches only at the start, so this is a prefix check on "127.".
        EXPECT_EQ(d.address.rfind("127.", 0), 0u) << d.name;
        EXPECT_NE(d.controlPort, 0) << d.name;
        for (uint16_t c = 0; c < d.channels; ++c) {
            EXPECT_FALSE(d.mainStreams[c].clip.empty()) << d.name << " channel " << c;
            EXPECT_FALSE(d.subStreams[c].clip.empty()) << d.name << " channel " << c;
        }
    }
    // The set must match exactly, so adding a family to or dropping one from the shipped world
    // fails this check.
    EXPECT_EQ(families, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 10, 11}));
    // At least one main stream across all devices must use an .h265 clip.
    bool hevc = false;
    for (const auto& d : w->devices)
        for (const auto& s : d.mainStreams)
            hevc = hevc || s.clip.ends_with(".h265");
    EXPECT_TRUE(hevc);
}

TEST(SimWorld, ReadsDevicesStreamsAndRecordings) {
    const char* xml = R"(<world searchPort="1234">
      <device name="a" family="hik" address="127.0.0.61" controlPort="8000" channels="3" firstChannel="33"
              user="u" password="p" mac="00:1A:2b:3c:4d:5e" mask="255.255.255.0" gateway="127.0.0.254">
        <stream channel="*" clip="main.h264"/>
        <stream channel="2" kind="sub" clip="sub.h264" fps="15"/>
        <recording channel="*" start="now-100" duration="60" type="6"/>
        <recording channel="1" start="2026-12-14 08:00:00" duration="10"/>
      </device>
      <device name="b" family="11"/>
    </world>)";
    std::string err;
    // now is 1000, which fixes how "now-100" is read below.
    auto w = ParseWorld(xml, 1000, &err);
    ASSERT_TRUE(w) << err;
    EXPECT_EQ(w->searchPort, 1234);
    ASSERT_EQ(w->devices.size(), 2u);
    const auto& a = w->devices[0];
    // The family name "hik" is stored as the number 6.
    EXPECT_EQ(a.family, 6u);
    EXPECT_EQ(a.firstChannel, 33);
    // The second MAC octet is written "1A", in upper case, and still reads as 0x1a.
    EXPECT_EQ(a.mac[1], 0x1a);
    EXPECT_EQ(a.mask, "255.255.255.0");
    EXPECT_EQ(a.gateway, "127.0.0.254");
    EXPECT_EQ(a.mainStreams[1].clip, "main.h264");
    // A stream with no kind fills main streams only, so the wildcard leaves sub channel 0 empty.
    // channel="2" hits index 2 of three, so stream channels count from zero whatever firstChannel
    // says.
    EXPECT_EQ(a.subStreams[0].clip, "");
    EXPECT_EQ(a.subStreams[2].fps, 15);
    // The wildcard recording expands to one entry per channel (three), and the channel-1 entry
    // makes four.
    ASSERT_EQ(a.recordings.size(), 4u);
    // "now-100" with now 1000 gives 900.
    EXPECT_EQ(a.recordings[0].start, 900);
    // Index 2 is the wildcard copy for the third channel, which keeps type="6".
    EXPECT_EQ(a.recordings[2].type, 6);
    EXPECT_EQ(a.recordings[3].start, 1797235200);  // 2026-12-14 08:00:00 UTC
    const auto& b = w->devices[1];
    // A numeric family such as "11" is accepted as it stands.
    EXPECT_EQ(b.family, 11u);
    EXPECT_EQ(b.address, "127.0.0.1");
    EXPECT_EQ(b.user, "admin");
    EXPECT_EQ(b.channels, 1);
    EXPECT_EQ(b.mask, "255.0.0.0");
    EXPECT_EQ(b.gateway, "127.0.0.1");
}

TEST(SimWorld, DottedAddressesParseStrictly) {
    // The bad inputs cover too few or too many dots, an octet above 255, an empty octet,
    // surrounding spaces, letters, four-digit padding and a sign.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..3.4", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d",
                            "0001.2.3.4", "1.2.3.-4"})
        EXPECT_FALSE(ParseIPv4(bad)) << bad;
    auto v = ParseIPv4("127.0.10.255");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::array<uint8_t, 4>{127, 0, 10, 255}));
    // FormatIPv4 takes a pointer to the four bytes and must give back the text it was parsed from.
    EXPECT_EQ(FormatIPv4(v->data()), "127.0.10.255");
}

TEST(SimWorld, ReportsMistakes) {
    const struct {
        const char* xml;
        const char* fragment;
    } cases[] = {
        {"<world><device name='a' family='kly' address='10.0.0.1'/></world>", "loopback"},
        {"<world address='192.168.1.1'/>", "loopback"},
        {"<world><device name='a' family='sony'/></world>", "family"},
        {"<world><device name='a' family='kly' channels='2'><stream channel='2' clip='x'/></device></world>",
         "channel"},
        {"<world><device name='a' family='kly' controlPort='70000'/></world>", "controlPort"},
        {"<world><device name='a' family='kly' channels='0'/></world>", "channel"},
        {"<world><device name='a' family='kly'><recording start='yesterday' duration='5'/></device></world>",
         "start"},
        {"<world><device name='a' family='kly'><recording start='now' duration='0'/></device></world>",
         "duration"},
        {"<world><device name='a' family='kly'/><device name='a' family='js'/></world>", "two devices"},
        {"<world><device family='kly'/></world>", "name"},
        {"<world><device name='a' family='kly' mac='zz'/></world>", "mac"},
        {"<world><device name='a' family='kly' mask='255.0.0'/></world>", "mask"},
        {"<devices/>", "<world>"},
        {"<world><device", "world file"},
    };
    for (const auto& c : cases) {
        std::string err;
        // Every case must fail, and its message must contain the fragment, so rewording a parser
        // error can break this test.
        EXPECT_FALSE(ParseWorld(c.xml, 0, &err)) << c.xml;
        EXPECT_NE(err.find(c.fragment), std::string::npos) << c.xml << " -> " << err;
    }
}

TEST(SimWorld, ParamBlocksHaveTheDeviceSizesAndPlausibleDefaults) {
    const struct {
        uint16_t type;
        size_t size;
    } sizes[] = {{0, 88},  {1, 328},  {2, 72},   {3, 4},   {4, 80},   {5, 304}, {6, 8},
                 {7, 72},  {8, 92},   {9, 8},    {10, 4},  {11, 84},  {12, 0},  {13, 204},
                 {14, 25}, {15, 200}, {16, 516}, {28, 12}, {29, 112}, {17, 0},  {30, 0}};
    // Types 12, 17 and 30 are expected to report size 0.
    for (const auto& s : sizes)
        EXPECT_EQ(ParamBlockSize(s.type), s.size) << s.type;
    EXPECT_FALSE(ParamPerChannel(0));
    EXPECT_FALSE(ParamPerChannel(1));
    EXPECT_TRUE(ParamPerChannel(8));

    DeviceConfig d;
    d.name = "front-door";
    d.serial = "SN-1";
    d.channels = 4;
    d.version = "3.10.2";
    std::string base = DefaultParamBlock(0, 0, d);
    ASSERT_EQ(base.size(), 88u);
    // The serial starts at offset 4 and the name at offset 24, each ending at a NUL byte. Offset
    // 50 holds the channel count.
    EXPECT_EQ(std::string(base.c_str() + 4), "SN-1");
    EXPECT_EQ(std::string(base.c_str() + 24), "front-door");
    EXPECT_EQ(base[50], 4);
    // For "3.10.2", the parts 3, 10 and 2 are stored last to first after a zero byte.
    EXPECT_EQ(base.substr(60, 4), std::string("\x00\x02\x0a\x03", 4));  // shown as 03-0a-02-00
    std::string video = DefaultParamBlock(8, 2, d);
    ASSERT_EQ(video.size(), 92u);
    // Channel index 2 is named "CH03", so the names count from one.
    EXPECT_EQ(std::string(video.c_str() + 8), "CH03");
    EXPECT_EQ(video[68], 25);
    EXPECT_EQ(video[72], 2);  // CIF

    // The network block tells the device's own address, mask and gateway as the address control
    // gives them: a little-endian word whose high byte is the first octet.
    d.address = "127.0.0.11";
    d.mask = "255.255.255.0";
    d.gateway = "127.0.0.1";
    std::string net = DefaultParamBlock(1, 0, d);
    EXPECT_EQ(net.substr(4, 12), std::string("\x0b\x00\x00\x7f\x00\xff\xff\xff\x01\x00\x00\x7f", 12));
}

TEST(SimEndpoint, ParsesLoopbackEndpointsOnlyAndFindsTheSearchListener) {
    auto e = SimEndpoint::Parse("127.0.0.11:5000");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->address, "127.0.0.11");
    EXPECT_EQ(e->port, 5000);
    // Parse wants a loopback address and a port made of digits only, from 1 to 65535.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:12x",
                            "10.0.0.1:80", "host:80", "127.0.0.1:1234567"})
        EXPECT_FALSE(SimEndpoint::Parse(bad)) << bad;
    {
        // ScopedEnv sets the variable only inside this block, and Search reads it on each call.
        kvtest::ScopedEnv env(kSearchEnv, "127.0.0.9:4000");
        EXPECT_EQ(SimEndpoint::Search().port, 4000);
        EXPECT_EQ(SimEndpoint::Search().address, "127.0.0.9");
    }
    {
        // A non-loopback value is dropped as a whole, so its port 4000 is ignored and the default
        // port is used as well.
        kvtest::ScopedEnv env(kSearchEnv, "192.168.0.1:4000");  // never off the machine
        EXPECT_EQ(SimEndpoint::Search().port, kDefaultSearchPort);
        EXPECT_EQ(SimEndpoint::Search().address, "127.0.0.1");
    }
}
