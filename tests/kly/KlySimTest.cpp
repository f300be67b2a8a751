// The maker's family end to end against the in-process device simulator: login and its
// failures, live packets, loss and repair, alarms, parameters, reset, firmware, search, and
// removal while the library's threads are busy.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "FakeHub.h"
#include "SimTestWorld.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/CKlyPlayRemoteTime.h"
#include "device/kly/FirmwareUpload.h"
#include "device/kly/KlyFamily.h"
#include "device/remoteplay/PlaybackRules.h"
#include "device/pltserver/CKlyPltDevice.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimWorld.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"
#include "wire/DeviceParams.h"
#include "wire/Ipv4Address.h"
#include "wire/MediaPacket.h"

namespace {

using namespace std::chrono_literals;

// Polls a condition within a bound; the waits of the system itself are scaled down instead.
struct Found {
    // Guarded by the mutex because a search test polls the records while the library's thread may
    // still add one.
    std::mutex mutex;
    std::vector<_stNetDeviceAddr> records;
    static void Callback(const _stNetDeviceAddr* r, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard lock(self->mutex);
        self->records.push_back(*r);
    }
};

// Checks the condition first, then every 2 ms. It returns true as soon as the condition holds, and
// false once the limit has passed (15 s by default).
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Encoded clips for the simulator: the build's own, or (in builds that make none, such as the
// sanitizer builds) small ones made once with ffmpeg. Empty when neither is available.
std::filesystem::path EncodedClips() {
    // Static, so the clips are looked up or made once per process. Any failure gives an empty
    // path, and the fixture then uses the test world's own clips.
    static const std::filesystem::path dir = []() -> std::filesystem::path {
        const auto built = kvtest::BinDir() / "clips";
        // Both clips are needed, since main streams use d1 and sub-streams use cif.
        if (std::filesystem::exists(built / "d1.h264") && std::filesystem::exists(built / "cif.h264"))
            return built;
        if (!std::filesystem::exists("/usr/bin/ffmpeg")) return {};
        // Static so the made clips stay on disk until the process exits, for every test that
        // follows.
        static kvtest::TempDir temp;  // removed at exit
        const std::filesystem::path made = temp.path();
        for (const auto& [name, size] :
             {std::pair<std::string, std::string>{"d1.h264", "704x576"}, {"cif.h264", "352x288"}}) {
            const std::string out = (made / name).string();
            const std::string src = "testsrc=size=" + size + ":rate=25";
            // The child runs ffmpeg in place of itself, and exits with 127 only if exec fails.
            const pid_t pid = fork();
            if (pid == 0) {
                // Two seconds of test pattern at 25 frames a second, with a key frame every 25
                // frames, no scene-cut key frames and no B-frames. Parameter sets are repeated
                // before each key frame, which the live test relies on.
                execl("/usr/bin/ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                      "-i", src.c_str(), "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params",
                      "keyint=25:min-keyint=25:scenecut=0:repeat-headers=1:bframes=0", "-f", "h264",
                      out.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            // A failed fork, wait, signal end or non-zero exit all give the empty path.
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return {};
        }
        return made;
    }();
    return dir;
}

// Each test gets its own simulator with four devices, a kit with short timeouts, and a library
// that relays to the hub. Devices are listed and logged in by the tests themselves.
class KlySim : public ::testing::Test {
protected:
    void SetUp() override {
        const auto realClips = EncodedClips();
        realClip_ = !realClips.empty();
        kv::sim::WorldConfig world = testWorld_.world;
        // "kly-a" is family 1 with two channels. Its kind, MAC, version and two alarm outputs are
        // what the login, search and alarm tests check.
        auto dev = simtest::Device("kly-a", 1, 2);
        dev.deviceKind = 3;
        dev.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
        dev.version = "3.10.2";
        dev.alarmOutputs = 2;
        // One hour ago in epoch seconds, so all three recordings lie in the past.
        recordedAt_ = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() -
                      3600;
        // Each entry is {channel, type, start, seconds}. For example, channel 0 has a 60 s type-2
        // recording at the start and an 8 s type-4 one 1800 s later; channel 1 has a 20 s type-1
        // recording at +3000.
        dev.recordings = {
            {0, 2, recordedAt_, 60}, {0, 4, recordedAt_ + 1800, 8}, {1, 1, recordedAt_ + 3000, 20}};
        // Kind 100 must be left out of search results; "xm" is another family; "plt-a" is family
        // 4.
        auto skipped = simtest::Device("kly-skip", 1, 1);
        skipped.deviceKind = 100;
        auto other = simtest::Device("xm", 5, 1);
        auto relayed = simtest::Device("plt-a", 4, 1);  // a maker's device listed on the platform
        // The skipped kind comes first in the search answers.
        for (auto* d : {&skipped, &dev, &other, &relayed}) {
            // Without real clips the streams keep their defaults, and the simulator reads clips
            // from the test world's directory.
            if (realClip_) {
                d->mainStreams.assign(d->channels, kv::sim::StreamConfig{"d1.h264", 25});
                d->subStreams.assign(d->channels, kv::sim::StreamConfig{"cif.h264", 25});
            }
            world.devices.push_back(*d);
        }
        kv::sim::SimServerOptions opt;
        opt.freePorts = true;
        // The simulator runs four times faster than real time, so recordings reach their end
        // sooner.
        opt.speed = 4;
        opt.rebootTime = 300ms;
        opt.clipDir = realClip_ ? realClips : testWorld_.dir.path();
        server_ = std::make_unique<kv::sim::SimServer>(world, opt);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;

        // Reply and connect waits of 2 s bound a test's failure. The 20 ms reconnect wait lets the
        // repair tests finish quickly.
        KlyKitOptions options;
        options.timeouts.connect = 2000ms;
        options.timeouts.reply = 2000ms;
        options.timeouts.reconnect = 20ms;
        options.timeouts.search = 2000ms;
        options.searchEndpoint = kv::sim::SimEndpoint{"127.0.0.1", server_->SearchPort()};
        // "null" audio, so no sound device is needed.
        options.audioOutput = "null";
        options.audioInput = "null";
        kit_ = std::make_unique<KlyDecodeKit>(options);
        lib_ = std::make_unique<CKlyLibrary>(*kit_);
        // Relays are set before Init, so messages sent during start already reach the hub.
        lib_->SetMessageCallback(&kvtest::FakeHub::MessageCallback, &hub_);
        lib_->SetDataCallback(&kvtest::FakeHub::DataCallback, &hub_);
        ASSERT_EQ(lib_->Init(), 1);
    }
    // Devices go first, then the library's cleanup, then the library and kit objects, and only
    // then the simulator they talk to.
    void TearDown() override {
        list_.RemoveAll();
        if (lib_) lib_->Cleanup();
        lib_.reset();
        kit_.reset();
        if (server_) server_->Stop();
    }

    // Builds an unlisted, logged-out device from the simulator's endpoint of the named device,
    // with the user and password the simulator accepts. The default id 7 is the one the tests
    // expect in relayed records.
    template <class Device = CKlyDevice>
    std::unique_ptr<Device> MakeDevice(const std::string& name, int id = 7) {
        auto ep = server_->Endpoint(name);
        EXPECT_TRUE(ep.has_value());
        auto device = std::make_unique<Device>(*kit_);
        device->SetDeviceId(id);
        // Two channels whatever the simulated device has.
        device->Stored().SetChannelCount(2);
        device->Stored().SetAddress(ep->address.c_str());
        device->Stored().SetAddress2(ep->address.c_str());
        device->Stored().SetControlPort(ep->controlPort);
        device->Stored().SetMediaPort(ep->mediaPort);
        device->Stored().SetUserName("admin");
        device->Stored().SetPassword("1234");
        return device;
    }
    // Logs an engine in to "kly-a" and finds the two recordings of its channel 1.
    template <class Found>
    void LogInAndFind(CKlyPlayRemoteTime& engine, Found& found) {
        auto ep = server_->Endpoint("kly-a");
        ASSERT_TRUE(ep);
        ASSERT_NE(engine.Login("admin", "1234", ep->address.c_str(), ep->controlPort, "kly-a"),
                  CDlgPlayRemoteTime::kNoHandle);
        engine.SetFileCallback(&Found::Callback, &found);
        ASSERT_EQ(engine.FindFile(recordedAt_ - 10, recordedAt_ + 3600, 1, 0), 1);
        ASSERT_EQ(found.files.size(), 2u);
    }
    // Lists a device of "kly-a" and logs it in.
    CKlyDevice* ListedDevice(int id = 7) {
        std::unique_ptr<CKlyDevice> made = MakeDevice("kly-a", id);
        CKlyDevice* d = made.get();
        std::unique_ptr<CDevice> device = std::move(made);
        list_.AddDevice(device);
        EXPECT_EQ(list_.FindDevice(id), d);
        EXPECT_EQ(d->Login(), 1);
        return d;
    }
    // Message codes in the order the hub received them.
    std::vector<std::uint16_t> Codes() const {
        std::vector<std::uint16_t> codes;
        for (const auto& m : hub_.Messages())
            codes.push_back(m.code);
        return codes;
    }
    bool HasMessage(std::uint16_t code) const {
        for (const auto& m : hub_.Messages())
            if (m.code == code) return true;
        return false;
    }

    simtest::TestWorld testWorld_;
    // It also sets the search spans in the record tests.
    std::int64_t recordedAt_ = 0;  // start of the first recording of "kly-a"
    bool realClip_ = false;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<KlyDecodeKit> kit_;
    std::unique_ptr<CKlyLibrary> lib_;
    CDeviceList list_;
    kvtest::FakeHub hub_{&list_};
};

// A login first sends the 504-byte device information block, then the channel count as a number in
// text.
TEST_F(KlySim, LoginAnnouncesTheDeviceWithItsInformationAndChannelCount) {
    CKlyDevice* d = ListedDevice();
    ASSERT_NE(d->IsLoggedIn(), 0);
    // Waiting for the channel count is enough, since it comes after the information block.
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_CHANNEL_COUNT); }));
    const auto messages = hub_.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, MSG_DEVICE_INFO);
    ASSERT_EQ(messages[0].length, 504);
    const auto block = _stDeviceInfoBlock::FromBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(messages[0].text.data()), 504));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->DevNumText(), "kly-a-SN");
    EXPECT_EQ(block->VersionText(), "3.10.2");
    // Matches the two channels and two alarm inputs given to "kly-a".
    EXPECT_EQ(block->At(24), 2);  // channels
    EXPECT_EQ(block->At(25), 2);  // alarm inputs
    EXPECT_EQ(block->At(120), 2);
    EXPECT_EQ(block->At(121), 2);
    EXPECT_EQ(messages[1].code, MSG_CHANNEL_COUNT);
    // The count is carried as text and parsed back to 2.
    EXPECT_EQ(kv::ParseNumberText(messages[1].text.data(), messages[1].length), 2);
}

