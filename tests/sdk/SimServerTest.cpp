// The simulator core and its client together, in-process on free loopback ports.
#include "SimTestWorld.h"
#include "sdk/sim/AnnexBClip.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimControl.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace kv::sim;
using namespace std::chrono_literals;

namespace {

using simtest::kFast;
using simtest::kMust;

// Collects what a client's callbacks deliver, for a test thread to wait on.
struct Inbox {
    // One mutex guards every collected vector and counter; waiters sleep on cv and are woken after
    // each addition.
    std::mutex m;
    std::condition_variable cv;
    // Stream packets are split by codec: G711A goes to audio and every other codec to video.
    std::vector<StreamData> video, audio;
    std::vector<AlarmPush> alarms;
    std::vector<PlaybackData> playback;
    std::vector<PlaybackEnd> ends;
    std::vector<NoticePush> notices;
    std::string talk;
    // Counts onLost calls; the tests expect exactly one per lost connection and none after a
    // deliberate close.
    int lost = 0;

    // Each handler captures this, so the Inbox must outlive the client using it; the tests declare
    // the Inbox before the client, which destroys the client first.
    SimClient::Handlers Handlers() {
        SimClient::Handlers h;
        h.onStream = [this](const StreamData& d) {
            Add([&] { (d.codec == Codec::G711A ? audio : video).push_back(d); });
        };
        h.onAlarm = [this](const AlarmPush& a) { Add([&] { alarms.push_back(a); }); };
        h.onPlayback = [this](const PlaybackData& p) { Add([&] { playback.push_back(p); }); };
        h.onPlaybackEnd = [this](const PlaybackEnd& e) { Add([&] { ends.push_back(e); }); };
        h.onNotice = [this](const NoticePush& n) { Add([&] { notices.push_back(n); }); };
        h.onTalk = [this](const std::string& t) { Add([&] { talk += t; }); };
        h.onLost = [this] { Add([&] { ++lost; }); };
        return h;
    }
    // The item is added under the lock, and waiters are notified only after it is released, so a
    // woken waiter does not block at once on the mutex.
    template <typename F>
    void Add(F f) {
        {
            std::lock_guard<std::mutex> l(m);
            f();
        }
        cv.notify_all();
    }
    // Returns the predicate's last value after at most kMust; false means the wait timed out with
    // the condition still unmet.
    template <typename P>
    bool WaitFor(P pred) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, kMust, pred);
    }
};

class SimServerTest : public ::testing::Test {
protected:
    // The talk sink is copied into the options here, so a test must assign talkSink before calling
    // StartServer for it to take effect; freePorts gives each device its own free loopback port.
    void StartServer(std::vector<DeviceConfig> devices, double speed = 20.0,
                     std::chrono::milliseconds reboot = 200ms) {
        tw.world.devices = std::move(devices);
        SimServerOptions o;
        o.speed = speed;
        o.rebootTime = reboot;
        o.clipDir = tw.dir.path();
        o.freePorts = true;
        o.talkSink = talkSink;
        server = std::make_unique<SimServer>(tw.world, o);
        std::string err;
        ASSERT_TRUE(server->Start(&err)) << err;
    }
    // A client connected to the device's control port, logged in when `login`.
    std::unique_ptr<SimClient> Client(const std::string& dev, Inbox* inbox = nullptr, bool login = true,
                                      bool streamsOnReceiver = false) {
        auto c = std::make_unique<SimClient>(kFast);
        if (inbox) c->SetHandlers(inbox->Handlers());
        c->SetStreamsOnReceiver(streamsOnReceiver);
        auto ep = server->Endpoint(dev);
        EXPECT_TRUE(ep);
        EXPECT_EQ(c->Connect(ep->address, ep->controlPort), Status::Ok) << c->LastError();
        if (login) {
            LoginReply r;
            // The admin/1234 pair and the device's family are what simtest::Device sets up, as the
            // login tests below show.
            EXPECT_EQ(c->Login(ep->family, "admin", "1234", &r), Status::Ok);
        }
        return c;
    }

    // Members are destroyed in reverse order, so server goes first, before the talk sink it copied
    // and the world and clip directory it reads.
    simtest::TestWorld tw;
    std::function<void(const std::string&, std::string_view)> talkSink;
    std::unique_ptr<SimServer> server;
};

TEST_F(SimServerTest, LoginAcceptsTheRightUserAndRefusesTheRest) {
    StartServer({simtest::Device("hik", 6, 4)});
    // The connection is made without logging in, to show which commands work beforehand.
    auto c = Client("hik", nullptr, false);
    // Nothing but login, ping and search works before a login.
    std::string block;
    EXPECT_EQ(c->GetParam(8, 0, &block), Status::NotLoggedIn);
    EXPECT_EQ(c->Ping(), Status::Ok);

    const struct {
        uint32_t family;
        const char* user;
        const char* password;
        bool refuse;
        Status expect;
    } cases[] = {
        {6, "admin", "wrong", false, Status::BadCredentials},
        {6, "root", "1234", false, Status::BadCredentials},
        {5, "admin", "1234", false, Status::WrongFamily},
        {6, "admin", "1234", true, Status::LoginRefused},
        {6, "admin", "1234", false, Status::Ok},
    };
    for (const auto& k : cases) {
        // Refusal is set on each row, so only the fourth row, which has correct credentials, is
        // refused for that reason.
        server->SetRefuseLogins("hik", k.refuse);
        LoginReply r;
        EXPECT_EQ(c->Login(k.family, k.user, k.password, &r), k.expect) << k.user << "/" << k.password;
        if (k.expect == Status::Ok) {
            EXPECT_NE(r.sessionId, 0u);
            EXPECT_EQ(r.identity.family, 6u);
            EXPECT_EQ(r.identity.channels, 4);
            // The serial and model are derived from the device name, as "hik-SN" and "M-hik".
            EXPECT_EQ(r.identity.serial, "hik-SN");
            EXPECT_EQ(r.identity.model, "M-hik");
        }
    }
    // One connection logged in several times gives one session, since only one row succeeds.
    EXPECT_EQ(server->Sessions("hik"), 1);
    // Logout ends the session on both sides: the server count drops to 0 and requests are refused
    // again.
    EXPECT_EQ(c->Logout(), Status::Ok);
    EXPECT_EQ(c->GetParam(8, 0, &block), Status::NotLoggedIn);
    EXPECT_EQ(server->Sessions("hik"), 0);
}

