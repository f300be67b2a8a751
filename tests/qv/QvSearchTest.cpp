// The QV library's LAN search: the found-camera mapping into search records, the search
// through the library in a network namespace of its own (so that no request can reach a real
// LAN), and the family's settings that stand in for its built-in passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QvTestSupport.h"
#include "device/qv/CQVLibrary.h"
#include "platform/Ini.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/ScopedNetNamespace.h"
#include "support/TestUtil.h"

namespace {

using kvfake::FakeHdsResponder;
using kvtest::ScopedNetNamespace;

// Collects search records from the library's callback. WaitCount lets the test wait for a number
// of them with a time-out.
struct Records {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<_stNetDeviceAddr> items;
    static void On(const _stNetDeviceAddr* r, void* user) {
        auto* self = static_cast<Records*>(user);
        std::lock_guard g(self->lock);
        self->items.push_back(*r);
        // The notify follows the push under the lock, so WaitCount's predicate sees the new size
        // when it wakes.
        self->changed.notify_all();
    }
    bool WaitCount(size_t n, int ms) {
        std::unique_lock g(lock);
        // Returns false if fewer than n records have come when ms milliseconds run out.
        return changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return items.size() >= n; });
    }
    size_t Count() {
        std::lock_guard g(lock);
        return items.size();
    }
};

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// Reads up to the first NUL or N bytes, so an unterminated field still gives at most N characters.
template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

TEST(QvSearchRecord, FoundCameraMapsToTheSearchRecord) {
    // control and media are the ports the record must hold. The record's control port comes from
    // the camera's media port and its media port from the HTTP port. For example, HTTP 80 and
    // media 554 give control 554 and media 80; with no media port both are the HTTP port.
    struct Row {
        const char* name;
        const char* deviceId;
        const char* httpPort;
        const char* mediaPort;
        std::uint32_t camCount;
        std::uint16_t control;
        std::uint16_t media;
        const char* recordName;
        std::uint32_t channels;
    } rows[] = {
        {"both ports", "CAM01", "80", "554", 4, 554, 80, "CAM01", 4},
        {"no media port: the HTTP port serves", "CAM02", "8080", "", 1, 8080, 8080, "CAM02", 1},
        {"a long id is cut to 23 bytes", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "80", "80", 2, 80, 80,
         "ABCDEFGHIJKLMNOPQRSTUVW", 2},
        {"a camera count beyond 128 is none", "CAM03", "80", "81", 200, 81, 80, "CAM03", 0},
        {"ports that are not numbers are 0", "CAM04", "http", "99999", 128, 0, 0, "CAM04", 128},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Zero-initialised, so any field not Put is empty text.
        HdsFoundDevice d{};
        Put(d.ip, "192.168.1.64");
        Put(d.mask, "255.255.255.0");
        Put(d.mac, "00:12:34:ab:cd:ef");
        Put(d.gateway, "192.168.1.1");
        Put(d.deviceId, r.deviceId);
        Put(d.httpPort, r.httpPort);
        Put(d.mediaPort, r.mediaPort);
        d.camCount = r.camCount;
        const _stNetDeviceAddr rec = CQVLibrary::MakeSearchRecord(d);
        EXPECT_EQ("00:12:34:ab:cd:ef", Text(rec.mac));
        EXPECT_EQ("192.168.1.64", Text(rec.ip));
        EXPECT_EQ("255.255.255.0", Text(rec.mask));
        EXPECT_EQ("192.168.1.1", Text(rec.gateway));
        EXPECT_EQ(r.control, rec.controlPort);
        EXPECT_EQ(r.media, rec.mediaPort);
        EXPECT_EQ(r.recordName, Text(rec.name));
        // Every mapped record carries vendor type 10, whatever the camera sent.
        EXPECT_EQ(10u, rec.vendorType);
        EXPECT_EQ(r.channels, rec.channelCount);
        // Everything the family does not fill stays zero.
        EXPECT_EQ(0u, rec.deviceKind);
        EXPECT_EQ((std::array<std::uint32_t, 2>{}), rec.vendorValues);
        EXPECT_EQ((std::array<char, 24>{}), rec.makerText);
        EXPECT_EQ((std::array<char, 68>{}), rec.identifier);
    }
}