// A wrong password and a refused login both answer 0 without leaving a session. A right login
// afterwards still succeeds, so neither failure left state behind.
TEST_F(KlySim, RefusedAndWrongLoginsFailAndLeaveTheDeviceLoggedOut) {
    auto device = MakeDevice("kly-a");
    device->Stored().SetPassword("nope");
    EXPECT_EQ(device->Login(), 0);
    EXPECT_EQ(device->IsLoggedIn(), 0);
    device->Stored().SetPassword("1234");
    ASSERT_TRUE(server_->SetRefuseLogins("kly-a", true));
    EXPECT_EQ(device->Login(), 0);
    ASSERT_TRUE(server_->SetRefuseLogins("kly-a", false));
    EXPECT_EQ(device->Login(), 1);
    // The other family's device does not take a login of the maker's library.
    auto xm = MakeDevice("xm", 8);
    // "xm" belongs to family 5.
    EXPECT_EQ(xm->Login(), 0);
}

// The platform device plays through the same library. Each of its packets carries its own id, 11.
TEST_F(KlySim, APlatformDeviceLogsInAndPlaysThroughTheMakersLibrary) {
    std::unique_ptr<CDevice> made = MakeDevice<CKlyPltDevice>("plt-a", 11);
    made->Stored().SetChannelCount(1);
    list_.AddDevice(made);
    CDevice* d = list_.FindDevice(11);
    ASSERT_EQ(d->Login(), 1);
    ASSERT_EQ(d->StartRealPlay(0, 0, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return hub_.PacketCount() >= 5; }));
    for (const auto& p : hub_.Packets())
        EXPECT_EQ(p.deviceId, 11u);
    EXPECT_EQ(d->StopRealPlay(0), 1);
    // Each kind of record reaches only its own kind of device.
    EXPECT_EQ(MakeDevice("plt-a", 12)->Login(), 0);
    EXPECT_EQ(MakeDevice<CKlyPltDevice>("kly-a", 13)->Login(), 0);
}

// A 100 ms reply wait against a 3 s stall: failing in under 2 s shows that the reply timeout ends
// the login, not the end of the stall.
TEST_F(KlySim, ALoginThatGetsNoAnswerTimesOut) {
    KlyKitOptions options = kit_->Options();
    options.timeouts.reply = 100ms;
    kit_->SetOptions(options);
    ASSERT_TRUE(server_->Stall("kly-a", 3s));
    auto device = MakeDevice("kly-a");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->Login(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(device->IsLoggedIn(), 0);
    // A port where nothing listens fails too.
    auto nowhere = MakeDevice("kly-a");
    // Port 1, where nothing listens, fails at connect.
    nowhere->Stored().SetControlPort(1);
    EXPECT_EQ(nowhere->Login(), 0);
}

// Live packets of channel 1 arrive under device id 7, each a media packet with a 38-byte header
// before its payload.
TEST_F(KlySim, LiveVideoArrivesAsMediaPacketsWithKeyFramesMarked) {
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(1, 0, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return hub_.PacketCount() >= 30; }));
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_VIDEO_OPENED); }));
    int keys = 0;
    for (const auto& p : hub_.Packets()) {
        EXPECT_EQ(p.deviceId, 7u);
        EXPECT_EQ(p.channel, 1);
        const auto view = kv::ParseMediaPacket(p.bytes);
        ASSERT_TRUE(view);
        if (view->kind != kv::MediaKind::Video) continue;
        EXPECT_EQ(p.bytes.size(), view->payload.size() + 38);
        EXPECT_EQ(view->header.channel, 1);
        // Byte 12 of every video packet of this stream is 0.
        EXPECT_EQ(p.bytes[12], 0);
        // The byte after a four-byte start code gives the NAL type in its low five bits, and 7 is
        // a sequence parameter set; this holds because the clips repeat their headers.
        if (kv::IsKeyFramePacket(p.bytes)) {
            ++keys;
            // Key frames of the simulator's clips start with their parameter sets.
            EXPECT_EQ(view->payload[4] & 0x1F, 7);
        }
    }
    EXPECT_GE(keys, 1);
    EXPECT_EQ(kv::IsKeyFramePacket(hub_.Packets()[0].bytes), true);  // the stream starts at a key frame
    EXPECT_EQ(d->StopRealPlay(1), 1);
    const auto stopped = hub_.PacketCount();
    // A second stop finds nothing playing and returns 0, and no packets arrive after the first
    // stop.
    EXPECT_EQ(d->StopRealPlay(1), 0);  // no longer playing
    EXPECT_EQ(hub_.PacketCount(), stopped);
}