TEST_F(SimServerTest, LiveStreamDeliversClipUnitsAtThePacedRate) {
    StartServer({simtest::Device("kly", 1)}, /*speed=*/10.0);
    // The same clip the server serves is loaded from the test directory so that each packet can be
    // compared byte for byte.
    auto clip = AnnexBClip::Load(tw.dir / "clip.h264", Codec::None, nullptr);
    ASSERT_TRUE(clip);
    // The same packets whether the dispatch thread or the receiving thread delivers them.
    for (const bool onReceiver : {false, true}) {
        SCOPED_TRACE(onReceiver ? "on the receiving thread" : "on the dispatch thread");
        Inbox in;
        auto c = Client("kly", &in, true, onReceiver);
        // The time is taken before StartStream, so the elapsed time covers the whole path from
        // request to the thirtieth packet.
        auto t0 = std::chrono::steady_clock::now();
        StreamStartReply sr;
        ASSERT_EQ(c->StartStream(1, StreamKind::Sub, true, &sr), Status::Ok);
        EXPECT_EQ(sr.codec, Codec::H264);
        EXPECT_EQ(sr.fps, 25);
        constexpr size_t kUnits = 30;
        ASSERT_TRUE(in.WaitFor([&] { return in.video.size() >= kUnits; }));
        auto elapsed = std::chrono::steady_clock::now() - t0;
        // 29 picture periods of 40 ms at ten times real speed cannot pass in less than 116 ms.
        EXPECT_GE(elapsed, 116ms);
        // The lock is held while reading, because delivery keeps appending to the vectors.
        std::lock_guard<std::mutex> l(in.m);
        for (size_t i = 0; i < kUnits; ++i) {
            const StreamData& d = in.video[i];
            EXPECT_EQ(d.streamId, sr.streamId);
            EXPECT_EQ(d.channel, 1);
            EXPECT_EQ(d.kind, StreamKind::Sub);
            // Sequence numbers start at 0 for each stream and rise by one per packet.
            EXPECT_EQ(d.sequence, i);
            // Key pictures fall every 25 units, the clip's cadence, when nothing requests one.
            EXPECT_EQ(d.key, i % 25 == 0) << i;
            // Packets of every size one after the other: a reused buffer holds only its own.
            EXPECT_EQ(d.data, clip->Bytes(i)) << i;
            if (i > 0) {
                // Timestamps step by 1000 / 25 = 40 ms of stream time even at ten times speed:
                // speed changes only the pacing, not the clock written into packets.
                EXPECT_EQ(d.timeMs - in.video[i - 1].timeMs, 40u);
            }
        }
        // Audio packets arrive alongside the video on this stream.
        ASSERT_FALSE(in.audio.empty());
        EXPECT_EQ(in.audio[0].data.size(), 320u);  // 40 ms of A-law at 8 kHz
    }
}

// Stream data delivered on the receiving thread: that thread counts as the client's own (no
// request, no destruction there), other pushes still come, and the loss notice comes last.
TEST_F(SimServerTest, StreamsOnTheReceivingThreadKeepTheCallbackRules) {
    StartServer({simtest::Device("kly", 1)}, /*speed=*/10.0);
    Inbox in;
    auto c = Client("kly", &in, true, /*streamsOnReceiver=*/true);
    // The raw pointer lets the callback call back into the client that owns it.
    SimClient* raw = c.get();
    std::vector<std::string> order;  // under in.m
    Status fromCallback = Status::Ok;
    std::chrono::steady_clock::duration requestTook{};
    bool ownThread = false;
    SimClient::Handlers h = in.Handlers();
    // Only the first video packet runs the probe: it records whether the callback runs on what the
    // client counts as its own thread, and times a Ping made from inside it.
    h.onStream = [&](const StreamData& d) {
        if (d.codec == Codec::G711A) return;
        std::lock_guard<std::mutex> l(in.m);
        if (in.video.empty()) {
            ownThread = raw->OnDispatchThread();
            const auto t0 = std::chrono::steady_clock::now();
            fromCallback = raw->Ping();  // only this thread could read its answer
            requestTook = std::chrono::steady_clock::now() - t0;
        }
        in.video.push_back(d);
        order.push_back("stream");
        in.cv.notify_all();
    };
    // The comma operator bumps the count and records "lost" in one step under the inbox lock.
    h.onLost = [&] { in.Add([&] { ++in.lost, order.push_back("lost"); }); };
    // The handlers are replaced after login but before StartStream, so the probing handler sees
    // the first video packet.
    c->SetHandlers(h);
    StreamStartReply sr;
    ASSERT_EQ(c->StartStream(0, StreamKind::Main, true, &sr), Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return in.video.size() >= 5; }));
    // The test thread itself is not the dispatch thread, so the true result inside the callback
    // comes from the receiving thread counting as the client's own.
    EXPECT_FALSE(c->OnDispatchThread());
    {
        std::lock_guard<std::mutex> l(in.m);
        EXPECT_TRUE(ownThread);
        // A request from the receiving thread returns Busy at once instead of waiting for a reply
        // only that thread could read, and it takes less than the reply timeout.
        EXPECT_EQ(fromCallback, Status::Busy);
        EXPECT_LT(requestTook, kFast.reply);
    }
    // Requests from other threads are answered while streams are delivered.
    EXPECT_EQ(c->Ping(), Status::Ok);
    // Alarms still reach the dispatch thread.
    server->RaiseAlarm("kly", 0, AlarmKind::Sensor);
    ASSERT_TRUE(in.WaitFor([&] { return !in.alarms.empty(); }));
    // Stopping the server breaks the connection, which must give exactly one loss notice after
    // whatever pushes came before.
    server->Stop();
    ASSERT_TRUE(in.WaitFor([&] { return in.lost == 1; }));
    // Resetting the client joins its threads, so no callback can change order while it is
    // inspected.
    c.reset();
    std::lock_guard<std::mutex> l(in.m);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "lost");
    EXPECT_EQ(std::count(order.begin(), order.end(), "lost"), 1);
}