TEST(QvSearchRecord, ResultsGoToTheCallbackOnlyWhileOneIsSet) {
    CQVLibrary library;
    Records records;
    HdsFoundDevice d{};
    Put(d.ip, "10.0.0.9");
    Put(d.httpPort, "80");
    // The library pointer is the user argument the static handler works with. With no callback
    // set, the result is dropped.
    CQVLibrary::OnSearchResult(nullptr, "200", &d, &library);  // no callback: dropped
    library.SetSearchCallback(&Records::On, &records);
    CQVLibrary::OnSearchResult(nullptr, "200", &d, &library);
    // A result without a device is ignored even while a callback is set.
    CQVLibrary::OnSearchResult(nullptr, "200", nullptr, &library);
    library.SetSearchCallback(nullptr, nullptr);
    CQVLibrary::OnSearchResult(nullptr, "200", &d, &library);
    // Of the four results, only the one with a device that arrived while the callback was set is
    // counted.
    ASSERT_EQ(1u, records.Count());
    EXPECT_EQ("10.0.0.9", Text(records.items[0].ip));
}

// The Device-ID is 33 characters, so the record's name is cut to its first 23.
const std::string kDescription =
    "IP=127.0.0.1\r\nMASK=255.0.0.0\r\nMAC=02:00:00:00:00:01\r\nGateway=127.0.0.1\r\n"
    "Device-ID=QVCAM0000000000000000000000000001\r\nHttp-Port=81\r\nMedia-Port=8081\r\n";

TEST(QvSearch, LibrarySearchFillsRecordsAndCleanupEndsIt) {
    // The search runs in a network namespace of its own. Where one cannot be made, the test is
    // skipped.
    ScopedNetNamespace ns;
    if (!ns.ok()) GTEST_SKIP() << "multicast search test skipped: " << ns.why();
    kvtest::TempDir home;
    kvtest::ScopedEnv env("KELVANE_HOME", home.str());
    FakeHdsResponder responder;
    // The responder listens on the multicast group and answers each search with a 200 carrying the
    // description and 3 channels, as the checks below expect.
    ASSERT_TRUE(responder.Start("239.255.255.250", 8002, [](const FakeHdsResponder::Search& s) {
        return FakeHdsResponder::Answer200(s.cseq, s.clientId, FakeHdsResponder::HdpBody(kDescription, 3));
    }));
    Records records;
    CQVLibrary library;
    library.SetSearchCallback(&Records::On, &records);
    // Search before Init still answers 1, but sends nothing and starts nothing.
    EXPECT_EQ(1, library.Search()) << "before Init: nothing is sent";
    EXPECT_FALSE(library.SearchRunning());
    EXPECT_NE(0, library.Init()) << "started, as every family's library answers";
    // Init alone joins no multicast group: the client starts with the first search.
    EXPECT_FALSE(library.SearchRunning());
    EXPECT_TRUE(responder.Searches().empty());
    EXPECT_EQ(1, library.Search());
    ASSERT_TRUE(library.SearchRunning());
    // Waits up to 3 s for the answer to arrive as a record.
    ASSERT_TRUE(records.WaitCount(1, 3000));
    {
        std::lock_guard g(records.lock);
        const _stNetDeviceAddr& r = records.items[0];
        EXPECT_EQ("127.0.0.1", Text(r.ip));
        EXPECT_EQ("255.0.0.0", Text(r.mask));
        EXPECT_EQ("02:00:00:00:00:01", Text(r.mac));
        // Same swap as in the mapping test: Media-Port 8081 is the control port and Http-Port 81
        // the media port.
        EXPECT_EQ(8081, r.controlPort);
        EXPECT_EQ(81, r.mediaPort);
        EXPECT_EQ("QVCAM000000000000000000", Text(r.name));
        EXPECT_EQ(10u, r.vendorType);
        EXPECT_EQ(3u, r.channelCount);
        // The record as the add-device dialog copies it: 252 bytes, type at 152.
        const auto bytes = kv::EncodeNetDeviceAddr(r);
        EXPECT_EQ(10, bytes[152]);
        EXPECT_EQ(0x91, bytes[92]);  // 8081 = 0x1F91, little-endian
        EXPECT_EQ(0x1F, bytes[93]);
    }
    // Cleanup stops the running search.
    EXPECT_EQ(0, library.Cleanup());
    EXPECT_FALSE(library.SearchRunning());
    const size_t count = records.Count();
    // A camera announcing itself after the stop reaches nobody.
    const std::string body = FakeHdsResponder::HdpBody(kDescription, 1);
    // An unsolicited REGISTER sent to port 8004 after Cleanup must produce no record.
    responder.SendTo(8004, "REGISTER * HDS/1.0\r\nCSeq:9\r\nContent-Type:text/HDP\r\nContent-Length:" +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_FALSE(records.WaitCount(count + 1, 100));
    const size_t searches = responder.Searches().size();
    EXPECT_EQ(1, library.Search()) << "a stopped library still answers 1";
    // After Cleanup, Search answers 1 without starting, and the responder sees no new search
    // request.
    EXPECT_FALSE(library.SearchRunning()) << "and does not start again before the next Init";
    responder.Stop();
    EXPECT_EQ(searches, responder.Searches().size());
}

// The camera password used for devices without one, and the talk call's credentials, are
// settings that ship with the old values.
TEST(QvSettings, BuiltInPasswordsAreSettingsWithTheShippedDefaults) {
    kvtest::TempDir dir;
    const std::string iniPath = (dir / "Orvik.ini").string();
    kvfake::FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    qvtest::RecordingQvPlayer player;
    qvtest::AppSink sink;
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* cameraPassword;
        const char* talkAuthorization;
    } rows[] = {
        {"shipped values", {}, "qelvo", "Authorization: ipcam k81960"},
        {"changed by the operator",
         {{"DefaultPassword", "s3cret"}, {"TalkUser", "talker"}, {"TalkPassword", "t4lk"}},
         "s3cret",
         "Authorization: talker t4lk"},
    };
    // The ini is removed for each row, so keys written for one row do not carry into the next. A
    // row without keys therefore shows the shipped values.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(iniPath.c_str());
        CIni ini(iniPath);
        for (const auto& [key, value] : r.keys)
            ASSERT_TRUE(ini.WriteString(CQVLibrary::kSettingsSection, key, value));
        // ApplySettings changes values used by every device afterwards. An ini without the keys
        // gives back the shipped values, which the call at the end relies on to reset them for
        // other tests.
        CQVLibrary::ApplySettings(ini);
        kvfake::FakeCameraConfig cfg;
        cfg.password = r.cameraPassword;
        cam.SetConfig(cfg);
        CQVDevice device(player, qvtest::FastOptions());
        qvtest::Wire(device, cam.port(), sink);
        // With no stored password, Login uses the DefaultPassword setting, which the camera sees
        // in the last command.
        device.Stored().SetPassword("");  // the device has none: the setting is used
        ASSERT_EQ(1, device.Login());
        EXPECT_EQ(r.cameraPassword, cam.Commands().back().password);
        // Opening sound makes the device send a talk request, whose Authorization line carries the
        // talk user and password.
        device.OpenSound(0);
        ASSERT_TRUE(cam.WaitFor([&] { return !cam.TalkRequests().empty(); }, 5000));
        EXPECT_NE(std::string::npos, cam.TalkRequests().back().find(r.talkAuthorization));
        EXPECT_EQ(1, device.Logout(1));
    }
    CQVLibrary::ApplySettings(CIni((dir / "none.ini").string()));
}