// Decoded frames are presented to the registered headless surface, and a capture writes a bitmap
// file.
TEST_F(KlySim, LiveVideoIsDrawnIntoTheWindowsSurfaceAndCanBeCaptured) {
    if (!realClip_) GTEST_SKIP() << "needs the encoded clips of the build";
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(0, window, 1, 0), 1);
    EXPECT_TRUE(surface->WaitForPresentCount(5, 15s));
    kvtest::TempDir dir;
    const std::string path = (dir / "snap.bmp").string();
    EXPECT_EQ(d->CapturePicture(0, path.c_str()), 1);
    const std::string bmp = kvtest::ReadFile(path);
    // A bitmap's file and information headers take 54 bytes, so a larger file holds pixels.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(d->StopRealPlay(0), 1);
    kv::SurfaceRegistry::Instance().Unregister(window);
}

// After ChangeWindow the first surface presents no more frames. The zoom rectangle is given in
// device corners and the surface gets position plus size: {100,50,300,250} becomes x 100, y 50,
// 200 by 200.
TEST_F(KlySim, ThePictureMovesWithItsWindowAndHonoursTheZoomRectangle) {
    if (!realClip_) GTEST_SKIP() << "needs the encoded clips of the build";
    auto first = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    auto second = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    auto& registry = kv::SurfaceRegistry::Instance();
    const kv::SurfaceId w1 = registry.Register(first), w2 = registry.Register(second);
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(0, w1, 1, 0), 1);
    ASSERT_TRUE(first->WaitForPresentCount(2, 15s));
    ASSERT_EQ(d->ChangeWindow(0, w2, 1), 1);
    ASSERT_TRUE(second->WaitForPresentCount(2, 15s));
    const auto shownInFirst = first->PresentCount();
    ASSERT_TRUE(second->WaitForPresentCount(second->PresentCount() + 5, 15s));
    // The first surface's count stood still while the second presented five more frames.
    EXPECT_EQ(first->PresentCount(), shownInFirst);
    // Digital zoom on the channel's window, and back.
    kv::DeviceRect rect{100, 50, 300, 250}, read{};
    EXPECT_EQ(d->SetSrcRect(7, 0, &rect, 1), 1);
    EXPECT_EQ(second->SourceRect(), (kv::PixelRect{100, 50, 200, 200}));
    EXPECT_EQ(d->GetSrcRect(7, 0, &read), 1);
    EXPECT_EQ(read, rect);
    // A null rectangle with flag 0 removes the zoom. The read then reports the whole 704 by 576
    // frame of the main stream.
    EXPECT_EQ(d->SetSrcRect(7, 0, nullptr, 0), 1);
    EXPECT_TRUE(second->SourceRect().Empty());
    EXPECT_EQ(d->GetSrcRect(7, 0, &read), 1);
    EXPECT_EQ(read, (kv::DeviceRect{0, 0, 704, 576}));
    // A hidden channel draws nothing until it is shown again.
    EXPECT_EQ(d->HidePlay(0), 1);
    const auto hidden = second->PresentCount();
    EXPECT_EQ(d->ShowPlay(0), 1);
    EXPECT_TRUE(second->WaitForPresentCount(hidden + 2, 15s));
    EXPECT_EQ(d->StopRealPlay(0), 1);
    registry.Unregister(w1);
    registry.Unregister(w2);
}

// Switching channel 0 to the sub-stream while it plays changes the reported source width from 704
// to 352.
TEST_F(KlySim, TheSubStreamCanBeChosenWhileTheChannelPlays) {
    if (!realClip_) GTEST_SKIP() << "needs the encoded clips of the build";
    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(0, window, 1, 0), 1);
    ASSERT_TRUE(surface->WaitForPresentCount(2, 15s));
    kv::DeviceRect size{};
    ASSERT_EQ(d->GetSrcRect(7, 0, &size), 1);
    EXPECT_EQ(size.right, 704);
    ASSERT_EQ(d->SetStreamType(0, 1), 1);
    // Polled, because the switch takes effect only once sub-stream frames arrive.
    ASSERT_TRUE(WaitFor([&] {
        kv::DeviceRect r{};
        return d->GetSrcRect(7, 0, &r) == 1 && r.right == 352;
    }));
    EXPECT_EQ(d->SetStreamType(1, 1), 0);  // channel 1 does not play
    kv::SurfaceRegistry::Instance().Unregister(window);
}

// A second StopTalk returns 0. The log buffer is filled with 'x' beforehand, so a missing
// terminator would make the text as long as the buffer.
TEST_F(KlySim, TalkAndTheDeviceLogGoThroughTheLibrary) {
    CKlyDevice* d = ListedDevice();
    EXPECT_EQ(d->StartTalk(), 1);
    EXPECT_EQ(d->SetTalkVolume(1000), 1);
    EXPECT_EQ(d->StopTalk(), 1);
    EXPECT_EQ(d->StopTalk(), 0);  // not talking any more
    std::vector<char> log(IKlyDecodeKit::kLogBufferSize, 'x');
    ASSERT_EQ(d->GetLog(log.data()), 1);
    const std::string text(log.data());
    EXPECT_NE(text.find("login of admin"), std::string::npos) << text;
    EXPECT_LT(text.size(), log.size());
}

TEST_F(KlySim, ADroppedConnectionIsReportedAndRepairedByTheLibrary) {
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(0, 0, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_VIDEO_OPENED) && hub_.PacketCount() > 5; }));
    // Only messages after this index belong to the loss and repair.
    const std::size_t before = hub_.Messages().size();
    ASSERT_TRUE(server_->DropConnections("kly-a"));
    ASSERT_TRUE(WaitFor([&] {
        const auto m = hub_.Messages();
        for (std::size_t i = before; i < m.size(); ++i)
            if (m[i].code == MSG_VIDEO_OPENED) return true;
        return false;
    }));
    const auto messages = hub_.Messages();
    std::vector<std::uint16_t> after;
    // Information and channel-count messages are left out, so that only the loss-and-repair
    // sequence is compared.
    for (std::size_t i = before; i < messages.size(); ++i)
        if (messages[i].code != MSG_DEVICE_INFO && messages[i].code != MSG_CHANNEL_COUNT)
            after.push_back(messages[i].code);
    ASSERT_EQ(after, (std::vector<std::uint16_t>{MSG_DEVICE_DISCONNECTED, MSG_VIDEO_DISCONNECTED,
                                                 MSG_DEVICE_RECONNECTED, MSG_VIDEO_OPENED}));
    for (std::size_t i = before; i < messages.size(); ++i) {
        if (messages[i].code == MSG_VIDEO_DISCONNECTED) {
            EXPECT_EQ(messages[i].length, 0);  // every channel
        }
        if (messages[i].code == MSG_VIDEO_OPENED) {
            // The reopened video is channel 0, given as number text.
            EXPECT_EQ(kv::ParseNumberText(messages[i].text.data(), 4), 0);
        }
    }
    // The stream runs again, without a new login by the program.
    const auto packets = hub_.PacketCount();
    EXPECT_TRUE(WaitFor([&] { return hub_.PacketCount() > packets + 5; }));
    EXPECT_NE(d->IsLoggedIn(), 0);
}

// The loss must come before the reconnection in the hub's messages. The short reboot time of the
// simulator keeps the wait brief.
TEST_F(KlySim, ARebootedDeviceComesBackOnceItIsUpAgain) {
    CKlyDevice* d = ListedDevice();
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_CHANNEL_COUNT); }));
    EXPECT_EQ(d->Reboot(), 1);
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_DEVICE_RECONNECTED); }));
    const auto codes = Codes();
    const auto lost = std::find(codes.begin(), codes.end(), MSG_DEVICE_DISCONNECTED);
    const auto back = std::find(codes.begin(), codes.end(), MSG_DEVICE_RECONNECTED);
    EXPECT_LT(lost, back);
}

