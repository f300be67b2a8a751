// The Hikvision family end to end against the in-process device simulator: login, live video
// drawn into the window by the library with nothing handed to the application, PTZ reaching the
// device, talk, no LAN search for this family, and the library logging a lost login in again by
// itself (dropped connection, refused logins, a stalled device, a reboot) with the device's
// messages, paced by the reconnect interval, and given up at once by a logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "FakeHub.h"
#include "device/DeviceFactory.h"
#include "device/hik/CHikDevice.h"
#include "device/hik/HikFamily.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "sdk/hcnetsdk/HcNetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"
#include "wire/DeviceMessage.h"

using namespace std::chrono_literals;

namespace {

using kvtest::WaitFor;

class HikSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kvtest::MakeH264Clip(dir_.path(), "clip.h264", {"176x144", 1, 5}))
            GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        kv::sim::DeviceConfig d;
        d.name = "hik-a";
        d.family = 6;
        d.address = "127.0.0.1";
        d.user = "admin";
        d.password = "12345";
        d.firstChannel = 33;
        kvtest::StreamClip(d, 2);
        kv::sim::WorldConfig world;
        world.devices = {d};
        kv::sim::SimServerOptions so;
        so.speed = 4.0;
        so.clipDir = dir_.path();
        so.freePorts = true;
        so.rebootTime = 1500ms;
        server_ = std::make_unique<kv::sim::SimServer>(world, so);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = registry_.Register(surface_);
        MakeDevice(SdkOptions());
    }
    kv::hik::HcNetSdk::Options SdkOptions() {
        kv::hik::HcNetSdk::Options o;
        o.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        o.timeouts.reconnect = 300ms;
        o.stallLimit = 2s;
        o.audioInput = "null";
        o.audioOutput = "null";
        o.registry = &registry_;
        return o;
    }
    void MakeDevice(const kv::hik::HcNetSdk::Options& o) {
        dev_.reset();
        sdk_ = std::make_unique<kv::hik::HcNetSdk>(o);
        dev_ = std::make_unique<CHikDevice>(*sdk_);
        const auto ep = server_->Endpoint("hik-a");
        ASSERT_TRUE(ep.has_value());
        dev_->SetDeviceId(61);
        dev_->Stored().SetAddress(ep->address.c_str());
        dev_->Stored().SetControlPort(ep->controlPort);
        dev_->Stored().SetUserName("admin");
        dev_->Stored().SetPassword("12345");
        dev_->Stored().SetChannelCount(2);
        hub_.Attach(*dev_);
    }
    // Logged in, channel 0 playing into the window with pictures arriving.
    void PlayChannel0() {
        ASSERT_EQ(dev_->Login(), 1);
        ASSERT_EQ(dev_->StartRealPlay(0, window_, 0, 0), 1);
        ASSERT_TRUE(surface_->WaitForPresentCount(surface_->PresentCount() + 2, 10s));
    }
    // The messages since `from_`.
    std::vector<kvtest::FakeHub::Message> Messages() const {
        auto all = hub_.Messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from_, all.size())), all.end()};
    }
    std::vector<std::uint16_t> Codes() const {
        std::vector<std::uint16_t> codes;
        for (const auto& m : Messages())
            codes.push_back(m.code);
        return codes;
    }
    bool Received(std::uint16_t code, std::chrono::milliseconds limit = 20s) const {
        return WaitFor(
            [&] {
                const auto codes = Codes();
                return std::find(codes.begin(), codes.end(), code) != codes.end();
            },
            limit);
    }
    void TearDown() override {
        dev_.reset();
        sdk_.reset();
        if (server_) server_->Stop();
    }
    kvtest::TempDir dir_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<kv::hik::HcNetSdk> sdk_;
    kvtest::FakeHub hub_;
    std::size_t from_ = 0;
    std::unique_ptr<CHikDevice> dev_;
};

TEST_F(HikSimTest, LiveVideoIsDrawnIntoTheWindowAndNothingIsHandedBack) {
    EXPECT_EQ(sdk_->InitCount(), 1);
    ASSERT_EQ(dev_->Login(), 1);
    EXPECT_EQ(dev_->GetFirstSdkChannel(), 33u);
    ASSERT_EQ(dev_->StartRealPlay(1, window_, 0, 1), 1);
    ASSERT_TRUE(surface_->WaitForPresentCount(3, 10s));
    const int handle = dev_->GetPlayHandle(1);
    ASSERT_GE(handle, 1);
    kvtest::TempDir out;
    const std::string bmp = (out.path() / "snap.bmp").string();
    EXPECT_EQ(dev_->CapturePicture(1, bmp.c_str()), 1);
    EXPECT_EQ(kvtest::ReadFile(bmp).substr(0, 2), "BM");
    EXPECT_EQ(dev_->StopRealPlay(1), 1);
    EXPECT_EQ(hub_.PacketCount(), 0u);
    EXPECT_EQ(hub_.MessageCount(), 0u);
    EXPECT_EQ(dev_->Logout(1), 1);
    EXPECT_EQ(server_->Sessions("hik-a"), 0);
}

