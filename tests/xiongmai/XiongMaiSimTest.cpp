// The XiongMai family end to end against the in-process device simulator: login, live video
// whose packets carry H.264 that ffprobe and ffmpeg accept, loss and repair with the family's
// messages, alarms reaching the right device of two, talk frames, and a LAN search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "FakeHub.h"
#include "device/xiongmai/CXiongMaiDevice.h"
#include "device/xiongmai/CXiongMaiLibrary.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoStream.h"
#include "media/audio/WavFile.h"
#include "platform/Clock.h"
#include "sdk/h264play/H264Play.h"
#include "sdk/netsdk/NetSdk.h"
#include "sdk/sim/SimServer.h"
#include "support/SimTestKit.h"
#include "support/TestUtil.h"
#include "wire/AlarmInfo.h"
#include "wire/DeviceMessage.h"

// environ is passed to posix_spawnp, so the child programs inherit this process's environment,
// including the PATH used to find them.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// Runs a program without a shell; its standard output and error go to the given files.
int RunProgram(std::vector<std::string> argv, const std::string& out, const std::string& err) {
    // These file actions run in the child before the program starts. Standard input reads
    // /dev/null, so a program cannot block waiting for input. Output and error are truncated on
    // open, so each run's files hold only that run's text.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv is taken by value, so data() gives writable char pointers that stay valid until the
    // spawn returns; the list ends with the null pointer that exec needs.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks up args[0] on PATH. A nonzero code means no child was started, which is
    // reported as -1.
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // Waits for the child to end. An abnormal end, such as a signal, also gives -1, so only a real
    // exit status reaches the caller.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using kvtest::WaitFor;

// Cuts the message text at its first NUL; with no NUL, find returns npos and the whole text is
// kept.
std::string Text(const kvtest::FakeHub::Message& m) {
    return m.text.substr(0, m.text.find('\0'));
}

class XmSimTest : public ::testing::Test {
protected:
    // The clip is made once for the whole suite and shared by every test.
    static void SetUpTestSuite() {
        // A real H.264 clip from a real encoder: key picture with parameter sets every 10.
        clip_.Make({"176x144", 2, 10});
    }
    static void TearDownTestSuite() { clip_.Remove(); }

    void SetUp() override {
        // Without a clip, each test is skipped rather than failed.
        if (!clip_.ok()) GTEST_SKIP() << "ffmpeg with libx264 is needed to make the clip";
        kv::sim::WorldConfig world;
        // xm-a has two channels and xm-b has one; NewDevice stores the same counts on the client
        // side.
        world.devices = {Device("xm-a", 2), Device("xm-b", 1)};
        std::string error;
        server_ = kvtest::StartSimServer(world, clip_.dir(), &error);
        ASSERT_TRUE(server_) << error;
        kv::xm::NetSdk::Options no;
        // Simulator timeouts are halved, and the LAN search is pointed at the simulator's search
        // port on loopback.
        no.timeouts = kv::sim::SimTimeouts{}.Scaled(0.5);
        no.search = kv::sim::SimEndpoint{"127.0.0.1", server_->SearchPort()};
        net_ = std::make_unique<kv::xm::NetSdk>(no);
        kv::xm::H264Play::Options po;
        // Audio input and output are set to "null" here; only the round-trip test gives its own
        // player WAV files.
        po.audioInput = "null";
        po.audioOutput = "null";
        po.registry = &registry_;
        play_ = std::make_unique<kv::xm::H264Play>(po);
        // The surface matches the 176x144 clip, and its registry id is the window handed to
        // StartRealPlay.
        surface_ = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{176, 144});
        window_ = registry_.Register(surface_);
        library_ = std::make_unique<CXiongMaiLibrary>(*net_);
    }

    void TearDown() override {
        // The order matters: the devices hold references to net_ and play_, and the library holds
        // a reference to net_, so they are destroyed first; the simulator stops last.
        devices_.clear();
        library_.reset();
        play_.reset();
        net_.reset();
        if (server_) server_->Stop();
    }

    static kv::sim::DeviceConfig Device(const std::string& name, std::uint16_t channels) {
        kv::sim::DeviceConfig d;
        d.name = name;
        d.family = 5;
        d.address = "127.0.0.1";
        d.user = "admin";
        d.password = "1234";
        // The last MAC byte is the channel count, so xm-a and xm-b get different addresses that
        // share the 00:12:31 prefix the LAN search test checks.
        d.mac = {0x00, 0x12, 0x31, 0x00, 0x00, static_cast<std::uint8_t>(channels)};
        kvtest::StreamClip(d, channels);
        return d;
    }

    // Points a device at the simulator's endpoint with the credentials given in Device() and
    // attaches it to the hub, which then receives its messages and packets. devices_ owns the
    // device until TearDown, and unique_ptr keeps the returned reference valid as the vector
    // grows.
    CXiongMaiDevice& NewDevice(const std::string& name, int id, kvtest::FakeHub& hub) {
        auto ep = server_->Endpoint(name);
        EXPECT_TRUE(ep.has_value());
        auto dev = std::make_unique<CXiongMaiDevice>(*net_, *play_, clock_);
        dev->SetDeviceId(id);
        dev->Stored().SetAddress(ep->address.c_str());
        dev->Stored().SetControlPort(ep->controlPort);
        dev->Stored().SetUserName("admin");
        dev->Stored().SetPassword("1234");
        dev->Stored().SetChannelCount(name == "xm-a" ? 2 : 1);
        hub.Attach(*dev);
        devices_.push_back(std::move(dev));
        return *devices_.back();
    }

    // Shared by every test in the suite; it is made in SetUpTestSuite and removed in
    // TearDownTestSuite.
    static kvtest::SuiteClip clip_;
    // The manual clock moves only when Advance is called, which lets the reconnection test fire
    // the timer on demand.
    kv::ManualClock clock_;
    kv::SurfaceRegistry registry_;
    std::shared_ptr<kv::HeadlessSurface> surface_;
    kv::SurfaceId window_ = 0;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<kv::xm::NetSdk> net_;
    std::unique_ptr<kv::xm::H264Play> play_;
    std::unique_ptr<CXiongMaiLibrary> library_;
    // There are two hubs so the alarm test can tell which device received which message.
    kvtest::FakeHub hubA_, hubB_;
    std::vector<std::unique_ptr<CXiongMaiDevice>> devices_;
};