TEST_F(KlySim, AnAlarmArrivesAsMessage0x403WithItsRecord) {
    CKlyDevice* d = ListedDevice();
    (void)d;
    // Waits for the device session, so the alarm has a connection to travel on.
    ASSERT_TRUE(WaitFor([&] { return server_->Sessions("kly-a") >= 1; }));
    ASSERT_EQ(server_->RaiseAlarm("kly-a", 1, kv::sim::AlarmKind::Motion), 1);
    ASSERT_TRUE(WaitFor([&] { return HasMessage(MSG_DEVICE_ALARM); }));
    for (const auto& m : hub_.Messages()) {
        if (m.code != MSG_DEVICE_ALARM) continue;
        // Each alarm message carries a 24-byte record that decodes to device 7, motion, channel 1
        // and the time of the alarm.
        ASSERT_EQ(m.length, 24);
        const auto info = kv::DecodeAlarmInfo(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->deviceId, 7u);
        EXPECT_EQ(info->kind, ALARM_KIND_MOTION);
        EXPECT_EQ(info->channel, 1) << "the channel the alarm was raised on";
        EXPECT_GE(info->year, 2024);
        EXPECT_GE(info->month, 1);
    }
}

// The 92-byte video block of channel 1 is changed in its first four bytes, written, and read back
// equal. Channel 0's block stays as it was, and a reset brings channel 1's block back to its first
// read.
TEST_F(KlySim, ParameterBlocksMakeTheRoundTripAndAResetRestoresThem) {
    CKlyDevice* d = ListedDevice();
    std::array<std::uint8_t, 92> factory{}, edited{}, back{};
    ASSERT_EQ(d->GetParam(1, PARAM_VIDEO, factory.data()), 1);
    edited = factory;
    edited[0] = 11;
    edited[1] = 22;
    edited[2] = 33;
    edited[3] = 44;
    ASSERT_EQ(d->SetParam(1, PARAM_VIDEO, edited.data()), 1);
    ASSERT_EQ(d->GetParam(1, PARAM_VIDEO, back.data()), 1);
    EXPECT_EQ(back, edited);
    // Channel 0 keeps its own block.
    ASSERT_EQ(d->GetParam(0, PARAM_VIDEO, back.data()), 1);
    EXPECT_NE(back, edited);
    // Type 12 resets the device to its factory settings.
    EXPECT_EQ(d->GetParam(1, PARAM_RESET, back.data()), 0);
    ASSERT_EQ(d->SetParam(1, PARAM_RESET, nullptr), 1);
    ASSERT_EQ(d->GetParam(1, PARAM_VIDEO, back.data()), 1);
    EXPECT_EQ(back, factory);
}

// Success comes from the device's answer. A missing channel, an unknown type 17 or a logged-out
// device each give 0.
TEST_F(KlySim, ParameterCallsReportTheDevicesRealResult) {
    CKlyDevice* d = ListedDevice();
    std::array<std::uint8_t, 600> block{};
    // A channel the device does not have, a type the family does not know, and a device
    // that is gone all answer 0 instead of a success with the buffer untouched.
    EXPECT_EQ(d->GetParam(9, PARAM_VIDEO, block.data()), 0);
    EXPECT_EQ(d->SetParam(9, PARAM_VIDEO, block.data()), 0);
    EXPECT_EQ(d->GetParam(0, 17, block.data()), 0);
    EXPECT_EQ(d->GetParam(0, PARAM_MAIL, block.data()), 1);
    EXPECT_EQ(d->GetParam(0, PARAM_BASE, block.data()), 1);
    EXPECT_EQ(d->SetDefaultParam(0, PARAM_RS), 1);
    // Logout returns 1, so the last read fails only because the session is gone.
    EXPECT_EQ(d->Logout(1), 1);
    EXPECT_EQ(d->GetParam(0, PARAM_VIDEO, block.data()), 0);
}

// The upload goes through the family registered in a device factory. The simulator must store the
// file's name, all 4321 bytes in 5 pieces, and the same CRC-32 as the image.
TEST_F(KlySim, AFirmwareUploadArrivesWhole) {
    CKlyDevice* d = ListedDevice();
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterKlyFamily(factory));
    kvtest::TempDir dir;
    std::string image(4321, '\0');
    // Bytes vary with their position, so a lost or misplaced piece changes the CRC.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    kvtest::WriteFile(dir / "dvr-3.11.bin", image);
    const auto r = kv::UploadFirmware(*d, (dir / "dvr-3.11.bin").string(), {}, factory);
    ASSERT_TRUE(r.ok) << r.error;
    const auto fw = server_->LastFirmware("kly-a");
    ASSERT_TRUE(fw);
    EXPECT_EQ(fw->name, "dvr-3.11.bin");
    EXPECT_EQ(fw->size, image.size());
    EXPECT_EQ(fw->pieces, 5u);
    EXPECT_EQ(fw->crc32, kv::sim::Crc32(image));
}

TEST_F(KlySim, PiecesOutOfOrderAreRefusedByTheDevice) {
    CKlyDevice* d = ListedDevice();
    const auto begin = kv::EncodeUpdateRequest(KlyUpdateRequest{});
    ASSERT_EQ(d->UpdateRequest(0, begin.data()), 1);
    const std::string data(1000, 'a');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // Piece 0 is accepted; piece 2 skips piece 1 and is refused, and no firmware is stored.
    EXPECT_EQ(d->UpdateFile(0, kv::EncodePieceHeader({0, 1000}).data(), bytes), 1);
    EXPECT_EQ(d->UpdateFile(0, kv::EncodePieceHeader({2, 1000}).data(), bytes), 0);
    EXPECT_FALSE(server_->LastFirmware("kly-a"));
}

// Codes and both parameters reach the simulator unchanged. The preset command is logged as well
// (three entries) and stores preset 5 on channel 1; a null command is refused before anything is
// sent.
TEST_F(KlySim, PtzCodesReachTheDeviceUnchanged) {
    CKlyDevice* d = ListedDevice();
    const _stPTZCommand up{PTZ_UP, 30, 30, 1}, stop{PTZ_STOP, 0, 0, 1};
    const _stPTZCommand preset = _stPTZCommand::Preset(PTZ_SET_PRESET, 5, 1);
    EXPECT_EQ(d->PTZControl(1, &up), 1);
    EXPECT_EQ(d->PTZControl(1, &stop), 1);
    EXPECT_EQ(d->PTZControl(1, &preset), 1);
    EXPECT_EQ(d->PTZControl(1, nullptr), 0);
    const auto log = server_->PtzLog("kly-a");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].channel, 1);
    EXPECT_EQ(log[0].code, PTZ_UP);
    EXPECT_EQ(log[0].param1, 30u);
    EXPECT_EQ(log[0].param2, 30u);
    EXPECT_EQ(log[1].code, PTZ_STOP);
    EXPECT_EQ(server_->Presets("kly-a", 1), std::vector<int>{5});
}

// Of the four simulated devices only "kly-a" is reported: the kind-100 device, "xm" and "plt-a"
// are not. It comes with its endpoint's ports, two channels, its MAC as dotted text and its serial
// name.
TEST_F(KlySim, ASearchReportsTheMakersDevicesAndSkipsKind100) {
    Found found;
    lib_->SetSearchCallback(&Found::Callback, &found);
    ASSERT_EQ(lib_->Search(), 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(found.mutex);
        return !found.records.empty();
    }));
    ASSERT_EQ(lib_->StopSearch(), 1);
    lib_->SetSearchCallback(nullptr, nullptr);
    // Read without the lock, since the search is stopped and its callback removed.
    ASSERT_EQ(found.records.size(), 1u);
    const auto& r = found.records[0];
    const auto ep = server_->Endpoint("kly-a");
    EXPECT_EQ(r.vendorType, 1u);
    EXPECT_EQ(r.deviceKind, 3u);
    EXPECT_STREQ(r.ip.data(), "127.0.0.1");
    EXPECT_EQ(r.controlPort, ep->controlPort);
    EXPECT_EQ(r.mediaPort, ep->mediaPort);
    EXPECT_EQ(r.channelCount, 2u);
    EXPECT_STREQ(r.mac.data(), "00.1a.2b.3c.4d.5e");
    EXPECT_STREQ(r.name.data(), "kly-a-SN");
}