TEST_F(SimServerTest, StreamsStopAndRefuseBadChannels) {
    StartServer({simtest::Device("xm", 5, 1)});
    Inbox in;
    auto c = Client("xm", &in);
    StreamStartReply sr;
    // The device has one channel, so channel 1 is out of range.
    EXPECT_EQ(c->StartStream(1, StreamKind::Main, false, &sr), Status::NoSuchChannel);
    ASSERT_EQ(c->StartStream(0, StreamKind::Main, false, &sr), Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return !in.video.empty(); }));
    // A key-picture request makes the stream jump to the clip's next key picture, which
    // then arrives out of the clip's 25-picture cadence.
    bool jumped = false;
    // A key request can land just before a regular cadence key picture and show no jump, so it is
    // retried up to ten times; a jump is a key picture whose sequence is not a multiple of 25.
    for (int attempt = 0; attempt < 10 && !jumped; ++attempt) {
        size_t seen;
        {
            std::lock_guard<std::mutex> l(in.m);
            seen = in.video.size();
        }
        ASSERT_EQ(c->RequestKeyFrame(sr.streamId), Status::Ok);
        ASSERT_TRUE(in.WaitFor([&] { return in.video.size() >= seen + 4; }));
        std::lock_guard<std::mutex> l(in.m);
        for (size_t i = seen; i < in.video.size(); ++i)
            if (in.video[i].key && in.video[i].sequence % 25 != 0) jumped = true;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(c->StopStream(sr.streamId), Status::Ok);
    // Once stopped, the stream id is unknown to both stop and key-picture requests.
    EXPECT_EQ(c->StopStream(sr.streamId), Status::NotFound);
    EXPECT_EQ(c->RequestKeyFrame(sr.streamId), Status::NotFound);
    // The device's first Describe line reports media=0 once its only stream has stopped.
    EXPECT_NE(server->Describe()[0].find("media=0"), std::string::npos) << server->Describe()[0];
}

TEST_F(SimServerTest, OneConnectionCannotStartWorkersWithoutBound) {
    auto d = simtest::Device("nvr", 3, 1);
    const int64_t t = 1'797'235'200;
    // The recording fields read channel, type, start and length in seconds: channel 0, type 0, one
    // second from t.
    d.recordings = {{0, 0, t, 1}};
    StartServer({d}, /*speed=*/50.0);
    Inbox in;
    auto c = Client("nvr", &in);
    std::vector<uint32_t> ids;
    StreamStartReply sr;
    // A single connection may hold 64 streams; the 65th is refused as Busy.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(c->StartStream(0, StreamKind::Sub, false, &sr), Status::Ok) << i;
        ids.push_back(sr.streamId);
    }
    EXPECT_EQ(c->StartStream(0, StreamKind::Sub, false, &sr), Status::Busy);
    PlayStartReply pr;
    // Playback counts against the same limit as live streams.
    EXPECT_EQ(
        c->PlayStart({0, PlayMode::Download, static_cast<uint64_t>(t), static_cast<uint64_t>(t + 1)}, &pr),
        Status::Busy);
    // Stopping one stream frees exactly one place, which the download then takes.
    ASSERT_EQ(c->StopStream(ids.back()), Status::Ok);
    // A finished download gives its place back.
    ASSERT_EQ(
        c->PlayStart({0, PlayMode::Download, static_cast<uint64_t>(t), static_cast<uint64_t>(t + 1)}, &pr),
        Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return !in.ends.empty(); }));
    Status st = Status::Busy;
    // The place may be released a little after the end notice arrives, so the start is retried for
    // up to 200 × 5 ms = 1 s.
    for (int i = 0; i < 200 && st == Status::Busy; ++i) {
        st = c->StartStream(0, StreamKind::Sub, false, &sr);
        if (st == Status::Busy) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(st, Status::Ok);
}

TEST_F(SimServerTest, MissingClipAnswersNoMedia) {
    auto d = simtest::Device("js", 11, 1);
    d.mainStreams[0].clip = "absent.h264";
    d.subStreams[0].clip = "";
    StartServer({d});
    auto c = Client("js");
    StreamStartReply sr;
    // A clip file that does not exist and an empty clip name are both answered NoMedia at stream
    // start.
    EXPECT_EQ(c->StartStream(0, StreamKind::Main, false, &sr), Status::NoMedia);
    EXPECT_EQ(c->StartStream(0, StreamKind::Sub, false, &sr), Status::NoMedia);
}

TEST_F(SimServerTest, DroppedConnectionIsNoticedAndCanBeReopened) {
    StartServer({simtest::Device("i8", 3)});
    Inbox in;
    auto c = Client("i8", &in);
    StreamStartReply sr;
    ASSERT_EQ(c->StartStream(0, StreamKind::Main, false, &sr), Status::Ok);
    // DropConnections returns true for a known device and closes its connections from the server
    // side.
    ASSERT_TRUE(server->DropConnections("i8"));
    ASSERT_TRUE(in.WaitFor([&] { return in.lost == 1; }));
    EXPECT_FALSE(c->Connected());
    // After a loss the client refuses requests itself with NotConnected.
    EXPECT_EQ(c->Ping(), Status::NotConnected);
    auto ep = server->Endpoint("i8");
    // The same client object can connect again and log in after a loss.
    ASSERT_EQ(c->Connect(ep->address, ep->controlPort), Status::Ok);
    EXPECT_EQ(c->Login(3, "admin", "1234", nullptr), Status::Ok);
    // Closing on purpose is not a loss.
    c->Close();
    c.reset();
    std::lock_guard<std::mutex> l(in.m);
    EXPECT_EQ(in.lost, 1);
}

