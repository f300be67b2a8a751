// The talk call against the fake camera.
#include <gtest/gtest.h>

#include <string>

#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/TestUtil.h"

namespace {

using kvfake::FakeCamera;
using kvfake::FakeCameraConfig;

// Each test gets its own fake camera and a session logged in to it; the session stays null if the
// login fails, and the later talk calls then see a null session.
struct TalkFixture {
    FakeCamera cam;
    QvDevSession* session = nullptr;
    uint8_t reply[151] = {};
    explicit TalkFixture(FakeCameraConfig cfg = {}) : cam(cfg) {
        EXPECT_TRUE(cam.Start());
        EXPECT_EQ(0, QV_NET_Login(&session, "admin", "qelvo", "127.0.0.1", cam.port(), 0, 2, 0, 0, 2000,
                                  nullptr, reply, nullptr));
    }
    // Logs out while the fake camera is still running, then stops the camera.
    ~TalkFixture() {
        QV_NET_Logout(session);
        cam.Stop();
    }
};

TEST(Talk, InviteAckAndFirstPacket) {
    TalkFixture f;
    ASSERT_EQ(0, QV_NET_TalkStart(f.session));
    // The call is set up in two requests, the invite and then the ack, so the test waits until the
    // camera has recorded both.
    ASSERT_TRUE(f.cam.WaitFor([&] { return f.cam.TalkRequests().size() == 2; }, 2000));
    const auto reqs = f.cam.TalkRequests();
    // The invite body is sent as is, and its byte count becomes the Content-Length header of the
    // request below.
    const std::string body =
        "Audio-Channel: 11\r\nAEnc-Ability: g711a 64000 8000 1\r\nTransport-Ability: udp RTP/tcp RTP\r\n"
        "Audio-Port: 1200\r\n";
    const std::string host = "127.0.0.1:" + std::to_string(f.cam.port());
    EXPECT_EQ("POST http://" + host +
                  "/call_invite HTTP/1.1\r\nUser-Agent: hisilicon-Client\r\nContent-Type: "
                  "application/octet-stream\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\nAuthorization: ipcam k81960\r\n\r\n" + body,
              reqs[0]);
    // Unlike the invite, the ack carries no Content-Length header, and its body ends with an empty
    // line.
    EXPECT_EQ(
        "POST http://" + host +
            "/call_ack HTTP/1.1\r\nUser-Agent: hisilicon-Client\r\nContent-Type: application/octet-stream\r\n"
            "Authorization: ipcam k81960\r\n\r\nSession-ID : 4242\r\n\r\n",
        reqs[1]);

    std::string frame(324, '\x55');
    // A 324-byte frame is accepted with a timestamp of 5000000; the next call shows that 325 bytes
    // are refused with -1 and nothing is sent.
    EXPECT_EQ(
        0, QV_NET_TalkSendAudio(f.session, reinterpret_cast<const uint8_t*>(frame.data()), 324, 5000000, 0));
    EXPECT_EQ(-1, QV_NET_TalkSendAudio(f.session, reinterpret_cast<const uint8_t*>(frame.data()), 325, 0, 0));
    // 340 bytes is one packet: a 4-byte interleave prefix, a 12-byte RTP header and the 324-byte
    // frame. The length field is 12 + 324 = 336 = 0x0150, and the timestamp is 5000000 / 1000 =
    // 5000 = 0x1388.
    ASSERT_TRUE(f.cam.WaitFor([&] { return f.cam.TalkAudio().size() >= 340; }, 2000));
    const std::string golden = kvtest::FromHex(R"(
        24 00 0150          # '$', channel 0, length 336
        80 7f 0000          # version 2, payload type 127, sequence 0
        00001388            # timestamp 5000000 / 1000
        00000000            # SSRC
    )") + frame;
    EXPECT_EQ(golden, f.cam.TalkAudio());
}

TEST(Talk, AnswerVariants) {
    struct Case {
        const char* name;
        int status;
        const char* codec;
        bool sessionId;
        int result;
    } cases[] = {
        {"g711a", 200, "g711a", true, 0},
        {"g726 is accepted alike", 200, "g726", true, 0},
        {"refused", 401, "g711a", true, -1},
        {"no session id", 200, "g711a", false, -1},
    };
    // Each case builds its own camera config and fixture, so a refused or broken call in one case
    // cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCameraConfig cfg;
        cfg.talkStatus = c.status;
        cfg.talkCodec = c.codec;
        cfg.talkSessionId = c.sessionId;
        TalkFixture f(cfg);
        EXPECT_EQ(c.result, QV_NET_TalkStart(f.session));
        // After any failed start, the talk socket must be back at -1, and sending must fail rather
        // than write to a half-open call.
        if (c.result != 0) {
            EXPECT_EQ(-1, f.session->talkSocket);  // closed, not left open
            uint8_t b[4] = {};
            EXPECT_EQ(-1, QV_NET_TalkSendAudio(f.session, b, 4, 0, 0));
        }
    }
}