// Two live channels and a stream of alarms keep both relays busy while the device is removed.
// Neither hub count may rise after RemoveDevice returns.
TEST_F(KlySim, NoCallbackOfADeviceRunsOnceItsRemovalReturned) {
    CKlyDevice* d = ListedDevice();
    ASSERT_EQ(d->StartRealPlay(0, 0, 0, 0), 1);
    ASSERT_EQ(d->StartRealPlay(1, 0, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return hub_.PacketCount() > 20; }));
    // An alarm storm keeps the message path busy too.
    std::atomic<bool> stop{false};
    std::thread alarms([&] {
        while (!stop)
            server_->RaiseAlarm("kly-a", 0, kv::sim::AlarmKind::Sensor);
    });
    // The counts are read right after removal returns, while alarms are still being raised.
    ASSERT_EQ(list_.RemoveDevice(d), 1);
    const auto packets = hub_.PacketCount();
    const auto messages = hub_.MessageCount();
    stop = true;
    alarms.join();
    // The session is gone with the device (the simulator notices the closed connection on
    // its own thread), so nothing can arrive later either.
    EXPECT_TRUE(WaitFor([&] { return server_->Sessions("kly-a") == 0; }));
    EXPECT_EQ(hub_.PacketCount(), packets);
    EXPECT_EQ(hub_.MessageCount(), messages);
}

// ---- Network change of found devices, alarm outputs, recording on the device ----------

// A loopback address of this test process, so parallel runs do not meet.
std::string OwnAddress(int host) {
    // The second and third bytes come from the process id: for pid 12345 they are 100 + 45 = 145
    // and 123 + 1 = 124, giving 127.145.124.host.
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(100 + pid % 100) + "." + std::to_string(pid / 100 % 250 + 1) + "." +
           std::to_string(host);
}

template <std::size_t N>
void SetText(std::array<char, N>& field, const std::string& text) {
    // Zero-filled first, so a shorter text is terminated. A text of N or more characters fills the
    // field with no terminator.
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), N));
}

// As the dialog does, new address, mask and gateway are written into the found record. A second
// search must find them, with both ports unchanged, and a device made from the new record logs in
// there.
TEST_F(KlySim, AFoundDeviceTakesNewNetworkSettingsAndIsReachedThere) {
    auto search = [&] {
        Found found;
        lib_->SetSearchCallback(&Found::Callback, &found);
        EXPECT_EQ(lib_->Search(), 1);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(found.mutex);
            return !found.records.empty();
        }));
        lib_->StopSearch();
        lib_->SetSearchCallback(nullptr, nullptr);
        std::lock_guard lock(found.mutex);
        // An empty record when nothing was found, so the checks fail instead of reading past the
        // vector.
        return found.records.empty() ? _stNetDeviceAddr{} : found.records[0];
    };
    _stNetDeviceAddr rec = search();
    ASSERT_STREQ(rec.ip.data(), "127.0.0.1");
    const std::uint16_t oldMedia = rec.mediaPort;

    // As the dialog does: the new values are written into the found record and sent.
    const std::string target = OwnAddress(31);
    SetText(rec.ip, target);
    SetText(rec.mask, "255.255.0.0");
    SetText(rec.gateway, OwnAddress(1));
    ASSERT_EQ(lib_->ModifyNetPara(rec), 1);

    const _stNetDeviceAddr again = search();
    EXPECT_EQ(std::string(again.ip.data()), target);
    EXPECT_STREQ(again.mask.data(), "255.255.0.0");
    EXPECT_EQ(std::string(again.gateway.data()), OwnAddress(1));
    EXPECT_EQ(again.controlPort, rec.controlPort);
    EXPECT_EQ(again.mediaPort, oldMedia);

    // A device added from the new search record logs in at its new address.
    std::unique_ptr<CDevice> device = std::make_unique<CKlyDevice>(*kit_);
    device->SetDeviceId(9);
    device->Stored().SetChannelCount(2);
    device->Stored().SetAddress(again.ip.data());
    device->Stored().SetAddress2(again.ip.data());
    device->Stored().SetControlPort(again.controlPort);
    device->Stored().SetMediaPort(again.mediaPort);
    device->Stored().SetUserName("admin");
    device->Stored().SetPassword("1234");
    list_.AddDevice(device);
    CDevice* d = list_.FindDevice(9);
    ASSERT_EQ(d->Login(), 1);
    // Parameter type 1 of channel 0 is the 328-byte network block; its address starts at offset 4.
    std::uint8_t net[328] = {};
    ASSERT_EQ(d->As<kv::IRemoteParams>()->GetParam(0, 1, net), 1);
    // The device's network block holds the new address in the block's order.
    EXPECT_EQ(kv::Ipv4Text(kv::BlockIpv4(net, 4)), target);
}

TEST_F(KlySim, ANetworkChangeOfAnUnknownOrRefusingDeviceOrWithBadValuesFails) {
    _stNetDeviceAddr good;
    SetText(good.mac, "00.1a.2b.3c.4d.5e");
    SetText(good.ip, OwnAddress(32));
    SetText(good.mask, "255.0.0.0");
    SetText(good.gateway, "127.0.0.1");
    good.vendorType = 1;
    struct Case {
        const char* name;
        std::function<void(_stNetDeviceAddr&)> change;
    };
    const std::vector<Case> cases = {
        {"another device's MAC", [](auto& r) { SetText(r.mac, "00.1a.2b.3c.4d.5f"); }},
        {"no MAC at all (all zero)", [](auto& r) { SetText(r.mac, "00.00.00.00.00.00"); }},
        {"MAC text cut", [](auto& r) { SetText(r.mac, "00.1a.2b.3c.4d"); }},
        {"MAC text not hex", [](auto& r) { SetText(r.mac, "00.1a.2b.3c.4d.zz"); }},
        {"address off loopback", [](auto& r) { SetText(r.ip, "192.168.1.20"); }},
        {"address not dotted", [](auto& r) { SetText(r.ip, "camera-1"); }},
        {"mask missing", [](auto& r) { SetText(r.mask, ""); }},
        {"mask with a hole", [](auto& r) { SetText(r.mask, "255.0.255.0"); }},
        {"another family's record", [](auto& r) { r.vendorType = 3; }},
    };
    for (const auto& c : cases) {
        _stNetDeviceAddr r = good;
        c.change(r);
        EXPECT_EQ(lib_->ModifyNetPara(r), 0) << c.name;
    }
    ASSERT_TRUE(server_->SetRefuseLogins("kly-a", true));
    EXPECT_EQ(lib_->ModifyNetPara(good), 0);
    ASSERT_TRUE(server_->SetRefuseLogins("kly-a", false));
    EXPECT_EQ(server_->Endpoint("kly-a")->address, "127.0.0.1");

    EXPECT_EQ(kit_->KLYVS_ModifyNetPara(nullptr), 0);
    lib_->Cleanup();
    EXPECT_EQ(lib_->ModifyNetPara(good), 0);  // the library is closed
    EXPECT_EQ(server_->Endpoint("kly-a")->address, "127.0.0.1");
}

// In the request, 6000 is 0x1770, stored low byte first as 70 17. A media port of 0 keeps the
// device's own, and an empty gateway becomes all zero.
TEST(KlyNetModify, TheFoundRecordBecomesTheSimulatorRequest) {
    _stNetDeviceAddr rec;
    SetText(rec.mac, "00:1A:2b:3c:4d:5e");  // ':' and capitals are taken too
    SetText(rec.ip, "127.0.0.21");
    SetText(rec.mask, "255.255.255.0");
    rec.controlPort = 6000;
    rec.mediaPort = 0;
    rec.vendorType = 1;
    auto req = KlyNetModifyRequest(rec);
    ASSERT_TRUE(req);
    EXPECT_EQ(kvtest::FromHex(R"(
        01000000 001a2b3c4d5e 0000   # family 1, MAC
        00000000                     # any current address
        7f000015 ffffff00 00000000   # address, mask, no gateway
        7017 0000 0000 0000          # control 6000, media and web kept
    )"),
              req->Encode());
}

