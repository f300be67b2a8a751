// The XiongMai library object: start and release of the network library, and the LAN search
// records turned into search results (the 240-byte record is written by hand from its table).
#include <gtest/gtest.h>

#include "XmMocks.h"
#include "device/DeviceFactory.h"
#include "device/xiongmai/CXiongMaiDevice.h"
#include "device/xiongmai/CXiongMaiLibrary.h"
#include "device/xiongmai/XiongMaiFamily.h"
#include "support/TestUtil.h"

namespace {

// Host name "xm-cam-1", 192.168.1.64 / 255.255.255.0 / 192.168.1.1, media port 34567 at 76,
// control port 34568 at 80, 80 and 4 at 84 and 88, a MAC text that fills all 20 bytes.
const char* kRecordHex = R"(
  78 6d 2d 63 61 6d 2d 31 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  # 0: host name
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  # 32
  c0 a8 01 40  ff ff ff 00  c0 a8 01 01                                                          # 64: ip, mask, gateway
  07 87 00 00  08 87 00 00                                                                       # 76: media, 80: control
  50 00 00 00  04 00 00 00                                                                       # 84, 88
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00                                             # 92-108
  30 30 3a 31 32 3a 33 34 3a 35 36 3a 37 38 3a 39 61 3a 62 63                                    # 109: MAC text, 20 bytes
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  # 129
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  # 161
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  # 193
  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00                                                   # 225-239
)";

struct Found {
    std::vector<_stNetDeviceAddr> records;
    static void Callback(const _stNetDeviceAddr* rec, void* user) {
        static_cast<Found*>(user)->records.push_back(*rec);
    }
};

std::string Field(const char* p, std::size_t n) {
    return std::string(p, strnlen(p, n));
}

TEST(XiongMaiLibrary, StartsAndReleasesTheNetworkLibrary) {
    xmtest::Journal j;
    xmtest::MockNetSdk net(j);
    {
        CXiongMaiLibrary lib(net);
        j.Name(&lib, "lib");
        EXPECT_EQ(lib.GetVendorType(), 5);
        EXPECT_EQ(lib.Init(), 1);
        EXPECT_EQ(lib.Cleanup(), 0);
    }
    // The journal is taken after the block closes, so any journaled calls from the library's
    // destructor would also appear here; a count of exactly two means destruction adds none.
    const auto calls = j.Take();
    ASSERT_EQ(calls.size(), 2u);
    // rfind at position 0 is a prefix test: the library passes a null disconnect function, and the
    // user argument after the comma is left unchecked.
    EXPECT_EQ(calls[0].rfind("Init(null,", 0), 0u);
    EXPECT_EQ(calls[1], "Cleanup()");
}

TEST(XiongMaiLibrary, SearchRecordCodecMatchesTheTable) {
    const std::string hex = kvtest::FromHex(kRecordHex);
    // The size check catches a byte missing from or added to the hand-written table.
    ASSERT_EQ(hex.size(), 240u);
    kv::xm::XmSearchRecord rec;
    rec.hostName = "xm-cam-1";
    rec.ip = {192, 168, 1, 64};
    rec.mask = {255, 255, 255, 0};
    rec.gateway = {192, 168, 1, 1};
    rec.mediaPort = 34567;
    rec.controlPort = 34568;
    rec.value84 = 80;
    rec.value88 = 4;
    const char mac[] = "00:12:34:56:78:9a:bc";
    // Copies 20 of the literal's 21 bytes and leaves out its terminator, so the field holds text
    // in all 20 bytes, as the table does from offset 109.
    std::copy(mac, mac + 20, rec.mac.begin());
    // The buffer starts zeroed, so any byte the encoder does not write still matches the table's
    // zero padding.
    std::array<std::uint8_t, 240> out{};
    kv::xm::EncodeSearchRecord(rec, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), hex);
}