// The out-of-class definition of the static clip.
kvtest::SuiteClip XmSimTest::clip_;

TEST_F(XmSimTest, LiveVideoPacketsCarryH264ThatOutsideToolsAccept) {
    CXiongMaiDevice& dev = NewDevice("xm-a", 31, hubA_);
    ASSERT_EQ(dev.Login(), 1);
    // Login posts exactly one message: the channel count, as the text "2" for xm-a.
    ASSERT_EQ(hubA_.Messages().size(), 1u);
    EXPECT_EQ(hubA_.Messages()[0].code, MSG_CHANNEL_COUNT);
    EXPECT_EQ(Text(hubA_.Messages()[0]), "2");
    ASSERT_EQ(dev.StartRealPlay(1, window_, 0, 0), 1);
    // 30 packets from the first key frame on (see below).
    ASSERT_TRUE(WaitFor([&] {
        const auto ps = hubA_.Packets();
        // A packet counts as a key frame when byte 10 is 7. If there is none, key is end() and the
        // count is 0, so the wait goes on.
        const auto key = std::find_if(ps.begin(), ps.end(),
                                      [](const auto& p) { return p.bytes.size() > 10 && p.bytes[10] == 7; });
        return ps.end() - key >= 30;
    }));
    ASSERT_TRUE(surface_->WaitForPresentCount(1, 10s));  // drawn into the window by the player
    ASSERT_EQ(dev.StopRealPlay(1), 1);
    const auto packets = hubA_.Packets();
    kvtest::TempDir out;
    const std::string h264 = (out.path() / "out.h264").string();
    std::ofstream f(h264, std::ios::binary);
    std::string keys;
    for (const auto& p : packets) {
        // Each packet has a 38-byte header in front of the H.264 payload, and byte 7 of that
        // header holds the channel.
        ASSERT_GE(p.bytes.size(), 38u);
        EXPECT_EQ(p.channel, 1);
        EXPECT_EQ(p.bytes[7], 1);  // header channel
        // Items that came before the data callback was set are gone, as with the vendor's
        // library, so (like a recorder) the file starts at the first packet marked as a key frame.
        if (keys.empty() && p.bytes[10] != 7) continue;
        f.write(reinterpret_cast<const char*>(p.bytes.data() + 38),
                static_cast<std::streamsize>(p.bytes.size() - 38));
        // keys records one letter for each packet written, K for key frames and _ for others, in
        // file order.
        keys += p.bytes[10] == 7 ? 'K' : '_';
    }
    f.close();
    ASSERT_FALSE(keys.empty()) << "no key frame among " << packets.size() << " packets";
    const std::string probeOut = (out.path() / "probe.csv").string();
    const std::string errFile = (out.path() / "err.txt").string();
    // ffprobe prints one CSV line of flags for each packet it reads, and the line starts with K
    // for a key picture; its error output must stay empty.
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=flags", "-of", "csv=p=0", h264},
                         probeOut, errFile),
              0);
    EXPECT_EQ(kvtest::ReadFile(errFile), "");
    std::string flags;
    std::istringstream lines(kvtest::ReadFile(probeOut));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) flags += line[0] == 'K' ? 'K' : '_';
    EXPECT_EQ(flags, keys);  // ffprobe's key pictures are exactly the packets marked 7
    // ffmpeg decodes the whole file to the null output. It reuses the same two files, which the
    // truncating open empties first.
    ASSERT_EQ(
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", h264, "-f", "null", "-"}, probeOut, errFile),
        0);
    EXPECT_EQ(kvtest::ReadFile(errFile), "");
}