// A sensor alarm on channel 0 sets both outputs (0x03). Clearing with mask 0x01 leaves 0x02, and a
// full mask leaves none. A missing channel, device id or buffer gives 0.
TEST_F(KlySim, ClearingAlarmOutputsAndRecordingOnTheDeviceChangeItsState) {
    CKlyDevice* d = ListedDevice();
    ASSERT_NE(d->IsLoggedIn(), 0);
    EXPECT_EQ(server_->RaiseAlarm("kly-a", 0, kv::sim::AlarmKind::Sensor), 1);
    ASSERT_EQ(server_->AlarmOutputs("kly-a"), 0x03u);
    const std::uint8_t first[1] = {0x01}, all[1] = {0x0F};
    EXPECT_EQ(d->ClearAlarm(7, 1, first), 1);
    EXPECT_EQ(server_->AlarmOutputs("kly-a"), 0x02u);
    EXPECT_EQ(d->ClearAlarm(7, 0, all), 1);
    EXPECT_EQ(server_->AlarmOutputs("kly-a"), 0x00u);
    EXPECT_EQ(d->ClearAlarm(7, 5, all), 0);  // no such channel
    EXPECT_EQ(d->ClearAlarm(8, 0, all), 0);  // no such device
    EXPECT_EQ(d->ClearAlarm(7, 0, nullptr), 0);

    // Channel 4 is beyond the two the device has, so its start is refused. A stop without a buffer
    // answers 0.
    const std::uint8_t start[2] = {1, 1}, stop[2] = {1, 0}, bad[2] = {4, 1};
    EXPECT_EQ(d->StartRemoteRecord(7, 1, start), 1);
    auto running = server_->ManualRecordings("kly-a");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].channel, 1);
    EXPECT_EQ(running[0].recordType, kKlyManualRecordType);
    EXPECT_EQ(d->StartRemoteRecord(7, 4, bad), 0);
    EXPECT_EQ(d->StopRemoteRecord(7, 1, stop), 1);
    EXPECT_TRUE(server_->ManualRecordings("kly-a").empty());
    EXPECT_EQ(d->StopRemoteRecord(7, 1, nullptr), 0);

    // Two clears plus a start and a stop make four lines in the device's log.
    int lines = 0;
    for (const auto& line : server_->DeviceLog("kly-a"))
        lines += line.find("alarm outputs cleared") != std::string::npos ||
                 line.find("manual recording of channel 1") != std::string::npos;
    EXPECT_EQ(lines, 4);

    ASSERT_EQ(d->Logout(0), 1);
    // After logout the library holds no session for the device, so both calls return 0.
    EXPECT_EQ(d->ClearAlarm(7, 0, all), 0);  // the library has no session for it any more
    EXPECT_EQ(d->StartRemoteRecord(7, 1, start), 0);
}

// The records a search of "kly-a" hands to the file callback.
struct FoundFiles {
    std::mutex mutex;
    std::vector<KlyRecFile> files;
    std::vector<int> lastFlags;
    int nullRecords = 0;
    static void Callback(const std::uint8_t* record, int last, void* user) {
        auto* self = static_cast<FoundFiles*>(user);
        std::lock_guard lock(self->mutex);
        self->lastFlags.push_back(last);
        if (!record) {
            ++self->nullRecords;
            return;
        }
        // The record is decoded from its fixed size of bytes.
        self->files.push_back(*kv::DecodeRecFile(std::span<const std::uint8_t>(record, KlyRecFile::kSize)));
    }
};