TEST(Talk, StopAndRestartCloseThePreviousCall) {
    TalkFixture f;
    ASSERT_EQ(0, QV_NET_TalkStart(f.session));
    ASSERT_TRUE(f.cam.WaitFor([&] { return f.cam.OpenConnections() == 1; }, 2000));
    // Starting again while a call is up ends the first call's connection. Four requests are two
    // invite/ack pairs, and one open connection means only the new call is left.
    ASSERT_EQ(0, QV_NET_TalkStart(f.session));
    // The first call's connection went away when the second began.
    EXPECT_TRUE(f.cam.WaitFor(
        [&] { return f.cam.TalkRequests().size() == 4 && f.cam.OpenConnections() == 1; }, 2000));
    ASSERT_EQ(0, QV_NET_TalkStop(f.session));
    EXPECT_TRUE(f.cam.WaitFor([&] { return f.cam.OpenConnections() == 0; }, 2000));
    uint8_t b[4] = {};
    EXPECT_EQ(-1, QV_NET_TalkSendAudio(f.session, b, 4, 0, 0));
    // A null session is refused with -19, which is a different code from the -1 for a session with
    // no call.
    EXPECT_EQ(-19, QV_NET_TalkStart(nullptr));
    EXPECT_EQ(-19, QV_NET_TalkSendAudio(nullptr, b, 4, 0, 0));
}

TEST(Talk, CredentialsAreSettings) {
    // The credentials are a process-wide setting read by TalkStart, so they are set before the
    // call and put back right after it. That way a failing assertion below cannot leave them
    // changed for other tests, which expect the restored pair in their Authorization header.
    QV_NET_SetTalkCredentials("talker", "pw2");
    TalkFixture f;
    EXPECT_EQ(0, QV_NET_TalkStart(f.session));
    QV_NET_SetTalkCredentials("ipcam", "k81960");
    ASSERT_FALSE(f.cam.TalkRequests().empty());
    // Request 0 is the invite.
    EXPECT_NE(std::string::npos, f.cam.TalkRequests()[0].find("Authorization: talker pw2\r\n"));
}

TEST(Talk, SendsFromACaptureThreadWhileTheCallIsReplaced) {
    TalkFixture f;
    ASSERT_EQ(0, QV_NET_TalkStart(f.session));
    std::atomic<bool> stop{false};
    // The send results are ignored because sends may fail while a call is being replaced. The test
    // checks that repeated restarts and a stop can run alongside a sending thread.
    std::thread capture([&] {
        uint8_t frame[160] = {};
        while (!stop.load())
            QV_NET_TalkSendAudio(f.session, frame, sizeof frame, 0, 0);
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0, QV_NET_TalkStart(f.session));
    QV_NET_TalkStop(f.session);
    // The thread is stopped and joined before the fixture logs out, so no send uses the session
    // after logout.
    stop.store(true);
    capture.join();
}

}  // namespace