TEST(XiongMaiLibrary, SearchReportsEachRecordWithBoundedTexts) {
    xmtest::Journal j;
    xmtest::MockNetSdk net(j);
    const std::string hex = kvtest::FromHex(kRecordHex);
    std::vector<std::uint8_t> rec(hex.begin(), hex.end());
    net.searchRecords = {rec, rec};
    // The second record differs only in the first byte of its host name, so the last check shows
    // that each record is decoded from its own bytes.
    net.searchRecords[1][0] = 'y';
    CXiongMaiLibrary lib(net);
    Found found;
    lib.SetSearchCallback(&Found::Callback, &found);
    // Discards the calls made by construction and by setting the callback, so the next check sees
    // only the search.
    j.Take();
    EXPECT_EQ(lib.Search(), 1);
    // In the mock's journal format the first number is the buffer size and the second is the wait
    // in milliseconds; 24000 bytes is room for 100 of the 240-byte records.
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"SearchDevice(24000,4000)"}));
    EXPECT_EQ(lib.GetFoundCount(), 2u);
    ASSERT_EQ(found.records.size(), 2u);
    const auto& a = found.records[0];
    EXPECT_EQ(Field(a.mac.data(), 20), "00:12:34:56:78:9a:b");  // 19 characters and the terminator
    EXPECT_EQ(a.mac[19], '\0');
    EXPECT_EQ(Field(a.ip.data(), 32), "192.168.1.64");
    EXPECT_EQ(Field(a.mask.data(), 20), "255.255.255.0");
    EXPECT_EQ(Field(a.gateway.data(), 20), "192.168.1.1");
    EXPECT_EQ(a.controlPort, 34568);
    EXPECT_EQ(a.mediaPort, 34567);
    // The values at offsets 84 and 88 (80 and 4) come through unchanged as the two vendor values.
    EXPECT_EQ(a.vendorValues[0], 80u);
    EXPECT_EQ(a.vendorValues[1], 4u);
    EXPECT_EQ(Field(a.identifier.data(), 68), "xm-cam-1");
    EXPECT_EQ(a.vendorType, 5u);
    EXPECT_EQ(a.channelCount, 1u);
    EXPECT_EQ(Field(found.records[1].identifier.data(), 68), "ym-cam-1");
}

TEST(XiongMaiLibrary, SearchThatFailsOrFindsNothingReportsNothing) {
    xmtest::Journal j;
    xmtest::MockNetSdk net(j);
    CXiongMaiLibrary lib(net);
    Found found;
    lib.SetSearchCallback(&Found::Callback, &found);
    // With no records queued, the search still reports success and no callback is made.
    EXPECT_EQ(lib.Search(), 1);
    net.searchRecords = {std::vector<std::uint8_t>(240, 0)};
    // The mock copies the record into the buffer even when the call fails, so this shows that a
    // failed search reports none of its buffer.
    net.searchResult = false;
    EXPECT_EQ(lib.Search(), 1);
    EXPECT_TRUE(found.records.empty());
    // 250 bytes hold one whole record: the stray 10 are ignored.
    net.searchResult = true;
    net.searchRecords = {std::vector<std::uint8_t>(250, 0)};
    EXPECT_EQ(lib.Search(), 1);
    // The list was still empty before this search, so exactly one record came from the 250 bytes.
    EXPECT_EQ(found.records.size(), 1u);
}

TEST(XiongMaiLibrary, FamilyRegistersByItsTypeCode) {
    kv::DeviceFactory factory;
    EXPECT_TRUE(kv::RegisterXiongMaiFamily(factory));
    // Registering the same family a second time is refused.
    EXPECT_FALSE(kv::RegisterXiongMaiFamily(factory));
    // The family is found under type code 5, with talk and LAN search but not firmware update or
    // stored recording.
    EXPECT_TRUE(factory.Has(5, kv::kCapTalk));
    EXPECT_TRUE(factory.Has(5, kv::kCapLanSearch));
    EXPECT_FALSE(factory.Has(5, kv::kCapFirmwareUpdate));
    EXPECT_FALSE(factory.Has(5, kv::kCapStoresRecord));
    const auto* family = factory.Find(5);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->name, "IPC-HI NEW");
}

}  // namespace