// KLYVS_QueryRecInfo is called directly with an encoded search. Each case gives the call's result,
// the start times found in order, and how many calls came without a record.
TEST_F(KlySim, ARecordSearchHandsEveryFoundRecordingToTheFileCallbackWithTheLastMarked) {
    ListedDevice();
    const auto at = static_cast<std::uint32_t>(recordedAt_);
    struct Case {
        const char* name;
        int id;
        KlyRecSearch search;
        int result;
        std::vector<std::uint32_t> starts;  // of the records found, in order
        int nullRecords;                    // calls without a record
    };
    auto search = [](std::uint8_t ch, std::uint8_t query, std::uint8_t type, std::uint32_t begin,
                     std::uint32_t end) {
        KlyRecSearch s;
        s.channel = ch;
        s.queryType = query;
        s.recordType = type;
        s.begin = begin;
        s.end = end;
        return s;
    };
    // A span without recordings still answers 1, with one null call. A reversed span, a missing
    // channel or an unknown device id answer 0 and make no call.
    const Case cases[] = {
        {"every recording of channel 0",
         7,
         search(0, KlyRecSearch::kQueryAll, 0, 0, 0),
         1,
         {at, at + 1800},
         0},
        {"only detection alarms", 7, search(0, KlyRecSearch::kQueryAll, 4, 0, 0), 1, {at + 1800}, 0},
        {"by time: the span holds the first one only",
         7,
         search(0, KlyRecSearch::kQueryByTime, 0, at, at + 600),
         1,
         {at},
         0},
        {"the other channel", 7, search(1, KlyRecSearch::kQueryAll, 0, 0, 0), 1, {at + 3000}, 0},
        {"a span without recordings",
         7,
         search(0, KlyRecSearch::kQueryByTime, 0, at + 600, at + 700),
         1,
         {},
         1},
        {"an end before the begin",
         7,
         search(0, KlyRecSearch::kQueryByTime, 0, at + 700, at + 600),
         0,
         {},
         0},
        {"a channel the device lacks", 7, search(5, KlyRecSearch::kQueryAll, 0, 0, 0), 0, {}, 0},
        {"a device the library does not know", 8, search(0, KlyRecSearch::kQueryAll, 0, 0, 0), 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoundFiles found;
        const auto bytes = kv::EncodeRecSearch(c.search);
        EXPECT_EQ(kit_->KLYVS_QueryRecInfo(c.id, bytes.data(), &FoundFiles::Callback, &found), c.result);
        std::vector<std::uint32_t> starts;
        for (const auto& f : found.files)
            starts.push_back(f.start);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(found.nullRecords, c.nullRecords);
        // Exactly one call, the last, carries the flag when the search answered.
        const std::size_t calls = found.lastFlags.size();
        // An answered search makes one call per record, or a single null call when nothing was
        // found; for example, the empty span expects one call, and it carries the last flag.
        ASSERT_EQ(calls, c.result ? std::max<std::size_t>(c.starts.size(), 1) : 0u);
        for (std::size_t i = 0; i < calls; ++i)
            EXPECT_EQ(found.lastFlags[i], i + 1 == calls ? 1 : 0);
    }
    // The record carries what the dialog lists and plays back.
    FoundFiles found;
    const auto bytes = kv::EncodeRecSearch(search(1, KlyRecSearch::kQueryAll, 0, 0, 0));
    ASSERT_EQ(kit_->KLYVS_QueryRecInfo(7, bytes.data(), &FoundFiles::Callback, &found), 1);
    ASSERT_EQ(found.files.size(), 1u);
    EXPECT_EQ(found.files[0].channel, 1);
    EXPECT_EQ(found.files[0].type, 1);
    // The channel-1 recording starts at +3000 and lasts 20 s, so it ends at +3020.
    EXPECT_EQ(found.files[0].end, at + 3020);
    EXPECT_GT(found.files[0].size, 0u);
}

// These tests drive the library's record playback directly for device 7, which must be listed and
// logged in first.
class KlySimRecordPlay : public KlySim {
protected:
    // The first recording of channel 0 of the given type, found through the library.
    KlyRecFile Find(std::uint8_t type) {
        FoundFiles found;
        KlyRecSearch s;
        s.recordType = type;
        const auto bytes = kv::EncodeRecSearch(s);
        EXPECT_EQ(kit_->KLYVS_QueryRecInfo(7, bytes.data(), &FoundFiles::Callback, &found), 1);
        return found.files.empty() ? KlyRecFile{} : found.files.front();
    }
    int Play(KlyRecFile file, std::uint16_t mode) {
        file.mode = mode;
        // The encoded record sits at the front of a zeroed buffer of the size KLYVS_PlayRecInfo
        // expects.
        std::array<std::uint8_t, KlyRecFile::kPlayBufferSize> buffer{};
        const auto bytes = kv::EncodeRecFile(file);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return kit_->KLYVS_PlayRecInfo(7, buffer.data());
    }
    int Command(std::uint32_t command, std::int32_t value = 0) {
        const auto bytes = kv::EncodePlayCommand(KlyPlayCommand{command, value});
        return kit_->KLYVS_PlayContorl(7, bytes.data());
    }
    // Seconds (the packets' time field) of the video packets after the first `skip`.
    std::vector<std::uint64_t> Times(std::size_t skip = 0) const {
        std::vector<std::uint64_t> out;
        const auto packets = hub_.Packets();
        for (std::size_t i = skip; i < packets.size(); ++i) {
            const auto view = kv::ParseMediaPacket(packets[i].bytes);
            if (view && view->kind == kv::MediaKind::Video && view->time) out.push_back(*view->time);
        }
        return out;
    }
    // Text of each record-ended message: "0" for a transfer that ran to its end, "1" for one ended
    // by failure.
    std::vector<std::string> Ends() const {
        std::vector<std::string> out;
        for (const auto& m : hub_.Messages())
            if (m.code == kKlyRecordEndedCode) out.push_back(m.text.c_str());
        return out;
    }
};

TEST_F(KlySimRecordPlay, APlayedRecordingArrivesAsPacketsOfItsChannelAndFollowsSeekStopAndEnd) {
    ListedDevice();
    const KlyRecFile file = Find(2);  // 60 s on channel 0
    ASSERT_EQ(file.start, static_cast<std::uint32_t>(recordedAt_));
    // A command before any transfer has started fails.
    EXPECT_EQ(Command(KlyPlayCommand::kPause), 0) << "no transfer runs yet";
    ASSERT_EQ(Play(file, KlyRecFile::kModePlay), 1);
    ASSERT_TRUE(WaitFor([&] { return Times().size() >= 3; }));
    int keys = 0;
    for (const auto& p : hub_.Packets()) {
        EXPECT_EQ(p.deviceId, 7u);
        EXPECT_EQ(p.channel, 0);
        keys += p.bytes.size() > kv::MediaPacketLayout::kFrameTypeByte &&
                p.bytes[kv::MediaPacketLayout::kFrameTypeByte] == kv::MediaPacketLayout::kKeyFrameType;
    }
    EXPECT_GE(keys, 1) << "the playback starts at a key picture";
    // Early packets lie well inside the first half of the 60 s recording.
    for (auto t : Times())
        EXPECT_LT(t, file.start + 30u);

    // A seek to 75 % brings pictures of the recording's last quarter.
    ASSERT_EQ(Command(KlyPlayCommand::kSeek, 75), 1);
    std::size_t seen = hub_.PacketCount();
    ASSERT_TRUE(WaitFor([&] {
        for (auto t : Times(seen))
            if (t >= file.start + 44u) return true;
        return false;
    }));
    // Seek percentages above 100 are refused.
    EXPECT_EQ(Command(KlyPlayCommand::kSeek, 101), 0);
    for (const std::int32_t step : {3, 0, -4, 1})
        EXPECT_EQ(Command(KlyPlayCommand::kSpeed, step), 1) << step;

    // Stop returns to the beginning and holds; play goes on from there.
    ASSERT_EQ(Command(KlyPlayCommand::kStop), 1);
    ASSERT_EQ(Command(KlyPlayCommand::kPlay, 1), 1);
    seen = hub_.PacketCount();
    ASSERT_TRUE(WaitFor([&] {
        for (auto t : Times(seen))
            if (t < file.start + 10u) return true;
        return false;
    }));

    ASSERT_EQ(Command(KlyPlayCommand::kEnd), 1);
    // Pause after the end still gets an answer, and it is 0. An unknown command 77 also gives 0,
    // and ending the transfer ourselves sends no end message.
    EXPECT_EQ(Command(KlyPlayCommand::kPause), 0) << "the ended transfer still answers";
    EXPECT_EQ(Command(77), 0);
    EXPECT_TRUE(Ends().empty()) << "an ended transfer is not reported as the device's end";
}

// A download of the 8 s recording ends with "0", and its last packets are within 2 s of the
// recording's end. Dropping the link during a playback ends it with "1".
TEST_F(KlySimRecordPlay, ADownloadRunsToTheEndAndALostLinkEndsAPlaybackWithAFailure) {
    ListedDevice();
    const KlyRecFile shortOne = Find(4);  // 8 s
    ASSERT_EQ(shortOne.end - shortOne.start, 8u);
    ASSERT_EQ(Play(shortOne, KlyRecFile::kModeDownload), 1);
    ASSERT_TRUE(WaitFor([&] { return Ends().size() == 1; }));
    EXPECT_EQ(Ends()[0], "0");
    const auto times = Times();
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.back(), shortOne.end - 2u) << "the download reached the recording's end";

    // Neither a mode the device does not know nor an empty span starts anything.
    EXPECT_EQ(Play(shortOne, 7), 0);
    KlyRecFile empty = shortOne;
    empty.end = empty.start;
    EXPECT_EQ(Play(empty, KlyRecFile::kModePlay), 0);

    ASSERT_EQ(Play(Find(2), KlyRecFile::kModePlay), 1);
    const std::size_t seen = hub_.PacketCount();
    ASSERT_TRUE(WaitFor([&] { return hub_.PacketCount() > seen; }));
    ASSERT_TRUE(server_->DropConnections("kly-a"));
    ASSERT_TRUE(WaitFor([&] { return Ends().size() == 2; }));
    EXPECT_EQ(Ends()[1], "1");
    // The failed transfer no longer takes commands.
    EXPECT_EQ(Command(KlyPlayCommand::kPause), 0);
}

// Null records (an empty answer's single call) are skipped.
struct EngineFiles {
    std::mutex mutex;
    std::vector<_stRemoteFileInfo> files;
    static void Callback(const _stRemoteFileInfo* record, int, void* user) {
        auto* self = static_cast<EngineFiles*>(user);
        std::lock_guard lock(self->mutex);
        if (record) self->files.push_back(*record);
    }
};