TEST(QvSettings, StreamRoadComesFromTheSettings) {
    kvtest::TempDir dir;
    CIni ini((dir / "Orvik.ini").string());
    // A copy of the shipped options, used at the end to put the defaults back, since ApplySettings
    // changes them for every later test.
    const CQVDevice::Options shipped = CQVDevice::DefaultOptions();
    EXPECT_EQ(QV_PROTO_HTTP_LIVE, shipped.streamProtocol);
    EXPECT_EQ(QV_TRANSPORT_TCP, shipped.transport);
    EXPECT_EQ(554, shipped.rtspPort);
    ASSERT_TRUE(ini.WriteInt(CQVLibrary::kSettingsSection, "StreamProtocol", 1));
    ASSERT_TRUE(ini.WriteInt(CQVLibrary::kSettingsSection, "Transport", 1));
    ASSERT_TRUE(ini.WriteInt(CQVLibrary::kSettingsSection, "RtspPort", 8554));
    CQVLibrary::ApplySettings(ini);
    EXPECT_EQ(QV_PROTO_RTSP, CQVDevice::DefaultOptions().streamProtocol);
    EXPECT_EQ(QV_TRANSPORT_UDP, CQVDevice::DefaultOptions().transport);
    EXPECT_EQ(8554, CQVDevice::DefaultOptions().rtspPort);
    // Values out of range keep what was there.
    ASSERT_TRUE(ini.WriteInt(CQVLibrary::kSettingsSection, "StreamProtocol", 7));
    ASSERT_TRUE(ini.WriteInt(CQVLibrary::kSettingsSection, "RtspPort", 70000));
    CQVLibrary::ApplySettings(ini);
    EXPECT_EQ(QV_PROTO_RTSP, CQVDevice::DefaultOptions().streamProtocol);
    EXPECT_EQ(8554, CQVDevice::DefaultOptions().rtspPort);
    CQVDevice::SetDefaultOptions(shipped);
}

}  // namespace
