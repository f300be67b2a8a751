// A QV device against hostile peers on 127.0.0.1: no network exchange holds the device's lock,
// so the operator's logout or stop is not kept waiting by a camera that answers slowly; and a
// server that accepts PLAY and drops the stream at once is retried with growing pauses and
// reported no faster than the message interval.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QvTestSupport.h"
#include "wire/DeviceMessage.h"
#include "platform/Clock.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/HostilePeer.h"

namespace {

using kvtest::HostilePeer;
using kvtest::RtspAnswer;
using qvtest::AppSink;
using qvtest::RecordingQvPlayer;
using Clock = std::chrono::steady_clock;

constexpr int kGapMs = 30;

std::string QvReply(const std::string& payload) {
    std::string r(88, '\0');
    memcpy(r.data(), "qvnet01", 7);
    const auto total = static_cast<uint32_t>(88 + payload.size());
    for (int i = 0; i < 4; ++i)
        r[8 + static_cast<size_t>(i)] = static_cast<char>(total >> (8 * i));
    return r + payload;
}

// A camera that answers its commands at once and its livestream request (or with
// slowCommands its commands) one byte at a time.
HostilePeer::Act SlowCamera(bool slowCommands) {
    return [slowCommands](HostilePeer::Connection& c) {
        const std::string req = c.Request();
        if (req.rfind("qvnet01", 0) == 0) {
            const std::string reply = QvReply("Device-Model=SLOW\r\n");
            slowCommands ? c.SendSlowly(reply, kGapMs) : c.Send(reply);
        } else if (!req.empty()) {
            c.SendSlowly(kvfake::FakeCamera::BuildLiveAnswer({}, 1), kGapMs);
        }
    };
}

template <class F>
bool Eventually(F f, int ms = 5000) {
    for (int i = 0; i < ms / 2 && !f(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return f();
}

TEST(QvHostilePeer, SlowLoginCheckDoesNotHoldTheOperatorsLogout) {
    HostilePeer camera(SlowCamera(true));
    RecordingQvPlayer player;
    AppSink sink;
    CQVDevice::Options options = qvtest::FastOptions();
    options.connectTimeoutMs = 400;
    CQVDevice device(player, options);
    qvtest::Wire(device, camera.port(), sink);
    int result = -1;
    const auto t0 = Clock::now();
    std::thread login([&] { result = device.Login(); });
    ASSERT_TRUE(Eventually([&] { return camera.Connections() >= 2; }));  // the check is on its way
    const auto stop = Clock::now();
    EXPECT_EQ(1, device.Logout(1));
    EXPECT_LT(Clock::now() - stop, std::chrono::milliseconds(100)) << "the logout waited for the network";
    login.join();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(options.connectTimeoutMs + 700));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, device.IsLoggedIn());
    EXPECT_FALSE(device.HasSession());
}

TEST(QvHostilePeer, SlowStreamStartDoesNotHoldTheOperatorsStopOrCommands) {
    HostilePeer camera(SlowCamera(false));
    RecordingQvPlayer player;
    AppSink sink;
    QvNetTimings timings = QV_NET_GetTimings();
    const QvNetTimings saved = timings;
    // The start waits this long for the camera's answer, which comes slower still: what waits
    // for the start would take as long, whatever the scheduler does to the rest.
    constexpr std::chrono::milliseconds kStartDelay(3000);
    timings.protocolWaitMs = static_cast<int>(kStartDelay.count());
    QV_NET_SetTimings(timings);
    {
        CQVDevice device(player, qvtest::FastOptions());
        qvtest::Wire(device, camera.port(), sink);
        ASSERT_EQ(1, device.Login());
        int started = -1;
        std::atomic<bool> startReturned{false};
        const auto startAt = Clock::now();
        std::thread start([&] {
            started = device.StartRealPlay(0, 77, 0, 0);
            startReturned = true;
        });
        ASSERT_TRUE(Eventually([&] { return camera.Connections() >= 3; }));  // probe, check, stream
        // A command on the same session goes its own way meanwhile.
        const _stPTZCommand up{PTZ_UP, 5, 0, 0};
        auto t0 = Clock::now();
        EXPECT_EQ(1, device.PTZControl(0, &up));
        EXPECT_LT(Clock::now() - t0, kStartDelay / 2) << "the command waited for the start";
        t0 = Clock::now();
        EXPECT_EQ(1, device.StopRealPlay(0));
        EXPECT_LT(Clock::now() - t0, kStartDelay / 2) << "the stop waited for the start";
        EXPECT_FALSE(startReturned) << "the start ended before the stop: nothing shows the stop did not wait";
        start.join();
        EXPECT_GE(Clock::now() - startAt, kStartDelay) << "the start's wait was cut short";
        EXPECT_EQ(0, started);
        EXPECT_FALSE(device.HasStream());
        EXPECT_EQ(0, device.GetPlayer(0));
        EXPECT_TRUE(sink.Codes().empty());
    }
    QV_NET_SetTimings(saved);
}

// The server accepts PLAY and drops the connection at once. The operator's stream is repaired
// at once; every repaired stream that dies as quickly doubles the pause before the next attempt,
// up to the ceiling; the messages change no faster than the message interval.
TEST(QvHostilePeer, StreamDroppedAfterPlayIsRetriedWithGrowingPauses) {
    std::atomic<int> plays{0};
    HostilePeer server([&](HostilePeer::Connection& c) {
        for (std::string req = c.Request(); !req.empty(); req = c.Request()) {
            if (req.rfind("DESCRIBE", 0) == 0) {
                c.Send(
                    RtspAnswer(req, 200, "",
                               "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n"));
            } else if (req.rfind("SETUP", 0) == 0) {
                c.Send(RtspAnswer(req, 200, "Session: 9\r\n"));
            } else if (req.rfind("PLAY", 0) == 0) {
                c.Send(RtspAnswer(req));
                ++plays;
                c.Close();
                return;
            } else {
                c.Send(RtspAnswer(req));
            }
        }
    });
    kvfake::FakeCamera control;  // answers the login checks
    ASSERT_TRUE(control.Start());
    RecordingQvPlayer player;
    kv::ManualClock clock;
    AppSink sink;
    CQVDevice::Options options = qvtest::FastOptions();
    options.streamProtocol = QV_PROTO_RTSP;
    options.rtspPort = server.port();
    {
        CQVDevice device(player, options, clock);
        qvtest::Wire(device, control.port(), sink);
        ASSERT_EQ(1, device.Login());
        ASSERT_EQ(1, device.StartRealPlay(0, 77, 0, 0));
        // The repair pauses on the device's clock.
        auto parked = [&] { return device.Reconnecting() && !device.HasStream() && clock.Waiters() == 1; };
        // Lost at once and repaired at once; that stream is lost too, and the pauses begin.
        ASSERT_TRUE(Eventually([&] { return plays == 2 && parked(); }));
        int expected = 2;
        std::chrono::milliseconds pause = options.retry.first;
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE("pause " + std::to_string(pause.count()) + " ms");
            clock.Advance(pause - std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(expected, plays.load()) << "an attempt before its pause had passed";
            clock.Advance(std::chrono::milliseconds(1));
            ++expected;
            ASSERT_TRUE(Eventually([&] { return plays == expected && parked(); }));
            pause = std::min(pause * 2, options.retry.bound);
        }
        EXPECT_EQ(options.retry.bound, pause) << "the pauses reached their ceiling";
        // 5 + 10 + 20 + 40 + 40 ms of pauses: past the 100 ms message interval once, so the
        // flapping stream was reported lost, and back once.
        EXPECT_EQ((std::vector<std::uint16_t>{2, 4, 1, 3}), sink.Codes());
        EXPECT_EQ(1, device.Logout(1));
    }
}

}  // namespace