// The engine logs in on its own. Its packets go to its play port and surface, never to the hub
// under its login id, and its logout leaves the listed device's login working.
TEST_F(KlySim, TheEnginePlaysARecordingThroughAPlayPortUnderALoginNoListedDeviceHas) {
    CKlyDevice* d = ListedDevice();
    CKlyPlayRemoteTime engine(*kit_);
    // Negative until the engine has logged in.
    EXPECT_LT(engine.LoginId(), 0);
    EngineFiles found;
    ASSERT_NO_FATAL_FAILURE(LogInAndFind(engine, found));
    EXPECT_EQ(found.files[0].channel, 1) << "channels are counted from 1";
    EXPECT_EQ(found.files[0].startTime, static_cast<std::uint32_t>(recordedAt_));
    // Listed by the engines' type numbers: the maker's timer (2) and detection (4) recordings.
    EXPECT_EQ(found.files[0].recordType, 0);
    EXPECT_EQ(found.files[1].recordType, 1);

    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
    // The whole 60 s of the first recording, on channel 1, drawn into the registered window.
    engine.PlayByTime(recordedAt_, recordedAt_ + 60, 1, window);
    ASSERT_NE(engine.PlaybackHandle(1), CDlgPlayRemoteTime::kNoHandle);
    ASSERT_TRUE(WaitFor([&] { return surface->PresentCount() >= 3; }));
    // The device's packets went to the engine, not to the listed device's data callback.
    for (const auto& p : hub_.Packets())
        EXPECT_NE(p.deviceId, static_cast<std::uint32_t>(engine.LoginId()));

    // Speed steps while the record has most of its length to go (at 4x its end comes soon).
    for (int i = 0; i < 5; ++i)
        engine.Fast(1);
    EXPECT_EQ(engine.SpeedStep(), 4);
    for (int i = 0; i < 3; ++i)
        engine.Slow(1);
    EXPECT_EQ(engine.SpeedStep(), 1);

    // 45 s into 60 s is 75 %, so the position must reach 74 or more.
    engine.SeekByTime(recordedAt_ + 45, 1, 75);
    EXPECT_TRUE(WaitFor([&] { return engine.GetPlayPos(1) >= 74; })) << engine.GetPlayPos(1);
    kvtest::TempDir dir;
    const std::string bmp = (dir.path() / "shot.bmp").string();
    // Retried until a decoded picture exists after the seek.
    ASSERT_TRUE(WaitFor([&] { return engine.CapturePicture(1, bmp.c_str()) == 1; }));
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");

    // A download ends as an AVI file; one stopped at once leaves nothing in its folder.
    const auto done = dir.path() / "done", stopped = dir.path() / "stopped";
    std::filesystem::create_directories(done);
    std::filesystem::create_directories(stopped);
    // The trailing slash marks a folder. The 6 s download of the detection recording must reach
    // 100 and leave one AVI file starting with "RIFF".
    ASSERT_GT(engine.DownloadByTime(recordedAt_ + 1800, recordedAt_ + 1806, 0, (done.string() + "/").c_str()),
              0);
    ASSERT_TRUE(WaitFor([&] { return engine.GetDownloadPos(0) != -2 && engine.GetDownloadPos(0) >= 100; }))
        << engine.GetDownloadPos(0);
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(done))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".avi");
    EXPECT_EQ(kvtest::ReadFile(files[0]).substr(0, 4), "RIFF");
    EXPECT_EQ(engine.StopDownload(0), 1);
    // Stopping at once must leave the folder empty, so no partial file is kept.
    ASSERT_GT(engine.DownloadByTime(recordedAt_, recordedAt_ + 60, 0, stopped.string().c_str()), 0);
    EXPECT_EQ(engine.StopDownload(0), 1);
    EXPECT_TRUE(std::filesystem::is_empty(stopped));

    // Its logout leaves the listed device logged in.
    EXPECT_EQ(engine.Logout(0), 1);
    EXPECT_EQ(engine.PlaybackHandle(1), CDlgPlayRemoteTime::kNoHandle);
    EXPECT_NE(d->IsLoggedIn(), 0);
    const auto packets = hub_.PacketCount();
    ASSERT_EQ(d->StartRealPlay(0, 0, 0, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return hub_.PacketCount() > packets + 3; }));
    kv::SurfaceRegistry::Instance().Unregister(window);
}

// The lines of the library's request log that the engine's playback login sent.
std::vector<std::string> EngineRequests(const KlyDecodeKit& kit, int loginId) {
    std::vector<std::string> out;
    const std::string play = "play " + std::to_string(loginId) + " ";
    const std::string command = "command " + std::to_string(loginId) + " ";
    for (const auto& line : kit.PlayRequests())
        if (line.rfind(play, 0) == 0 || line.rfind(command, 0) == 0) out.push_back(line);
    return out;
}

// The search record as the dialog's choices make it: channel counted from 0, the query type
// (0 "all" for the whole span the devices hold, 1 "by time"), the operate-type index, the span.
TEST_F(KlySim, TheEnginesSearchSendsTheQueryTypeOfTheDialogsChoice) {
    // The request line from " channel" on must show the channel counted from 0, the query type and
    // the dialog's type index. Query "all" sends the fixed span from QuerySpan; "by time" sends
    // the given span.
    CKlyPlayRemoteTime engine(*kit_);
    EngineFiles found;
    ASSERT_NO_FATAL_FAILURE(LogInAndFind(engine, found));
    const auto all = kv::remote::QuerySpan(kv::remote::kQueryAll, recordedAt_, recordedAt_ + 60);
    const struct {
        std::int64_t begin, end;
        int channel, type;
        std::string want;
    } cases[] = {
        {all.begin, all.end, 1, 0, " channel 0 query 0 type 0 946684800-2145916799"},
        {recordedAt_, recordedAt_ + 60, 2, 3,
         " channel 1 query 1 type 3 " + std::to_string(recordedAt_) + "-" + std::to_string(recordedAt_ + 60)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(engine.FindFile(c.begin, c.end, c.channel, c.type), 1) << c.want;
        const auto lines = kit_->PlayRequests();
        std::string last;
        for (const auto& line : lines)
            if (line.rfind("search ", 0) == 0) last = line;
        EXPECT_EQ(last.substr(last.find(" channel")), c.want);
    }
    EXPECT_EQ(engine.Logout(0), 1);
}

// The play request names the found record's file, type 2, size and span with mode 100. Each
// control sends one command line, and logout ends the transfer that stop left open.
TEST_F(KlySim, TheEnginesPlayRequestNamesTheFoundRecordAndItsControlsSendTheWrittenCommands) {
    CKlyPlayRemoteTime engine(*kit_);
    EngineFiles found;
    ASSERT_NO_FATAL_FAILURE(LogInAndFind(engine, found));
    const _stRemoteFileInfo rec = found.files[0];
    const std::string name(rec.fileName.data());
    ASSERT_FALSE(name.empty());
    ASSERT_GT(rec.fileSize, 0u);

    auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{352, 288});
    const kv::SurfaceId window = kv::SurfaceRegistry::Instance().Register(surface);
    engine.PlayByTime(rec.startTime, rec.endTime, 1, window);
    ASSERT_NE(engine.PlaybackHandle(1), CDlgPlayRemoteTime::kNoHandle);
    const std::string id = std::to_string(engine.LoginId());
    const std::string span = std::to_string(rec.startTime) + "-" + std::to_string(rec.endTime);
    // The maker's timer code (2) as the device reported it, the record's size, mode 100.
    const std::vector<std::string> played = {"play " + id + " " + name + " type 2 size " +
                                             std::to_string(rec.fileSize) + " channel 0 " + span + " mode 100"};
    EXPECT_EQ(EngineRequests(*kit_, engine.LoginId()), played);

    engine.Fast(1);
    engine.Fast(1);
    // Pause comes at step 3 after two Fast calls; resuming also resets the speed.
    engine.PauseResume(1);  // pause at step 3
    engine.PauseResume(1);  // play: back to the normal speed
    EXPECT_EQ(engine.SpeedStep(), 1);
    engine.Stop(1);
    EXPECT_EQ(engine.PlaybackHandle(1), CDlgPlayRemoteTime::kNoHandle);
    auto expected = played;
    // Two speed commands with steps 2 and 3, then pause, play at 1, and stop, in call order.
    for (const char* c : {"5 2", "5 3", "1 0", "0 1", "2 0"})
        expected.push_back("command " + id + " " + c);
    EXPECT_EQ(EngineRequests(*kit_, engine.LoginId()), expected) << "stop is command 2, not the end (9)";

    // Leaving ends the transfer the stop kept.
    EXPECT_EQ(engine.Logout(0), 1);
    // Leaving sends command 9, which stop did not.
    expected.push_back("command " + id + " 9 0");
    EXPECT_EQ(EngineRequests(*kit_, engine.LoginId()), expected);
    kv::SurfaceRegistry::Instance().Unregister(window);
}

}  // namespace