// Nothing is handed on, but what the library received is counted: the count follows the drawn
// pictures and keeps what ended streams had (a stop, a restart on the channel, a logout).
TEST_F(HikSimTest, TheFramesTheLibraryKeepsAreCountedOverTheDevicesLife) {
    EXPECT_EQ(dev_->KeptStreamPackets(), 0u);
    ASSERT_NO_FATAL_FAILURE(PlayChannel0());
    const auto presented = surface_->PresentCount();
    ASSERT_TRUE(WaitFor([&] { return dev_->KeptStreamPackets() >= presented; }))
        << dev_->KeptStreamPackets() << " counted, " << presented << " drawn";
    ASSERT_EQ(dev_->StopRealPlay(0), 1);
    const std::uint64_t stopped = dev_->KeptStreamPackets();
    EXPECT_GE(stopped, presented) << "a stop keeps the stream's count";
    ASSERT_EQ(dev_->StartRealPlay(0, window_, 0, 0), 1);
    ASSERT_EQ(dev_->StartRealPlay(0, window_, 0, 1), 1) << "a restart on the channel";
    ASSERT_TRUE(WaitFor([&] { return dev_->KeptStreamPackets() >= stopped + 3; }));
    const std::uint64_t playing = dev_->KeptStreamPackets();
    ASSERT_EQ(dev_->Logout(1), 1);
    EXPECT_GE(dev_->KeptStreamPackets(), playing) << "a logout keeps the count";
    EXPECT_EQ(hub_.PacketCount(), 0u);
}

TEST_F(HikSimTest, PtzOfAPlayingChannelReachesTheDevice) {
    ASSERT_EQ(dev_->Login(), 1);
    ASSERT_EQ(dev_->StartRealPlay(1, window_, 0, 0), 1);
    const _stPTZCommand left{PTZ_LEFT, 30, 30, 1};
    const _stPTZCommand stop{PTZ_STOP, 0, 0, 1};
    const auto preset = _stPTZCommand::Preset(PTZ_SET_PRESET, 4, 1);
    EXPECT_EQ(dev_->PTZControl(1, &left), 1);
    EXPECT_EQ(dev_->PTZControl(1, &stop), 1);
    EXPECT_EQ(dev_->PTZControl(1, &preset), 1);
    const auto log = server_->PtzLog("hik-a");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].channel, 1);
    EXPECT_EQ(log[0].code, PTZ_LEFT);
    EXPECT_EQ(log[1].code, PTZ_STOP);
    EXPECT_EQ(log[1].param3, 21u);  // the stop goes out as tilt-up with the stop flag
    EXPECT_EQ(server_->Presets("hik-a", 1), std::vector<int>{4});
}

// Every way a device goes away: the library notices, reports, logs in again on its own and brings
// the live video back into the same window under the same handle, while the device stays logged
// in (so the hub's automatic login leaves it alone).
TEST_F(HikSimTest, LoginAndLiveVideoComeBackByThemselves) {
    struct Fault {
        const char* name;
        std::function<void(kv::sim::SimServer&)> cause;
        // What ends the fault, once the library has tried at least twice; null: it ends by itself.
        std::function<void(kv::sim::SimServer&)> end;
    };
    const Fault faults[] = {
        {"drop", [](kv::sim::SimServer& s) { s.DropConnections("hik-a"); }, nullptr},
        {"refuse then accept",
         [](kv::sim::SimServer& s) {
             s.SetRefuseLogins("hik-a", true);
             s.DropConnections("hik-a");
         },
         [](kv::sim::SimServer& s) { s.SetRefuseLogins("hik-a", false); }},
        // Longer than the stall limit: the connection stays open and delivers nothing.
        {"stall", [](kv::sim::SimServer& s) { s.Stall("hik-a", 3500ms); }, nullptr},
        {"reboot", [](kv::sim::SimServer& s) { s.Reboot("hik-a"); }, nullptr},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        MakeDevice(SdkOptions());
        from_ = hub_.Messages().size();
        PlayChannel0();
        const int handle = dev_->GetPlayHandle(0);
        f.cause(*server_);
        ASSERT_TRUE(Received(MSG_DEVICE_DISCONNECTED));
        if (f.end) {
            ASSERT_TRUE(WaitFor([&] { return sdk_->ReconnectTries(dev_->GetLoginId()) >= 2; }));
            f.end(*server_);
        }
        ASSERT_TRUE(Received(MSG_VIDEO_OPENED));
        const auto presented = surface_->PresentCount();
        EXPECT_TRUE(surface_->WaitForPresentCount(presented + 3, 10s)) << "pictures flow again";
        EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{MSG_VIDEO_DISCONNECTED, MSG_DEVICE_DISCONNECTED,
                                                       MSG_DEVICE_RECONNECTED, MSG_VIDEO_OPENED}));
        const auto messages = Messages();
        EXPECT_EQ(kv::ParseNumberText(messages.front().text.data(), messages.front().length), 0);
        EXPECT_EQ(kv::ParseNumberText(messages.back().text.data(), messages.back().length), 0);
        EXPECT_TRUE(dev_->IsLoggedIn());
        EXPECT_EQ(dev_->GetPlayHandle(0), handle);
        EXPECT_TRUE(WaitFor([&] { return server_->Sessions("hik-a") == 1; }));
        // The restored stream is the device's own again: it stops, and a logout ends the session.
        EXPECT_EQ(dev_->StopRealPlay(0), 1);
        EXPECT_EQ(dev_->Logout(1), 1);
        EXPECT_TRUE(WaitFor([&] { return server_->Sessions("hik-a") == 0; }));
        EXPECT_EQ(hub_.PacketCount(), 0u);
    }
}