TEST_F(XmSimTest, LostConnectionIsReportedAndRepairedOnTheTimer) {
    CXiongMaiDevice& dev = NewDevice("xm-a", 31, hubA_);
    ASSERT_EQ(dev.Login(), 1);
    // Only channel 0 is played.
    ASSERT_EQ(dev.StartRealPlay(0, window_, 0, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return hubA_.PacketCount() >= 5; }));
    // After the drop, messages 1 to 3 must be video lost for channels "0" and "1" (both channels
    // of xm-a, even though only channel 0 was playing), then device disconnected.
    ASSERT_TRUE(server_->DropConnections("xm-a"));
    ASSERT_TRUE(WaitFor([&] { return hubA_.Messages().size() >= 4; }));
    auto msgs = hubA_.Messages();
    EXPECT_EQ(msgs[1].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(Text(msgs[1]), "0");
    EXPECT_EQ(msgs[2].code, MSG_VIDEO_DISCONNECTED);
    EXPECT_EQ(Text(msgs[2]), "1");
    EXPECT_EQ(msgs[3].code, MSG_DEVICE_DISCONNECTED);
    // The timer starts on the library's thread just after the losses are told.
    ASSERT_TRUE(WaitFor([&] { return dev.ReconnectTimerRunning(); }));
    // A clock advance made before the timer waits on the clock would be lost, so the test first
    // waits for a waiter.
    ASSERT_TRUE(WaitFor([&] { return clock_.Waiters() > 0; }));
    clock_.Advance(CXiongMaiDevice::kReconnectPeriod);
    // The repair posts three more messages: the channel count, reconnected, and video opened for
    // channel 0 only, the one that was playing.
    ASSERT_TRUE(WaitFor([&] { return hubA_.Messages().size() >= 7; }));
    msgs = hubA_.Messages();
    EXPECT_EQ(msgs[4].code, MSG_CHANNEL_COUNT);
    EXPECT_EQ(msgs[5].code, MSG_DEVICE_RECONNECTED);
    EXPECT_EQ(msgs[6].code, MSG_VIDEO_OPENED);
    EXPECT_EQ(Text(msgs[6]), "0");
    EXPECT_TRUE(WaitFor([&] { return !dev.ReconnectTimerRunning(); }));
    const auto before = hubA_.PacketCount();
    EXPECT_TRUE(WaitFor([&] { return hubA_.PacketCount() >= before + 5; }));  // channel 0 plays again
    // One session means the repair replaced the dropped session instead of adding another.
    EXPECT_EQ(server_->Sessions("xm-a"), 1);
}

// The family's reconnection and the application restart a channel from two threads at once:
// however the two starts meet, one stream remains, holding one player port and one picture
// engine, and the device sends one stream. Each start that lost left nothing behind before.
TEST_F(XmSimTest, StartsOfAChannelFromTwoThreadsAtOnceLeaveOneStream) {
    CXiongMaiDevice& dev = NewDevice("xm-b", 32, hubA_);
    ASSERT_EQ(dev.Login(), 1);
    // The number of live picture engines before any start is the baseline for the checks at the
    // end.
    const std::size_t enginesBefore = kv::VideoStream::Alive();
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        // A spin barrier: each thread counts itself in and spins until both are in, so the two
        // StartRealPlay calls begin as close together as possible.
        auto start = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            dev.StartRealPlay(0, window_, 0, 0);
        };
        std::thread other(start);
        start();
        other.join();
        // After each round exactly one player port is in use, whichever start won.
        ASSERT_EQ(play_->PortsInUse(), 1) << "round " << round;
    }
    const auto before = hubA_.PacketCount();
    ASSERT_TRUE(WaitFor([&] { return hubA_.PacketCount() >= before + 5; }));
    // After 30 rounds there is exactly one engine above the baseline, so no losing start left an
    // engine behind.
    EXPECT_EQ(kv::VideoStream::Alive(), enginesBefore + 1);
    ASSERT_EQ(dev.StopRealPlay(0), 1);
    // Stopping frees the port and brings the engine count back to the baseline.
    EXPECT_EQ(play_->PortsInUse(), 0);
    EXPECT_EQ(kv::VideoStream::Alive(), enginesBefore);
}