TEST_F(SimServerTest, AlarmReachesOnlyTheSessionsOfItsDevice) {
    StartServer({simtest::Device("a", 2), simtest::Device("b", 2)});
    Inbox inA, inB, inIdle;
    auto a = Client("a", &inA);
    auto b = Client("b", &inB);
    auto idle = Client("a", &inIdle, /*login=*/false);
    // The idle client is connected to "a" but not logged in, so the alarm reaches one session; an
    // unknown device gives -1.
    EXPECT_EQ(server->RaiseAlarm("a", 1, AlarmKind::Motion, 0x1100), 1);
    EXPECT_EQ(server->RaiseAlarm("nobody", 0, AlarmKind::Other), -1);
    ASSERT_TRUE(inA.WaitFor([&] { return inA.alarms.size() == 1; }));
    EXPECT_EQ(inA.alarms[0].channel, 1);
    EXPECT_EQ(inA.alarms[0].kind, AlarmKind::Motion);
    EXPECT_EQ(inA.alarms[0].vendorCode, 0x1100u);
    // The alarm time is in wall-clock seconds.
    EXPECT_GT(inA.alarms[0].time, 1'700'000'000u);
    // A round trip on the other clients proves nothing was queued for them before it.
    EXPECT_EQ(b->Ping(), Status::Ok);
    EXPECT_EQ(idle->Ping(), Status::Ok);
    std::lock_guard<std::mutex> lb(inB.m);
    EXPECT_TRUE(inB.alarms.empty());
    std::lock_guard<std::mutex> li(inIdle.m);
    EXPECT_TRUE(inIdle.alarms.empty());
}

// The device has two channels, numbered 0 and 1, so channel 2 is out of range.
TEST_F(SimServerTest, ParameterBlocksRoundTripAndReset) {
    StartServer({simtest::Device("kly", 1, 2)});
    auto c = Client("kly");
    std::string video;
    ASSERT_EQ(c->GetParam(8, 1, &video), Status::Ok);
    // Type 8 is a 92-byte block per channel, with the channel label at offset 8, "CH02" for
    // channel 1.
    ASSERT_EQ(video.size(), 92u);
    EXPECT_EQ(std::string(video.c_str() + 8), "CH02");
    std::string edited = video;
    edited[0] = '\x20';  // brightness
    ASSERT_EQ(c->SetParam(8, 1, edited), Status::Ok);
    std::string back;
    ASSERT_EQ(c->GetParam(8, 1, &back), Status::Ok);
    EXPECT_EQ(back, edited);
    ASSERT_EQ(c->GetParam(8, 0, &back), Status::Ok);
    EXPECT_EQ(back[0], '\x80');  // channel 0 kept its own block

    // Device-wide blocks ignore the channel argument.
    std::string base = DefaultParamBlock(0, 0, simtest::Device("kly", 1, 2));
    // Offset 24 of the device-wide block is 'k' by default, as the check after the reset shows.
    base[24] = 'Z';
    ASSERT_EQ(c->SetParam(0, 0, base), Status::Ok);
    ASSERT_EQ(c->GetParam(0, 7, &back), Status::Ok);
    EXPECT_EQ(back[24], 'Z');

    // Sizes must match exactly (91 and 93 miss the 92-byte block), type 17 is unknown, and channel
    // 2 is refused for type 8 and for the 12-byte type 28.
    const struct {
        uint16_t type, channel;
        size_t size;
        Status set;
    } bad[] = {
        {8, 1, 91, Status::BadSize},       {8, 1, 93, Status::BadSize},        {17, 0, 4, Status::NoSuchType},
        {8, 2, 92, Status::NoSuchChannel}, {28, 2, 12, Status::NoSuchChannel},
    };
    for (const auto& k : bad)
        EXPECT_EQ(c->SetParam(k.type, k.channel, std::string(k.size, 'x')), k.set) << k.type;
    EXPECT_EQ(c->GetParam(12, 0, &back), Status::NoSuchType);
    // Type 14 exists and is read back as 25 bytes.
    ASSERT_EQ(c->GetParam(14, 0, &back), Status::Ok);
    EXPECT_EQ(back.size(), 25u);

    // SetDefaultParam restores one block; kParamReset restores every block, the device-wide one
    // included.
    ASSERT_EQ(c->SetDefaultParam(8, 1), Status::Ok);
    ASSERT_EQ(c->GetParam(8, 1, &back), Status::Ok);
    EXPECT_EQ(back, video);
    ASSERT_EQ(c->SetParam(8, 1, edited), Status::Ok);
    ASSERT_EQ(c->SetParam(kParamReset, 0, ""), Status::Ok);  // factory settings
    ASSERT_EQ(c->GetParam(8, 1, &back), Status::Ok);
    EXPECT_EQ(back, video);
    ASSERT_EQ(c->GetParam(0, 0, &back), Status::Ok);
    EXPECT_EQ(back[24], 'k');
}

TEST_F(SimServerTest, FirmwareUploadIsCheckedInOrderAndSummed) {
    StartServer({simtest::Device("kly", 1)});
    auto c = Client("kly");
    std::string image;
    // The bytes vary with position, so a misplaced piece changes the checksum.
    for (int i = 0; i < 3500; ++i)
        image += static_cast<char>(i * 7);
    EXPECT_EQ(c->FirmwarePiece(0, "x"), Status::OutOfOrder);  // before a begin
    ASSERT_EQ(c->FirmwareBegin("fw_v2.bin", static_cast<uint32_t>(image.size())), Status::Ok);
    // The image is sent as pieces of 1000, 1000, 1000 and 500 bytes, i values 0 to 3, so the end
    // reply reports size 3500 and 4 pieces.
    for (uint16_t i = 0; i * 1000 < 3500; ++i)
        ASSERT_EQ(c->FirmwarePiece(i, std::string_view(image).substr(i * 1000, 1000)), Status::Ok);
    FwEndReply r;
    ASSERT_EQ(c->FirmwareEnd(true, &r), Status::Ok);
    EXPECT_EQ(r.size, 3500u);
    EXPECT_EQ(r.pieces, 4u);
    EXPECT_EQ(r.crc32, Crc32(image));
    // The server keeps the name and checksum of the last completed image.
    auto last = server->LastFirmware("kly");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "fw_v2.bin");
    EXPECT_EQ(last->crc32, Crc32(image));

    // A skipped piece aborts the upload and leaves the last good image recorded.
    ASSERT_EQ(c->FirmwareBegin("bad.bin", 0), Status::Ok);
    ASSERT_EQ(c->FirmwarePiece(1, "a"), Status::Ok);  // numbering from 1 is accepted
    // Piece 3 after piece 1 skips 2 and aborts the upload, so piece 2 and the end are then refused
    // as well.
    EXPECT_EQ(c->FirmwarePiece(3, "b"), Status::OutOfOrder);
    EXPECT_EQ(c->FirmwarePiece(2, "b"), Status::OutOfOrder);
    EXPECT_EQ(c->FirmwareEnd(true, &r), Status::OutOfOrder);
    EXPECT_EQ(server->LastFirmware("kly")->name, "fw_v2.bin");
}