// A device that keeps refusing is tried at once and then after the reconnect interval, doubling
// after each failure, not in a loop; the loss is reported once however many attempts fail.
TEST_F(HikSimTest, RefusedLoginsAreRetriedAfterGrowingWaits) {
    constexpr auto kInterval = 300ms;
    PlayChannel0();
    const int login = dev_->GetLoginId();
    server_->SetRefuseLogins("hik-a", true);
    const auto lost = std::chrono::steady_clock::now();
    server_->DropConnections("hik-a");
    ASSERT_TRUE(WaitFor([&] { return sdk_->ReconnectTries(login) >= 4; }));
    // At once, then after one, two and four intervals (less a tenth each for the jitter).
    EXPECT_GE(std::chrono::steady_clock::now() - lost, 6 * kInterval);
    const auto codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_DEVICE_DISCONNECTED), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_DEVICE_RECONNECTED), 0);
    server_->SetRefuseLogins("hik-a", false);
    EXPECT_TRUE(Received(MSG_DEVICE_RECONNECTED));
}

// A logout while the library waits for a stalled device's answer to its new login returns at
// once, reports nothing more, and the library closes down without waiting for the answer.
TEST_F(HikSimTest, LogoutDuringAReconnectionReturnsAtOnce) {
    auto o = SdkOptions();
    o.timeouts.reply = 120s;  // a logout that waited for the attempt would wait this long
    MakeDevice(o);
    PlayChannel0();
    const int login = dev_->GetLoginId();
    server_->Stall("hik-a", 600s);
    ASSERT_TRUE(Received(MSG_DEVICE_DISCONNECTED));
    ASSERT_TRUE(WaitFor([&] { return sdk_->ReconnectTries(login) >= 1; }));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(dev_->Logout(1), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    const auto messages = hub_.MessageCount();
    EXPECT_EQ(sdk_->Sessions(), 0);
    const auto closing = std::chrono::steady_clock::now();
    dev_.reset();
    sdk_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 30s);
    EXPECT_EQ(hub_.MessageCount(), messages);
    server_->Stall("hik-a", 0ms);
}

// The application may log the device out from inside the loss report while another thread logs
// it out too: whichever comes first, both return.
TEST_F(HikSimTest, LogoutsFromTheReportAndFromAnotherThreadBothReturn) {
    struct App {
        CHikDevice* device = nullptr;
        std::atomic<bool> inside{false};
        std::atomic<bool> outerGoes{false};
        std::atomic<int> result{-1};
    } app;
    app.device = dev_.get();
    PlayChannel0();
    dev_->SetMessageCallback(
        [](std::uint32_t, std::uint16_t code, const char*, std::uint16_t, void* user) {
            auto* a = static_cast<App*>(user);
            if (code != MSG_DEVICE_DISCONNECTED || a->inside.exchange(true)) return 1;
            WaitFor([&] { return a->outerGoes.load(); });
            a->result = a->device->Logout(1);
            return 1;
        },
        &app);
    server_->DropConnections("hik-a");
    ASSERT_TRUE(WaitFor([&] { return app.inside.load(); }));
    std::atomic<bool> returned{false};
    std::thread outer([&] {
        app.outerGoes = true;
        dev_->Logout(1);
        returned = true;
    });
    if (!WaitFor([&] { return returned.load() && app.result.load() >= 0; }, 20s)) {
        ADD_FAILURE() << "a logout did not return";
        std::fflush(nullptr);
        std::_Exit(1);  // a thread is stuck: nothing can be shut down
    }
    outer.join();
    EXPECT_FALSE(dev_->IsLoggedIn());
    EXPECT_EQ(sdk_->Sessions(), 0);
}

TEST_F(HikSimTest, TalkRunsInTheLibrary) {
    ASSERT_EQ(dev_->Login(), 1);
    EXPECT_EQ(dev_->StartTalk(), 1);
    EXPECT_EQ(dev_->SetTalkVolume(0x8000), 1);
    EXPECT_EQ(dev_->StopTalk(), 1);
    dev_->Stored().SetPassword("wrong");
    dev_->Logout(1);
    EXPECT_EQ(dev_->Login(), 0);
}

TEST_F(HikSimTest, FamilyOffersNoLanSearch) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterHikFamily(factory));
    EXPECT_EQ(factory.CreateLibrary(6), nullptr);
    EXPECT_FALSE(factory.Has(6, kv::kCapLanSearch));
}

}  // namespace