TEST_F(XmSimTest, AlarmReachesTheDeviceItCameFrom) {
    CXiongMaiDevice& a = NewDevice("xm-a", 31, hubA_);
    CXiongMaiDevice& b = NewDevice("xm-b", 32, hubB_);
    ASSERT_EQ(a.Login(), 1);
    ASSERT_EQ(b.Login(), 1);  // b logged in last
    // The alarm names the channel it was raised on, and the moment it arrived (the library's
    // item has no time; a row of all zeros would say nothing).
    const std::time_t before = std::time(nullptr);
    // The alarm is raised on channel 1 of xm-a after xm-b has logged in, and it must still reach
    // hubA carrying id 31.
    ASSERT_EQ(server_->RaiseAlarm("xm-a", 1, kv::sim::AlarmKind::Motion), 1);
    ASSERT_TRUE(WaitFor([&] { return hubA_.Messages().size() >= 2; }));
    const std::time_t after = std::time(nullptr);
    const auto m = hubA_.Messages()[1];
    EXPECT_EQ(m.code, MSG_DEVICE_ALARM);
    EXPECT_EQ(m.deviceId, 31u);
    ASSERT_EQ(m.length, 24);
    const auto info = kv::DecodeAlarmInfo(
        std::span(reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->deviceId, 31u);
    EXPECT_EQ(info->kind, ALARM_KIND_MOTION);
    EXPECT_EQ(info->channel, 1);
    // Rebuilds the stamped time from the decoded fields as local time. tm_isdst of -1 lets mktime
    // work out daylight saving, and the result is compared with time() read before and after the
    // alarm.
    std::tm t{};
    t.tm_year = info->year - 1900;
    t.tm_mon = info->month - 1;
    t.tm_mday = info->day;
    t.tm_hour = info->hour;
    t.tm_min = info->minute;
    t.tm_sec = info->second;
    t.tm_isdst = -1;
    const std::time_t stamped = std::mktime(&t);
    // The device's clock and time() may round a moment to different seconds.
    EXPECT_GE(stamped, before - 1) << info->hour << ":" << int(info->minute);
    EXPECT_LE(stamped, after + 1) << info->hour << ":" << int(info->minute);
    // xm-b's video-loss alarm reaches hubB carrying id 32, with byte 15 of its text equal to 1,
    // while hubA stays at two messages.
    ASSERT_EQ(server_->RaiseAlarm("xm-b", 0, kv::sim::AlarmKind::VideoLoss), 1);
    ASSERT_TRUE(WaitFor([&] { return hubB_.Messages().size() >= 2; }));
    EXPECT_EQ(hubB_.Messages()[1].deviceId, 32u);
    EXPECT_EQ(static_cast<std::uint8_t>(hubB_.Messages()[1].text[15]), 1);
    EXPECT_EQ(hubA_.Messages().size(), 2u);
}

TEST_F(XmSimTest, TalkFramesReachTheDeviceAndItsAudioComesBack) {
    CXiongMaiDevice& dev = NewDevice("xm-b", 32, hubB_);
    ASSERT_EQ(dev.Login(), 1);
    ASSERT_EQ(dev.StartTalk(), 1);
    // 640 zero bytes are 320 silent 16-bit samples.
    const std::vector<std::uint8_t> block(640, 0);
    for (int i = 0; i < 3; ++i)
        CXiongMaiDevice::OnCapturedAudio(block.data(), 640, dev.CallbackUser());
    // Each 640-byte block reaches the device as one 328-byte frame, and 320 bytes (one A-law byte
    // per sample) come back into the talk port, so each frame carries 8 bytes beyond its A-law
    // data.
    EXPECT_TRUE(WaitFor([&] { return server_->TalkBytes("xm-b") == 3u * 328u; }));
    EXPECT_TRUE(WaitFor([&] { return play_->Stats(kv::xm::kTalkPort).audioBytesIn == 3u * 320u; }));
    EXPECT_EQ(dev.StopTalk(), 1);
    // After StopTalk the talk handle reads 0.
    EXPECT_EQ(dev.GetTalkHandle(), 0);
}

TEST_F(XmSimTest, MicrophoneToneMakesTheRoundTripThroughTheDevice) {
    // The microphone is a WAV file with 400 ms of a 1 kHz tone; the device plays the talk back,
    // and the talk port's sound goes to another WAV file.
    kvtest::TempDir audio;
    kv::WavData tone;
    tone.format = kv::AudioFormat{8000, 1};
    // 3200 samples at 8000 Hz are 400 ms of tone, at an amplitude of 8000.
    for (int i = 0; i < 3200; ++i)
        tone.samples.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / 8000.0)));
    const std::string micFile = (audio.path() / "mic.wav").string();
    const std::string speakerFile = (audio.path() / "speaker.wav").string();
    ASSERT_TRUE(kv::WavFile::Write(micFile, tone));
    kv::xm::H264Play::Options po;
    po.audioInput = "file:" + micFile;
    po.audioOutput = "file:" + speakerFile;
    po.registry = &registry_;
    // This test uses its own player with file audio instead of the fixture's play_. dev is
    // declared after it, so dev is destroyed first; dev is kept in neither devices_ nor a hub.
    kv::xm::H264Play talkPlay(po);
    auto ep = server_->Endpoint("xm-b");
    ASSERT_TRUE(ep.has_value());
    CXiongMaiDevice dev(*net_, talkPlay, clock_);
    dev.Stored().SetAddress(ep->address.c_str());
    dev.Stored().SetControlPort(ep->controlPort);
    dev.Stored().SetUserName("admin");
    dev.Stored().SetPassword("1234");
    ASSERT_EQ(dev.Login(), 1);
    ASSERT_EQ(dev.StartTalk(), 1);
    // 3200 samples: ten 640-byte blocks, each sent as a 328-byte frame.
    ASSERT_TRUE(WaitFor([&] { return server_->TalkBytes("xm-b") == 10u * 328u; }));
    // 3200 A-law bytes coming back means 3200 samples, matching the tone's length.
    ASSERT_TRUE(WaitFor([&] { return talkPlay.Stats(kv::xm::kTalkPort).audioBytesIn == 3200u; }));
    ASSERT_EQ(dev.StopTalk(), 1);
    const auto heard = kv::WavFile::Read(speakerFile);
    ASSERT_TRUE(heard.has_value());
    ASSERT_EQ(heard->samples.size(), 3200u);
    // Counts sign changes: 1 kHz for 0.4 s is 400 cycles, which gives 800 changes, and 800 / 2 /
    // 0.4 = 1000 Hz.
    int crossings = 0;
    for (std::size_t i = 1; i < heard->samples.size(); ++i)
        if ((heard->samples[i - 1] < 0) != (heard->samples[i] < 0)) ++crossings;
    const double hz = crossings / 2.0 / 0.4;
    EXPECT_NEAR(hz, 1000.0, 30.0);
    double err = 0;
    // The largest difference from the original at any sample must stay under 7% of the amplitude,
    // which is 560.
    for (std::size_t i = 0; i < 3200; ++i)
        err = std::max(err, std::abs(double(heard->samples[i]) - tone.samples[i]));
    EXPECT_LT(err, 8000 * 0.07);  // within A-law's quantisation
}