TEST_F(SimServerTest, SearchAnswersForEveryDeviceOrOneFamily) {
    StartServer({simtest::Device("kly", 1), simtest::Device("xm", 5), simtest::Device("js", 11)});
    SimClient c(kFast);
    // Search uses the separate search port, not a device's control port.
    ASSERT_EQ(c.Connect("127.0.0.1", server->SearchPort()), Status::Ok);
    std::vector<SearchAnswer> all, xm;
    // Family 0 matches every device, and a nonzero family matches only that family.
    ASSERT_EQ(c.Search(0, &all), Status::Ok);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(c.Search(5, &xm), Status::Ok);
    ASSERT_EQ(xm.size(), 1u);
    auto ep = server->Endpoint("xm");
    EXPECT_EQ(xm[0].name, "xm");
    EXPECT_EQ(xm[0].family, 5u);
    EXPECT_EQ(xm[0].controlPort, ep->controlPort);
    EXPECT_EQ(xm[0].mediaPort, ep->mediaPort);
    EXPECT_EQ(xm[0].ip[0], 127);
    EXPECT_EQ(xm[0].ip[3], 1);
    EXPECT_EQ(xm[0].serial, "xm-SN");
    // The search listener serves no device.
    EXPECT_EQ(c.Login(1, "admin", "1234", nullptr), Status::Unsupported);
}

TEST_F(SimServerTest, PtzCommandsAreLoggedAndPresetsKept) {
    StartServer({simtest::Device("lc", 2, 4)});
    auto c = Client("lc");
    // The device has four channels, 0 to 3, so channel 4 is refused and that command is not
    // logged, leaving five entries.
    EXPECT_EQ(c->Ptz({2, 1, 30, 30, 0}), Status::Ok);
    EXPECT_EQ(c->Ptz({2, 0, 0, 0, 0}), Status::Ok);
    EXPECT_EQ(c->Ptz({2, 10, 5, 5, 0}), Status::Ok);
    EXPECT_EQ(c->Ptz({2, 10, 7, 7, 0}), Status::Ok);
    // After presets 5 and 7 are set, the code-11 command on 5 leaves only 7 on channel 2.
    EXPECT_EQ(c->Ptz({2, 11, 5, 5, 0}), Status::Ok);
    EXPECT_EQ(c->Ptz({4, 1, 0, 0, 0}), Status::NoSuchChannel);
    auto log = server->PtzLog("lc");
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].code, 1);
    EXPECT_EQ(log[0].param1, 30u);
    EXPECT_EQ(log[1].code, 0);
    EXPECT_EQ(server->Presets("lc", 2), std::vector<int>{7});
    EXPECT_TRUE(server->Presets("lc", 1).empty());
}

TEST_F(SimServerTest, TalkAudioIsCountedAndEchoed) {
    std::mutex sinkMutex;
    std::string heard;
    // The sink is called by the server with device name and bytes; its mutex is needed because the
    // test thread reads heard.
    talkSink = [&](const std::string& device, std::string_view audio) {
        std::lock_guard<std::mutex> l(sinkMutex);
        if (device == "xm") heard += audio;
    };
    StartServer({simtest::Device("xm", 5, 1)});
    Inbox in;
    auto c = Client("xm", &in);
    // Talk accepts only the audio codec; H.264 is refused.
    EXPECT_EQ(c->TalkStart(Codec::H264, 8000), Status::Unsupported);
    ASSERT_EQ(c->TalkStart(Codec::G711A, 8000), Status::Ok);
    std::string frame(320, '\xd5');
    ASSERT_TRUE(c->TalkSend(frame));
    ASSERT_TRUE(c->TalkSend(frame));
    // The 2 × 320 = 640 bytes sent are echoed to the client, counted by the server and passed to
    // the sink.
    ASSERT_TRUE(in.WaitFor([&] { return in.talk.size() == 640; }));
    EXPECT_EQ(server->TalkBytes("xm"), 640u);
    {
        std::lock_guard<std::mutex> l(sinkMutex);
        EXPECT_EQ(heard, frame + frame);
    }
    EXPECT_EQ(c->TalkStop(), Status::Ok);
}

