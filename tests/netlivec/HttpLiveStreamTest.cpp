// The "livestream" request and answer against the fake camera, and the stream's life.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "StreamCollector.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"

namespace {

using kvfake::FakeCamera;
using kvfake::FakeCameraConfig;

// Swaps a shorter protocol wait into the process-wide timings for this object's lifetime; `saved`
// is captured before the constructor body runs, and the destructor puts it back, so the shortened
// wait cannot carry into later tests.
struct ScopedTimings {
    QvNetTimings saved = QV_NET_GetTimings();
    explicit ScopedTimings(int protocolWaitMs) {
        QvNetTimings t = saved;
        t.protocolWaitMs = protocolWaitMs;
        QV_NET_SetTimings(t);
    }
    ~ScopedTimings() { QV_NET_SetTimings(saved); }
};

// Holds one fake camera, one collector and the client handles for one test; the destructor stops
// the stream, then logs out, then stops the camera, the reverse of the order `Open` sets them up
// in.
struct LiveFixture {
    FakeCamera cam;
    StreamCollector got;
    QvDevSession* session = nullptr;
    QvStreamSession* stream = nullptr;
    uint8_t reply[151] = {};

    explicit LiveFixture(FakeCameraConfig cfg = {}) : cam(cfg) {}
    // Returns -1000 when the fake camera cannot start, otherwise the login's result if it is
    // nonzero, otherwise the stream start's result; the defaults (mask 3, channel 0, kind 0) match
    // the first request-line case.
    int Open(uint32_t mask = 3, uint32_t channel = 0, uint32_t kind = 0) {
        if (!cam.Start()) return -1000;
        int r = QV_NET_Login(&session, "admin", "qelvo", "127.0.0.1", cam.port(), 0, QV_PROTO_HTTP_LIVE,
                             QV_TRANSPORT_TCP, 0, 2000, &StreamCollector::OnSession, reply, &got);
        if (r != 0) return r;
        return QV_NET_StartStream(&stream, session, channel, mask, kind, nullptr, &StreamCollector::OnMedia,
                                  &StreamCollector::OnEvent, &got);
    }
    ~LiveFixture() {
        if (stream) QV_NET_StopStream(stream);
        if (session) QV_NET_Logout(session);
        cam.Stop();
    }
};

// Each case opens a fresh fixture and checks the single livestream request it produced; from the
// cases, the two path digits are channel+1 then kind+1 (channel 3, kind 0 gives 41), and the media
// list follows the mask exactly as written, including the text for mask 2.
TEST(HttpLive, RequestLineByMaskChannelAndKind) {
    struct Case {
        uint32_t mask, channel, kind;
        const char* line;
    } cases[] = {
        {3, 0, 0, "/livestream/11?action=play&media=video_audio HTTP/1.1\r\n"},
        {2, 0, 1, "/livestream/12?action=play&media=_audio HTTP/1.1\r\n"},
        {0xFF, 1, 1, "/livestream/22?action=play&media=video_audio_data HTTP/1.1\r\n"},
        {1, 3, 0, "/livestream/41?action=play&media=video HTTP/1.1\r\n"},
    };
    for (const Case& c : cases) {
        LiveFixture f;
        ASSERT_EQ(0, f.Open(c.mask, c.channel, c.kind));
        const auto reqs = f.cam.LiveRequests();
        ASSERT_EQ(1u, reqs.size());
        const std::string& r = reqs[0];
        // Only the request's prefix is compared, so the headers after the request line are checked
        // one by one with `find` below.
        const std::string expectStart = "GET http://127.0.0.1:" + std::to_string(f.cam.port()) + c.line;
        EXPECT_EQ(expectStart, r.substr(0, expectStart.size()));
        EXPECT_NE(std::string::npos, r.find("User-Agent: HiIpcam/V100R003 VodClient/1.0.0\r\n"));
        EXPECT_NE(std::string::npos, r.find("Authorization: admin qelvo\r\n"));
        // Content-Length is derived from this expected body, so the single `find` pins the header
        // value, the blank line and the body behind it together.
        const std::string body = "Cseq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        EXPECT_NE(std::string::npos,
                  r.find("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
}

TEST(HttpLive, AnswerChecks) {
    const FakeCameraConfig base;
    // Copies the default answer config and applies one edit, so each case differs from the good
    // answer in one respect only.
    auto answer = [&](auto edit) {
        FakeCameraConfig c = base;
        edit(c);
        return c;
    };
    struct Case {
        const char* name;
        FakeCameraConfig cfg;
        int result;
        // `interleave` is only compared when `result` is 0: the plain interleaved transport gives
        // 3 and the hisiinterleaved form gives 4.
        uint32_t interleave;
    } cases[] = {
        {"good", base, 0, 3},
        {"long interleave", answer([](auto& c) { c.transport = "RTP/AVP/TCP;unicast;hisiinterleaved=0-1"; }),
         0, 4},
        {"CSeq 2 for CSeq 1", answer([](auto& c) { c.liveAnswer = FakeCamera::BuildLiveAnswer(c, 2); }), -25,
         0},
        {"audio at 11025 Hz", answer([](auto& c) { c.audioLine = "m=audio 97 G726/11025/1"; }), -36, 0},
        {"audio of 3 channels", answer([](auto& c) { c.audioLine = "m=audio 97 G726/8000/3"; }), -36, 0},
        {"unknown video type", answer([](auto& c) { c.videoLine = "m=video 99 H264/90000/1280/720"; }), -32,
         0},
        {"video line unreadable", answer([](auto& c) { c.videoLine = "m=video 96 H264"; }), -31, 0},
        {"no audio line", answer([](auto& c) { c.audioLine = "x=none"; }), -33, 0},
        {"no transport", answer([](auto& c) { c.transport = "none"; }), -29, 0},
        {"TCP without interleave", answer([](auto& c) { c.transport = "RTP/AVP/TCP;unicast"; }), -29, 0},
        {"status 404",
         answer([](auto& c) { c.liveAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n\r\n"; }),
         -18, 0},
        {"status 416",
         answer([](auto& c) { c.liveAnswer = "HTTP/1.1 416 Range\r\nContent-Length: 0\r\n\r\n\r\n"; }), -45,
         0},
        {"401 text", answer([](auto& c) { c.liveAnswer = "HTTP/1.1 401 Unauthorized\r\n\r\n"; }), -49, 0},
        {"no session", answer([](auto& c) {
             // "Session: 37" and "X-Other: 37" are both 11 characters, so the answer's size is
             // unchanged and only the header's name is lost.
             std::string a = FakeCamera::BuildLiveAnswer(c, 1);
             c.liveAnswer = a.replace(a.find("Session: 37"), 11, "X-Other: 37");
         }),
         -26, 0},
        {"content length beyond the buffer",
         answer([](auto& c) { c.liveAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 99999\r\n\r\nm=video"; }),
         -15, 0},
        {"content length unreadable",
         answer([](auto& c) { c.liveAnswer = "HTTP/1.1 200 OK\r\nContent-Length: lots\r\n\r\n\r\n"; }), -15,
         0},
        {"bad status line", answer([](auto& c) { c.liveAnswer = "HELLO\r\n\r\n\r\n"; }), -23, 0},
        {"status 401 in other words",
         answer([](auto& c) { c.liveAnswer = "HTTP/1.0 401 Unauthorized\r\n\r\n\r\n"; }), -44, 0},
        {"no Cseq", answer([](auto& c) {
             std::string a = FakeCamera::BuildLiveAnswer(c, 1);
             // "Cseq: 1" and "Xseq: 1" are both 7 characters; only the first occurrence is
             // renamed.
             c.liveAnswer = a.replace(a.find("Cseq: 1"), 7, "Xseq: 1");
         }),
         -24, 0},
        {"no Transport header", answer([](auto& c) {
             std::string a = FakeCamera::BuildLiveAnswer(c, 1);
             // Only the first "Transport: " (11 characters) is replaced, here by the 10-character
             // "Carriage: ".
             c.liveAnswer = a.replace(a.find("Transport: "), 11, "Carriage: ");
         }),
         -28, 0},
        {"no video line", answer([](auto& c) { c.videoLine = "x=none"; }), -30, 0},
        {"audio line unreadable", answer([](auto& c) { c.audioLine = "m=audio 97 G726"; }), -34, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFixture f(c.cfg);
        EXPECT_EQ(c.result, f.Open());
        // A stream handle must exist exactly when `Open` returned 0, and every failing case must
        // also have reached the collector as a failed-session event.
        EXPECT_EQ(c.result == 0, f.stream != nullptr);
        if (c.result == 0) {
            EXPECT_EQ(c.interleave, QV_NET_SessionInterleave(f.session));
        } else {
            EXPECT_TRUE(f.got.HasSessionEvent(QV_EVENT_FAILED));
        }
    }
}

// The answer's m= lines are the only input here: H265 at 1920x1080 and PCMA at 16000 Hz with 2
// channels must come out as the codes asserted below.
TEST(HttpLive, MediaDescriptionFromTheAnswer) {
    FakeCameraConfig cfg;
    cfg.videoLine = "m=video 102 H265/90000/1920/1080";
    cfg.audioLine = "m=audio 8 PCMA/16000/2";
    LiveFixture f(cfg);
    ASSERT_EQ(0, f.Open());
    const QvMediaDesc* d = QV_NET_StreamDesc(f.stream);
    EXPECT_EQ(5u, d->videoCodec);
    EXPECT_EQ(1920u, d->width);
    EXPECT_EQ(1080u, d->height);
    EXPECT_EQ(1u, d->audioCodec);
    EXPECT_EQ(2u, d->sampleRateCode);
    EXPECT_EQ(1u, d->sampleSizeCode);
    EXPECT_EQ(1u, d->channelCode);
    // The started event arrives through the session callback given to the login, not through the
    // stream's event callback.
    EXPECT_TRUE(f.got.HasSessionEvent(QV_EVENT_STREAM_STARTED));
}

// Cutting the last two bytes drops the empty line that closes the body; with the wait set to 100
// ms, the open must fail with -13, and the 90 ms lower bound shows it waited rather than failing
// at once.
TEST(HttpLive, BodyWithoutClosingLineTimesOut) {
    ScopedTimings fast(100);
    FakeCameraConfig cfg;
    std::string a = FakeCamera::BuildLiveAnswer(cfg, 1);
    cfg.liveAnswer = a.substr(0, a.size() - 2);  // no empty line after the body
    LiveFixture f(cfg);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-13, f.Open());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
}

// With `mediaWithAnswer`, the frames travel in the same writes as the answer; mask 0xFF asks for
// every kind, so payload type 106 lands in `events` (mask 8) while 96 and 97 land in `media`.
TEST(HttpLive, MediaInTheAnswersReadIsKeptForTheReceiver) {
    FakeCameraConfig cfg;
    cfg.mediaWithAnswer = true;
    cfg.mediaChunks = {
        FakeCamera::Interleaved(3, 96, 1, 1, "key") + FakeCamera::Interleaved(3, 97, 2, 2, "snd"),
        FakeCamera::Interleaved(3, 106, 3, 3, "evt")};
    LiveFixture f(cfg);
    ASSERT_EQ(0, f.Open(0xFF));
    // Two media frames and one event must all reach the collector within 3000 ms, showing none of
    // the bytes read along with the answer were dropped.
    ASSERT_TRUE(f.got.WaitUntil([](auto& c) { return c.media.size() == 2 && c.events.size() == 1; }, 3000));
    EXPECT_EQ("key", f.got.media[0].payload);
    EXPECT_EQ(1u, f.got.media[0].mask);
    EXPECT_EQ("snd", f.got.media[1].payload);
    EXPECT_EQ(8u, f.got.events[0].mask);
}

// The answer reaches the client in two pieces, cut anywhere, with media in the same writes:
// it is read until complete and the media behind it still reaches the receiver.
TEST(HttpLive, AnswerInPiecesIsReadUntilComplete) {
    FakeCameraConfig base;
    base.mediaWithAnswer = true;
    base.mediaChunks = {FakeCamera::Interleaved(3, 96, 1, 1, "key"),
                        FakeCamera::Interleaved(3, 97, 2, 2, "snd")};
    const std::string answer = FakeCamera::BuildLiveAnswer(base, 1);
    // `body` is the offset of the first m=video line, so the "in the body" cut falls four bytes
    // into it.
    const size_t body = answer.find("m=video");
    const struct {
        const char* name;
        size_t at;
    } cuts[] = {
        {"in the status line", 5},
        {"between the header lines' ends", answer.find("\r\n\r\n") + 2},
        {"in the body", body + 4},
        {"before the closing empty line", answer.size() - 2},
        {"in the media behind the answer", answer.size() + 3},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        FakeCameraConfig cfg = base;
        cfg.answerSplitAt = cut.at;
        LiveFixture f(cfg);
        ASSERT_EQ(0, f.Open());
        // "37" is the Session value in the built answer, so a correct reassembly of the pieces
        // must recover it.
        EXPECT_STREQ("37", f.stream->sessionText);
        ASSERT_TRUE(f.got.WaitUntil([](auto& c) { return c.media.size() == 2; }, 3000));
        EXPECT_EQ("key", f.got.media[0].payload);
        EXPECT_EQ("snd", f.got.media[1].payload);
    }
}

// `closeAfterMedia` has the camera hang up after its single frame; the client must deliver that
// frame, raise exactly one lost notice and end the session with `QV_END_ERROR`.
TEST(HttpLive, LostCameraEndsTheStreamWithNotices) {
    FakeCameraConfig cfg;
    cfg.mediaChunks = {FakeCamera::Interleaved(3, 96, 1, 1, "frame")};
    cfg.closeAfterMedia = true;
    LiveFixture f(cfg);
    ASSERT_EQ(0, f.Open());
    ASSERT_TRUE(f.got.WaitUntil([](auto& c) { return c.HasSessionEvent(QV_END_ERROR); }, 3000));
    EXPECT_EQ(1, f.got.lostNotices);
    EXPECT_EQ(1u, f.got.MediaCount());
}

TEST(HttpLive, StopJoinsTheReceiverBeforeTheSocketGoes) {
    // Streams started and stopped in turn: a receiver that outlived its stop would read the next
    // stream's socket (same number) and hand its frames to the wrong collector.
    FakeCameraConfig cfg;
    // Twenty frames 1 ms apart keep media flowing while each stop happens.
    for (int i = 0; i < 20; ++i)
        cfg.mediaChunks.push_back(FakeCamera::Interleaved(3, 96, i, i, "f"));
    cfg.chunkGapMs = 1;
    FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    uint8_t reply[151];
    QvDevSession* s = nullptr;
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 0, 2, 0, 0, 2000, nullptr, reply,
                              nullptr));
    for (int round = 0; round < 10; ++round) {
        StreamCollector got;
        QvStreamSession* st = nullptr;
        ASSERT_EQ(0, QV_NET_StartStream(&st, s, 0, 3, 0, nullptr, &StreamCollector::OnMedia, nullptr, &got));
        // The wait's result is not asserted; the stop goes ahead even if fewer than three frames
        // arrived.
        got.WaitUntil([](auto& c) { return c.media.size() >= 3; }, 2000);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(0, QV_NET_StopStream(st));
        // The stop, including joining its receiver, must finish within a second.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        const size_t frozen = got.MediaCount();
        // The 5 ms pause spans several 1 ms chunk gaps, so a receiver still running after the stop
        // would have added frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(frozen, got.MediaCount());  // nothing arrives after the stop returned
    }
    QV_NET_Logout(s);
}

TEST(HttpLive, UdpModeNamesThePortsItsReceiversBound) {
    FakeCameraConfig cfg;
    // A transport without an interleave parameter, paired with `QV_TRANSPORT_UDP`, makes the
    // client name its own receive ports instead.
    cfg.transport = "RTP/AVP;unicast";
    FakeCamera cam(cfg);
    ASSERT_TRUE(cam.Start());
    StreamCollector got;
    uint8_t reply[151];
    QvDevSession* s = nullptr;
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 0, QV_PROTO_HTTP_LIVE,
                              QV_TRANSPORT_UDP, 0, 2000, nullptr, reply, nullptr));
    QvStreamSession* st = nullptr;
    ASSERT_EQ(0, QV_NET_StartStream(&st, s, 0, 3, 0, nullptr, &StreamCollector::OnMedia, nullptr, &got));
    // In this mode the session reports interleave 1.
    EXPECT_EQ(1u, QV_NET_SessionInterleave(s));
    const std::string req = cam.LiveRequests().at(0);
    const size_t at = req.find("client_port=");
    ASSERT_NE(std::string::npos, at);
    // The offset of 12 skips "client_port="; `stoi` stops at the '-' that separates the pair.
    const int port = std::stoi(req.substr(at + 12));
    // The named pair must start on an even port and read port-(port+1).
    EXPECT_EQ(0, port % 2);
    EXPECT_NE(std::string::npos,
              req.find("client_port=" + std::to_string(port) + "-" + std::to_string(port + 1)));
    // Media sent to the named ports (video to the first, audio to the one two above) arrives.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // One packet goes to `port` with payload type 96 and one to `port+2` with type 97; both
    // arriving shows a receiver bound on each.
    for (int p : {port, port + 2}) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(p));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string pkt =
            FakeCamera::Interleaved(1, p == port ? 96 : 97, 1, 5, "udp" + std::to_string(p));
        sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
    EXPECT_TRUE(got.WaitUntil([](auto& c) { return c.media.size() == 2; }, 2000));
    QV_NET_StopStream(st);
    QV_NET_Logout(s);
}

TEST(HttpLive, StartRefusesBadArguments) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Start());
    uint8_t reply[151];
    QvDevSession* s = nullptr;
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 0, 2, 0, 0, 2000, nullptr, reply,
                              nullptr));
    QvStreamSession* st = nullptr;
    // Each call changes one argument from a valid start: a null session, channel 256, kind 11 and
    // mask 0 are all refused with -19.
    EXPECT_EQ(-19, QV_NET_StartStream(&st, nullptr, 0, 3, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-19, QV_NET_StartStream(&st, s, 256, 3, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-19, QV_NET_StartStream(&st, s, 0, 3, 11, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-19, QV_NET_StartStream(&st, s, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    QV_NET_Logout(s);
    // Streams resolve host names; commands never do.
    ASSERT_EQ(0, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", cam.port(), 0, 2, 0, 0, 2000, nullptr, reply,
                              nullptr));
    // The host is replaced after login, so the stream start below must resolve "localhost" itself
    // while the PTZ command on the same session fails with -2.
    QvCopyText(s->host, sizeof s->host, "localhost");
    QvMediaDesc d{};
    // Passing `&d` has the start fill in the description; 1280 is the default camera's video
    // width.
    ASSERT_EQ(0, QV_NET_StartStream(&st, s, 0, 3, 0, &d, nullptr, nullptr, nullptr));
    EXPECT_EQ(1280u, d.width);
    QV_NET_StopStream(st);
    EXPECT_EQ(-2, QV_NET_PtzControl(s, 0, 0x1001, 1));
    QV_NET_Logout(s);
}

}  // namespace