TEST_F(XmSimTest, LanSearchFindsTheFamilysDevices) {
    struct Found {
        std::vector<_stNetDeviceAddr> records;
        static void Callback(const _stNetDeviceAddr* r, void* user) {
            static_cast<Found*>(user)->records.push_back(*r);
        }
    } found;
    library_->SetSearchCallback(&Found::Callback, &found);
    EXPECT_EQ(library_->Search(), 1);
    // Both simulated devices are found.
    ASSERT_EQ(found.records.size(), 2u);
    for (const auto& r : found.records) {
        // The identifier holds the simulator's device name, which is used to look up its endpoint.
        const std::string name(r.identifier.data());
        const auto ep = server_->Endpoint(name);
        ASSERT_TRUE(ep.has_value()) << name;
        EXPECT_EQ(r.controlPort, ep->controlPort);
        EXPECT_EQ(r.mediaPort, ep->mediaPort);
        EXPECT_STREQ(r.ip.data(), "127.0.0.1");
        EXPECT_EQ(r.vendorType, 5u);
        // The search reports a channel count of 1 for both devices, including the two-channel
        // xm-a.
        EXPECT_EQ(r.channelCount, 1u);
        EXPECT_EQ(std::string(r.mac.data()).substr(0, 9), "00:12:31:");
    }
}

}  // namespace