TEST_F(SimServerTest, RecordingsAreFoundPlayedAndDownloadedOnTheTimeLine) {
    auto d = simtest::Device("hik", 6, 2);
    const int64_t t = 1'797'235'200;
    // Channel 0 has two-second recordings at t (type 0) and t+10 (type 1) and 50 seconds at t+100;
    // channel 1 has 100 seconds from t.
    d.recordings = {{0, 0, t, 2}, {0, 1, t + 10, 2}, {1, 0, t, 100}, {0, 0, t + 100, 50}};
    StartServer({d}, /*speed=*/20.0);
    Inbox in;
    auto c = Client("hik", &in);

    std::vector<RecordInfo> recs;
    // Type 0xffff matches any type, and a limit of 0 caps nothing, so both recordings in [t, t+60]
    // are found.
    ASSERT_EQ(c->FindRecords({0, 0xFFFF, static_cast<uint64_t>(t), static_cast<uint64_t>(t + 60), 0}, &recs),
              Status::Ok);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].start, static_cast<uint64_t>(t));
    EXPECT_EQ(recs[0].end, static_cast<uint64_t>(t + 2));
    EXPECT_EQ(recs[1].type, 1);
    // Channel 0 appears as ch01 in the generated name, followed by the start time.
    EXPECT_EQ(recs[0].name, "ch01_20261214080000.h264");
    EXPECT_GT(recs[0].size, 0u);
    // Type 1 selects only the recording at t+10.
    ASSERT_EQ(c->FindRecords({0, 1, 0, static_cast<uint64_t>(t + 1000), 0}, &recs), Status::Ok);
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(c->FindRecords({0, 0xFFFF, 0, static_cast<uint64_t>(t + 1000), 1}, &recs), Status::Ok);
    EXPECT_EQ(recs.size(), 1u);  // the caller's limit
    EXPECT_EQ(c->FindRecords({9, 0xFFFF, 0, 1, 0}, &recs), Status::NoSuchChannel);

    // Playing across both recordings of channel 0 skips the gap between them.
    PlayStartReply pr;
    // [t, t+20] covers the 2 s at t and the 2 s at t+10: 2 × 2 s × 25 fps = 100 pictures, and
    // picture 50 opens the second recording at t+10.
    ASSERT_EQ(c->PlayStart({0, PlayMode::Play, static_cast<uint64_t>(t), static_cast<uint64_t>(t + 20)}, &pr),
              Status::Ok);
    EXPECT_GT(pr.totalBytes, 0u);
    ASSERT_TRUE(in.WaitFor([&] { return !in.ends.empty(); }));
    {
        std::lock_guard<std::mutex> l(in.m);
        EXPECT_EQ(in.ends[0].playbackId, pr.playbackId);
        EXPECT_EQ(in.ends[0].reason, PlayEndReason::Finished);
        ASSERT_EQ(in.playback.size(), 100u);  // 2 x 2 s at 25 fps
        EXPECT_TRUE(in.playback[0].key);
        EXPECT_EQ(in.playback[0].timeMs, static_cast<uint64_t>(t) * 1000);
        EXPECT_EQ(in.playback[50].timeMs, static_cast<uint64_t>(t + 10) * 1000);
        EXPECT_TRUE(in.playback[50].key);
        for (size_t i = 1; i < in.playback.size(); ++i)
            EXPECT_GT(in.playback[i].timeMs, in.playback[i - 1].timeMs);
        EXPECT_EQ(in.playback.back().percent, 59);  // the last picture is 11.96 s into the 20 s span
        in.playback.clear();
        in.ends.clear();
    }

    // Pause holds the position; seek moves it; stop ends with the stopped reason.
    ASSERT_EQ(
        c->PlayStart({1, PlayMode::Play, static_cast<uint64_t>(t), static_cast<uint64_t>(t + 100)}, &pr),
        Status::Ok);
    PlayControlReply cr;
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Pause, 0}, &cr), Status::Ok);
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Seek, t + 50}, &cr), Status::Ok);
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Faster, 0}, &cr), Status::Ok);
    // One Faster step from normal speed gives speed level 1.
    EXPECT_EQ(cr.speedLevel, 1);
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Resume, 0}, &cr), Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] {
        for (const auto& p : in.playback)
            if (p.timeMs >= static_cast<uint64_t>(t + 50) * 1000) return true;
        return false;
    }));
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Position, 0}, &cr), Status::Ok);
    EXPECT_GE(cr.position, static_cast<uint64_t>(t + 50));
    EXPECT_GE(cr.percent, 50u);
    ASSERT_EQ(c->PlayControl({pr.playbackId, PlayOp::Stop, 0}, &cr), Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return !in.ends.empty(); }));
    EXPECT_EQ(in.ends[0].reason, PlayEndReason::Stopped);

    // A download delivers the whole span, unpaced by the play speed.
    {
        std::lock_guard<std::mutex> l(in.m);
        in.playback.clear();
        in.ends.clear();
    }
    // [t+100, t+104] lies inside the 50-second recording: 4 s × 25 fps = 100 pictures, whose sizes
    // must add up to the total announced at start.
    ASSERT_EQ(
        c->PlayStart({0, PlayMode::Download, static_cast<uint64_t>(t + 100), static_cast<uint64_t>(t + 104)},
                     &pr),
        Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return !in.ends.empty(); }));
    {
        std::lock_guard<std::mutex> l(in.m);
        EXPECT_EQ(in.playback.size(), 100u);
        uint64_t bytes = 0;
        for (const auto& p : in.playback)
            bytes += p.data.size();
        EXPECT_EQ(bytes, pr.totalBytes);  // 4 s is two whole passes of the clip
    }
    // [t+3, t+9] falls in the gap between channel 0's first two recordings, so no playback starts.
    EXPECT_EQ(
        c->PlayStart({0, PlayMode::Play, static_cast<uint64_t>(t + 3), static_cast<uint64_t>(t + 9)}, &pr),
        Status::NotFound);
    EXPECT_EQ(c->PlayControl({999, PlayOp::Position, 0}, &cr), Status::NotFound);
}

TEST_F(SimServerTest, StalledDeviceAnswersLate) {
    StartServer({simtest::Device("js", 11)});
    auto c = Client("js");
    // While stalled for 300 ms, a ping given only 20 ms times out.
    ASSERT_TRUE(server->Stall("js", 300ms));
    EXPECT_EQ(c->Request(Cmd::Ping, {}, 20ms).status, Status::TimedOut);
    // The stall ends, and the device answers again (the late answer is discarded).
    EXPECT_EQ(c->Request(Cmd::Ping, {}, kMust).status, Status::Ok);
}

TEST_F(SimServerTest, RebootDropsSessionsAndRefusesLoginsForAWhile) {
    StartServer({simtest::Device("kly", 1)}, 20.0, /*reboot=*/300ms);
    Inbox in;
    auto c = Client("kly", &in);
    // The reboot notice arrives before the loss, as the check below shows.
    ASSERT_EQ(c->Reboot(), Status::Ok);
    ASSERT_TRUE(in.WaitFor([&] { return in.lost == 1; }));
    {
        std::lock_guard<std::mutex> l(in.m);
        ASSERT_EQ(in.notices.size(), 1u);
        EXPECT_EQ(in.notices[0].code, NoticeCode::Rebooting);
    }
    auto ep = server->Endpoint("kly");
    ASSERT_EQ(c->Connect(ep->address, ep->controlPort), Status::Ok);
    // During the reboot time connections are accepted but logins are answered Offline.
    EXPECT_EQ(c->Login(1, "admin", "1234", nullptr), Status::Offline);
    // Back after the reboot time: retried in steps, within a bound on hangs (a loaded machine
    // runs the server's reboot timer late).
    Status st = Status::Offline;
    // The login is retried every 10 ms until the device is back, for at most 30 s.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (st == Status::Offline && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
        st = c->Login(1, "admin", "1234", nullptr);
    }
    EXPECT_EQ(st, Status::Ok);
}

TEST_F(SimServerTest, HostileFramesCloseOnlyTheirConnection) {
    StartServer({simtest::Device("kly", 1)});
    auto ep = server->Endpoint("kly");
    // Sends raw bytes on a fresh socket and reads until the server closes or a header plus a
    // 4-byte status has arrived.
    auto rawExchange = [&](const std::string& bytes) {
        SimSocket s = SimSocket::Connect(ep->address, ep->controlPort, kMust);
        EXPECT_TRUE(s.Valid());
        EXPECT_TRUE(s.SendAll(bytes));
        std::string got;
        char buf[512];
        long n;
        while ((n = s.Recv(buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
            if (got.size() >= kHeaderSize + 4) break;
        }
        return got;
    };
    // Bad magic, and a length beyond the limit: the server closes the connection unanswered.
    EXPECT_EQ(rawExchange(std::string("XXXX") + std::string(12, '\0')), "");
    // The first 12 header bytes of a valid ping are followed by length 0x00400001, one byte over
    // the limit.
    EXPECT_EQ(
        rawExchange(EncodeFrame(Cmd::Ping, 0, 1, "").substr(0, 12) + std::string("\x01\x00\x40\x00", 4)), "");
    // A truncated login body is answered as a bad request.
    std::string got = rawExchange(EncodeFrame(Cmd::Login, 0, 5, "abc"));
    ASSERT_GE(got.size(), kHeaderSize + 4);
    FrameDecoder d;
    d.Feed(got);
    auto f = d.Next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.requestId, 5u);
    // A reply's payload starts with the status; 01000000 is the status sent for the truncated
    // login, and the request id 5 is echoed.
    EXPECT_EQ(f->payload.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    // Firmware pieces whose length field lies, and a search with a short body.
    auto c = Client("kly");
    // A piece with a lying length and no upload begun is answered OutOfOrder.
    EXPECT_EQ(c->Request(Cmd::FwPiece, std::string("\x00\x00\xff\xff", 4)).status, Status::OutOfOrder);
    EXPECT_EQ(c->Request(Cmd::Search, "ab").status, Status::BadRequest);
    EXPECT_EQ(c->Request(static_cast<Cmd>(0x7777), "").status, Status::Unsupported);
    // The connection still works after these refusals: only framing errors close it.
    EXPECT_EQ(c->Ping(), Status::Ok);
}

TEST_F(SimServerTest, ClientTimesOutAndMayCloseFromItsOwnCallback) {
    StartServer({simtest::Device("kly", 1)});
    // Connecting to a port nobody listens on fails at once.
    {
        // Binding port 0 and closing at once yields a port that nothing listens on.
        SimSocket probe = SimSocket::Listen("127.0.0.1", 0);
        uint16_t port = probe.LocalPort();
        probe.Close();
        SimClient c(kFast);
        EXPECT_EQ(c.Connect("127.0.0.1", port), Status::NotConnected);
        EXPECT_FALSE(c.LastError().empty());
        EXPECT_EQ(c.Connect("10.1.2.3", 80), Status::NotConnected);  // never off the machine
        EXPECT_EQ(c.Ping(), Status::NotConnected);
    }
    // A callback that closes its own client does not deadlock, nothing more is delivered, and
    // no loss is reported; on either thread that delivers streams.
    for (const bool onReceiver : {false, true}) {
        SCOPED_TRACE(onReceiver ? "on the receiving thread" : "on the dispatch thread");
        Inbox in;
        // No inbox is passed here; the handlers are set below from in.
        auto c = Client("kly", nullptr, true, onReceiver);
        SimClient* raw = c.get();
        std::atomic<int> calls{0};
        SimClient::Handlers h = in.Handlers();
        h.onStream = [&](const StreamData&) {
            // Only the first packet closes the client; the count then shows whether anything was
            // delivered after the close.
            if (calls++ == 0) raw->Close();
            in.Add([] {});
        };
        c->SetHandlers(h);
        StreamStartReply sr;
        ASSERT_EQ(c->StartStream(0, StreamKind::Main, true, &sr), Status::Ok);
        ASSERT_TRUE(in.WaitFor([&] { return calls.load() >= 1; }));
        // The close finishes asynchronously, so Connected is polled for up to 500 × 2 ms = 1 s.
        for (int i = 0; i < 500 && c->Connected(); ++i)
            std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(c->Connected());
        c.reset();  // joins the threads the callback could not
        EXPECT_EQ(calls.load(), 1);
        // A close made from a callback is deliberate, so no loss is reported.
        EXPECT_EQ(in.lost, 0);
    }
}

TEST_F(SimServerTest, ManyClientsStreamAtOnceAndStopCleanly) {
    StartServer({simtest::Device("nvr", 3, 4)}, /*speed=*/20.0);
    std::vector<std::unique_ptr<Inbox>> inboxes;
    std::vector<std::unique_ptr<SimClient>> clients;
    // Six clients share four channels (i % 4), so clients 4 and 5 reuse channels 0 and 1, each
    // with both a main and a sub stream.
    for (int i = 0; i < 6; ++i) {
        inboxes.push_back(std::make_unique<Inbox>());
        clients.push_back(Client("nvr", inboxes.back().get()));
        StreamStartReply sr;
        ASSERT_EQ(clients.back()->StartStream(static_cast<uint8_t>(i % 4), StreamKind::Main, false, &sr),
                  Status::Ok);
        ASSERT_EQ(clients.back()->StartStream(static_cast<uint8_t>(i % 4), StreamKind::Sub, false, &sr),
                  Status::Ok);
    }
    // Main and sub packets both land in video, so ten packets show at least one stream flowing on
    // each client.
    for (auto& in : inboxes)
        ASSERT_TRUE(in->WaitFor([&] { return in->video.size() >= 10; }));
    EXPECT_EQ(server->Sessions("nvr"), 6);
    server->RaiseAlarm("nvr", 0, AlarmKind::Sensor);
    // Stopping the server with streams running ends every connection.
    server->Stop();
    // Each client must see exactly one loss from the server stopping.
    for (auto& in : inboxes)
        ASSERT_TRUE(in->WaitFor([&] { return in->lost == 1; }));
}

TEST_F(SimServerTest, ControlCommandsDriveTheFaults) {
    StartServer({simtest::Device("cam", 5, 2)});
    SimControl control(*server);
    bool quit = false;
    Inbox in;
    auto c = Client("cam", &in);

    std::string list = control.Execute("list", &quit);
    EXPECT_NE(list.find("cam family=5(xiongmai)"), std::string::npos) << list;
    EXPECT_NE(list.find("sessions=1"), std::string::npos) << list;
    EXPECT_TRUE(list.ends_with("OK\n"));

    // The arguments are channel, kind and vendor code, and the answer reports how many sessions
    // the alarm reached.
    EXPECT_EQ(control.Execute("alarm cam 1 video-loss 9", &quit), "sessions 1\nOK\n");
    ASSERT_TRUE(in.WaitFor([&] { return !in.alarms.empty(); }));
    EXPECT_EQ(in.alarms[0].kind, AlarmKind::VideoLoss);
    EXPECT_EQ(in.alarms[0].vendorCode, 9u);

    EXPECT_EQ(control.Execute("refuse cam on", &quit), "OK\n");
    auto ep = server->Endpoint("cam");
    // A connection is dropped by its address and port, which ends the client's logged-in session.
    EXPECT_EQ(control.Execute("drop " + ep->address + ":" + std::to_string(ep->controlPort), &quit), "OK\n");
    ASSERT_TRUE(in.WaitFor([&] { return in.lost == 1; }));
    ASSERT_EQ(c->Connect(ep->address, ep->controlPort), Status::Ok);
    EXPECT_EQ(c->Login(5, "admin", "1234", nullptr), Status::LoginRefused);
    EXPECT_EQ(control.Execute("refuse cam off", &quit), "OK\n");
    EXPECT_EQ(c->Login(5, "admin", "1234", nullptr), Status::Ok);
    EXPECT_EQ(c->Ptz({1, 12, 3, 3, 0}), Status::Ok);
    // The PTZ log prints channel, code and the three parameters of each command.
    EXPECT_EQ(control.Execute("ptzlog cam", &quit), "channel 1 code 12 3 3 0\nOK\n");
    EXPECT_EQ(control.Execute("firmware cam", &quit), "none\nOK\n");
    EXPECT_NE(control.Execute("log cam", &quit).find("refusing logins"), std::string::npos);
    // The first login (Client), the refused one and the accepted one: what a rate is counted from.
    EXPECT_EQ(control.Execute("logins cam", &quit), "logins 3\nOK\n");
    // A stall of 0 is accepted.
    EXPECT_EQ(control.Execute("stall cam 0", &quit), "OK\n");
    EXPECT_EQ(control.Execute("reboot cam", &quit), "OK\n");
    ASSERT_TRUE(in.WaitFor([&] { return in.lost == 2; }));

    // Each malformed, unknown or out-of-range command must answer with a line starting ERR and
    // must leave the quit flag unset.
    const char* errors[] = {"",
                            "fly",
                            "drop",
                            "drop nobody",
                            "logins nobody",
                            "refuse cam maybe",
                            "stall cam x",
                            "stall cam -1",
                            "alarm cam 1",
                            "alarm cam 300 motion",
                            "alarm cam 0 fire",
                            "alarm nobody 0 motion",
                            "fwfail cam x",
                            "fwfail cam 65536",
                            "fwfail nobody 1",
                            "fwlatency cam -5",
                            "fwlatency nobody 5",
                            "list extra",
                            "quit now"};
    for (const char* e : errors)
        EXPECT_TRUE(control.Execute(e, &quit).starts_with("ERR")) << e;
    EXPECT_FALSE(quit);
    // Only a bare "quit" sets the flag.
    EXPECT_EQ(control.Execute("quit", &quit), "OK\n");
    EXPECT_TRUE(quit);
}

TEST_F(SimServerTest, ControlPortAnswersOneLinePerConnection) {
    StartServer({simtest::Device("cam", 5, 1)});
    SimControl control(*server);
    std::atomic<bool> quitCalled{false};
    std::string err;
    // Port 0 lets the system choose; Port() reports the port in use, and the callback runs when
    // quit is received.
    ASSERT_TRUE(control.Listen(
        "127.0.0.1", 0, [&] { quitCalled = true; }, &err))
        << err;
    // Reads until the server closes, so each request gets one answer on its own connection.
    auto ask = [&](const std::string& bytes) {
        SimSocket s = SimSocket::Connect("127.0.0.1", control.Port(), kMust);
        EXPECT_TRUE(s.SendAll(bytes));
        std::string got;
        char buf[512];
        long n;
        while ((n = s.Recv(buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    };
    // A line ending in CR LF is accepted like one ending in LF.
    EXPECT_TRUE(ask("list\r\n").ends_with("OK\n"));
    // 2000 characters without a newline are refused as too long.
    EXPECT_EQ(ask(std::string(2000, 'x')), "ERR line too long\n");
    EXPECT_EQ(ask("quit\n"), "OK\n");
    // The quit callback runs on the control thread, so it is polled for up to 1 s.
    for (int i = 0; i < 500 && !quitCalled; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(quitCalled);
    control.Stop();
}

}  // namespace
