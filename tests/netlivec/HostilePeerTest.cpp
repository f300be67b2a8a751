// The camera client against hostile peers on 127.0.0.1: a peer that answers one byte at a time
// on any exchange holds the client no longer than that exchange's wait; garbage and lengths no
// buffer can hold end an exchange at once; a flood of media frames in front of an answer costs
// no more memory than one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "PeerClient.h"
#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/HostilePeer.h"

namespace {

using kvtest::HostilePeer;
using kvtest::RtspAnswer;
using Clock = std::chrono::steady_clock;

// The waits of the exchanges, scaled down; a slow peer sends a byte every kGapMs.
constexpr int kWaitMs = 200;
constexpr int kGapMs = 30;
// What an exchange may take beyond its wait on a loaded machine.
constexpr auto kSlack = std::chrono::milliseconds(700);

class ScaledWaits {
public:
    explicit ScaledWaits(int waitMs = kWaitMs) : saved_(QV_NET_GetTimings()) {
        QvNetTimings t = saved_;
        t.protocolWaitMs = waitMs;
        t.talkWaitMs = waitMs;
        QV_NET_SetTimings(t);
    }
    ~ScaledWaits() { QV_NET_SetTimings(saved_); }

private:
    QvNetTimings saved_;
};

std::string QvReply(const std::string& payload, uint32_t declared = 0) {
    std::string r(88, '\0');
    memcpy(r.data(), "qvnet01", 7);
    const uint32_t total = declared ? declared : static_cast<uint32_t>(88 + payload.size());
    for (int i = 0; i < 4; ++i)
        r[8 + static_cast<size_t>(i)] = static_cast<char>(total >> (8 * i));
    return r + payload;
}

const std::string kSdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n";

// A session logged in through a well-behaved camera, whose streams and calls then go to `port`.
struct Client : PeerClient {
    Client(uint32_t protocol, uint16_t port) {
        LogIn({protocol, QV_TRANSPORT_TCP, port, "admin", "qelvo", kWaitMs});
    }
};

std::string RtspAnswerTo(const std::string& req) {
    if (req.rfind("DESCRIBE", 0) == 0) return RtspAnswer(req, 200, "", kSdp);
    if (req.rfind("SETUP", 0) == 0) return RtspAnswer(req, 200, "Session: 42\r\n");
    return RtspAnswer(req);
}

// An RTSP server that answers well until its `slowAt`-th answer, which goes out a byte at a time.
HostilePeer::Act SlowRtspAt(int slowAt) {
    return [slowAt](HostilePeer::Connection& c) {
        for (int step = 0;; ++step) {
            const std::string req = c.Request();
            if (req.empty()) return;
            if (step == slowAt) {
                c.SendSlowly(RtspAnswerTo(req), kGapMs);
                return;
            }
            c.Send(RtspAnswerTo(req));
        }
    };
}

// A tunnel server: the probe and the downstream GET are answered on their connections, the
// RTSP requests of the POST on the downstream one; `slowAt` counts the answers (0 the probe, 1
// the downstream GET, 2 DESCRIBE, 3 SETUP, 4 PLAY).
struct SlowTunnel {
    explicit SlowTunnel(int slowAt)
        : slowAt_(slowAt), peer([this](HostilePeer::Connection& c) { Serve(c); }) {}
    void Answer(HostilePeer::Connection& c, const std::string& a) {
        if (answers_++ == slowAt_) {
            c.SendSlowly(a, kGapMs);
        } else {
            c.Send(a);
        }
    }
    void Serve(HostilePeer::Connection& c) {
        const std::string req = c.Request();
        if (req.rfind("GET ", 0) == 0 && req.find("x-sessioncookie") == std::string::npos) {
            Answer(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        } else if (req.rfind("GET ", 0) == 0) {
            {
                std::lock_guard<std::mutex> g(m_);
                downstream_ = &c;
            }
            Answer(c, "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n");
            while (!c.Request().empty()) {
            }
            // The connection lives on this thread: the upstream's answers on it end first.
            std::unique_lock<std::mutex> g(m_);
            downstream_ = nullptr;
            idle_.wait(g, [this] { return users_ == 0; });
        } else if (req.rfind("POST ", 0) == 0) {
            for (std::string r = c.TunnelledRequest(); !r.empty(); r = c.TunnelledRequest()) {
                HostilePeer::Connection* down = nullptr;
                {
                    std::lock_guard<std::mutex> g(m_);
                    down = downstream_;
                    users_ += down != nullptr;
                }
                if (!down) continue;
                Answer(*down, RtspAnswerTo(r));
                std::lock_guard<std::mutex> g(m_);
                --users_;
                idle_.notify_all();
            }
        }
    }
    int slowAt_;
    std::atomic<int> answers_{0};
    std::mutex m_;
    std::condition_variable idle_;
    HostilePeer::Connection* downstream_ = nullptr;
    int users_ = 0;
    HostilePeer peer;
};

TEST(HostilePeer, SlowAnswersAreCutOffAtTheWaitOfTheirExchange) {
    ScaledWaits waits;
    struct Case {
        std::string name;
        std::function<int()> run;  // the exchange's result
        int result;
    };
    HostilePeer slowCommand([](HostilePeer::Connection& c) {
        if (!c.Request().empty()) c.SendSlowly(QvReply("Device-Model=SLOW\r\n"), kGapMs);
    });
    HostilePeer slowLive([](HostilePeer::Connection& c) {
        if (!c.Request().empty()) c.SendSlowly(kvfake::FakeCamera::BuildLiveAnswer({}, 1), kGapMs);
    });
    HostilePeer slowTalk([](HostilePeer::Connection& c) {
        if (!c.Request().empty())
            c.SendSlowly(
                "HTTP/1.1 200 OK\r\nSession-ID: 1\r\nAEnc-Format: g711a 64000 8000 1\r\n"
                "Transport-Type: tcp\r\nAudio-Port: 1200\r\n\r\n",
                kGapMs);
    });
    std::vector<std::unique_ptr<HostilePeer>> rtsp;
    for (int step = 0; step < 4; ++step)
        rtsp.push_back(std::make_unique<HostilePeer>(SlowRtspAt(step)));
    std::vector<std::unique_ptr<SlowTunnel>> tunnel;
    for (int step = 0; step < 5; ++step)
        tunnel.push_back(std::make_unique<SlowTunnel>(step));

    std::vector<Case> cases = {
        {"qvnet01 login check",
         [&] {
             QvDevSession* s = nullptr;
             uint8_t reply[151];
             const int r = QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", slowCommand.port(), 0, 2, 0, 0,
                                        kWaitMs, nullptr, reply, nullptr);
             if (s) QV_NET_Logout(s);
             return r;
         },
         -12},
        {"livestream answer", [&] { return Client(QV_PROTO_HTTP_LIVE, slowLive.port()).Start(); }, -13},
        {"talk call", [&] { return QV_NET_TalkStart(Client(QV_PROTO_HTTP_LIVE, slowTalk.port()).session); },
         -1},
    };
    const char* methods[] = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"};
    for (int step = 0; step < 4; ++step)
        cases.push_back(
            {std::string("RTSP ") + methods[step],
             [&, step] { return Client(QV_PROTO_RTSP, rtsp[static_cast<size_t>(step)]->port()).Start(); },
             -13});
    const char* tunnelSteps[] = {"probe", "downstream", "DESCRIBE", "SETUP", "PLAY"};
    for (int step = 0; step < 5; ++step)
        cases.push_back({std::string("tunnel ") + tunnelSteps[step],
                         [&, step] {
                             return Client(QV_PROTO_RTSP_OVER_HTTP,
                                           tunnel[static_cast<size_t>(step)]->peer.port())
                                 .Start();
                         },
                         -13});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t0 = Clock::now();
        EXPECT_EQ(c.result, c.run());
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kWaitMs) + kSlack);
    }
}

TEST(HostilePeer, GarbageAndImpossibleLengthsEndTheExchangeAtOnce) {
    // Long waits: ending at once must not depend on them.
    constexpr int kLongWaitMs = 3000;
    ScaledWaits waits(kLongWaitMs);
    const std::string garbage(4096, '\x7f');
    struct Case {
        const char* name;
        uint32_t protocol;
        HostilePeer::Act act;
        int result;
    } cases[] = {
        {"livestream body longer than any answer", QV_PROTO_HTTP_LIVE,
         [](HostilePeer::Connection& c) {
             c.Request();
             c.Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
             c.Request();
         },
         -15},
        {"livestream answer that never ends its headers", QV_PROTO_HTTP_LIVE,
         [&](HostilePeer::Connection& c) {
             c.Request();
             c.Flood(garbage);
         },
         -15},
        {"RTSP answer that never ends its headers", QV_PROTO_RTSP,
         [&](HostilePeer::Connection& c) {
             c.Request();
             c.Flood(garbage);
         },
         -15},
        {"RTSP description longer than any answer", QV_PROTO_RTSP,
         [](HostilePeer::Connection& c) {
             c.Send(RtspAnswer(c.Request()));
             c.Send(RtspAnswer(c.Request(), 200, "Content-Length: 4294967296\r\n"));
             c.Request();
         },
         -15},
        {"RTSP answer that is no answer", QV_PROTO_RTSP,
         [](HostilePeer::Connection& c) {
             c.Request();
             c.Send("\x16\x03\x01 hello?\r\n\r\n");
             c.Request();
         },
         -23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(c.act);
        Client client(c.protocol, peer.port());
        const auto t0 = Clock::now();
        EXPECT_EQ(c.result, client.Start());
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kLongWaitMs / 3));
    }
    HostilePeer hugeReply([](HostilePeer::Connection& c) {
        if (!c.Request().empty()) c.Send(QvReply("", 0x7FFFFFFF));
    });
    QvDevSession* s = nullptr;
    uint8_t reply[151];
    EXPECT_EQ(-12, QV_NET_Login(&s, "admin", "qelvo", "127.0.0.1", hugeReply.port(), 0, 2, 0, 0, kWaitMs,
                                nullptr, reply, nullptr));
    EXPECT_EQ(nullptr, s);
}

// Media frames without end in front of an answer: the exchange ends at its wait, and what the
// client keeps of them stays within its bound however much came.
TEST(HostilePeer, MediaFloodBeforeAnAnswerCostsBoundedTimeAndMemory) {
    ScaledWaits waits;
    std::string frame = kvfake::FakeCamera::Interleaved(3, 96, 1, 1, std::string(65000, '\x55'));
    std::string flood;
    for (int i = 0; i < 16; ++i)
        flood += frame;
    HostilePeer peer([&](HostilePeer::Connection& c) {
        c.Request();
        c.Flood(flood);
    });
    Client client(QV_PROTO_RTSP, peer.port());
    const size_t before = kvtest::PeakResidentBytes();
    const auto t0 = Clock::now();
    EXPECT_EQ(-13, client.Start());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(kWaitMs) + kSlack);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers keep freed memory aside, so only the plain build can judge the peak.
    EXPECT_LT(kvtest::PeakResidentBytes() - before, 3 * kNetMaxEarlyMedia + (8u << 20));
#else
    (void)before;
#endif
}

}  // namespace

// A server that sends frames on an interleaved channel no SETUP asked for, and payload types
// nothing announced (the fixed audio type 0 of the camera protocol among them): each is dropped
// and counted, never handed on as sound or as an event; the announced sound still plays. The
// camera's event types 105 to 110 reach the event path where they are the camera's own: over
// its livestream request (video 96 and audio 97 on channels 0-1), not over RTSP, whose
// description (video 96 on channels 0-1, A-law 8 on 2-3) does not announce them.
TEST(HostilePeer, StrayChannelsAndUnannouncedTypesAreCountedNotHandedOn) {
    ScaledWaits waits;
    auto frames = [](uint8_t soundType, uint8_t soundChannel) {
        using kvfake::FakeCamera;
        std::string f;
        f += FakeCamera::Interleaved(3, 96, 1, 1, "stray video", true, 6);
        f += FakeCamera::Interleaved(3, 105, 2, 1, "stray event", true, 7);
        f += FakeCamera::Interleaved(3, 100, 3, 1, "dynamic type no one announced");
        f += FakeCamera::Interleaved(3, 111, 4, 1, "above the events");
        f += FakeCamera::Interleaved(3, 0, 5, 1, "mu-law no one announced");
        for (uint8_t pt = 105; pt <= 110; ++pt)
            f += FakeCamera::Interleaved(3, pt, 6, 1, "event " + std::to_string(pt));
        f += FakeCamera::Interleaved(3, soundType, 7, 1, "sound", true, soundChannel);
        return f;
    };
    const std::string sdp =
        "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n"
        "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=1\r\n";
    struct Case {
        const char* name;
        uint32_t protocol;
        size_t events;
        uint32_t unknownTypes;
        HostilePeer::Act act;
    } cases[] = {
        {"RTSP", QV_PROTO_RTSP, 0, 3 + 6,
         [&](HostilePeer::Connection& c) {
             for (std::string req = c.Request(); !req.empty(); req = c.Request()) {
                 if (req.rfind("DESCRIBE", 0) == 0) {
                     c.Send(RtspAnswer(req, 200, "", sdp));
                 } else if (req.rfind("SETUP", 0) == 0) {
                     c.Send(RtspAnswer(req, 200, "Session: 42\r\n"));
                 } else if (req.rfind("PLAY", 0) == 0) {
                     c.Send(RtspAnswer(req) + frames(8, 2));
                 } else {
                     c.Send(RtspAnswer(req));
                 }
             }
         }},
        {"livestream", QV_PROTO_HTTP_LIVE, 6, 3,
         [&](HostilePeer::Connection& c) {
             if (c.Request().empty()) return;
             c.Send(kvfake::FakeCamera::BuildLiveAnswer({}, 1) + frames(97, 0));
             c.Request();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(c.act);
        Client client(c.protocol, peer.port());
        ASSERT_EQ(0, client.Start());
        // The sound goes last on the one connection: once it is here, everything was judged.
        ASSERT_TRUE(client.got.WaitUntil([](auto& g) { return !g.media.empty(); }, 5000));
        std::lock_guard<std::mutex> g(client.got.lock);
        ASSERT_EQ(1u, client.got.media.size());
        EXPECT_EQ(QV_MEDIA_AUDIO, client.got.media[0].mask);
        EXPECT_EQ("sound", client.got.media[0].payload);
        ASSERT_EQ(c.events, client.got.events.size());
        for (uint32_t i = 0; i < c.events; ++i) {
            EXPECT_EQ(4u << i, client.got.events[i].mask);
            EXPECT_EQ("event " + std::to_string(105 + i), client.got.events[i].payload);
        }
        const QvReceiver* rc = client.stream->firstReceiver;
        ASSERT_NE(nullptr, rc);
        EXPECT_EQ(2u, rc->unsetChannelDrops.load());
        EXPECT_EQ(c.unknownTypes, rc->unknownTypeDrops.load());
    }
}

namespace {

// A clip as a standard server sends it: pictures of H.264 slices (the first a key frame), each
// in FU-A fragments of at most 1400 bytes on channel 0, its last fragment marked.
struct PackedClip {
    std::vector<std::string> pictures;  // as the client hands them on: start code and NAL unit
    std::vector<std::string> frames;    // the interleaved RTP frames, in order
};

PackedClip PackClip(int count, std::mt19937& rng) {
    PackedClip clip;
    uint16_t seq = 0;
    for (int i = 0; i < count; ++i) {
        const char nal = i == 0 ? '\x65' : '\x41';
        std::string body(1000 + rng() % 4000, '\0');
        for (char& b : body)
            b = static_cast<char>(rng());
        clip.pictures.push_back(std::string("\0\0\0\1", 4) + nal + body);
        for (size_t at = 0; at < body.size(); at += 1400) {
            const bool last = at + 1400 >= body.size();
            std::string fu{static_cast<char>((nal & 0xE0) | 28),
                           static_cast<char>((at == 0 ? 0x80 : 0) | (last ? 0x40 : 0) | (nal & 0x1F))};
            clip.frames.push_back(kvfake::FakeCamera::Interleaved(
                3, 96, seq++, static_cast<uint32_t>(i * 3600), fu + body.substr(at, 1400), last, 0));
        }
    }
    return clip;
}

enum class Junk {
    Random,    // any bytes, up to 1500 of them
    NotRtp,    // 12 to 1500 bytes whose first has no RTP version 2
    TooShort,  // fewer bytes than an RTP header
};

std::string JunkFrame(Junk kind, uint8_t channel, std::mt19937& rng) {
    const size_t length = kind == Junk::TooShort ? rng() % 12
                          : kind == Junk::NotRtp ? 12 + rng() % 1489
                                                 : rng() % 1501;
    std::string data(length, '\0');
    for (char& b : data)
        b = static_cast<char>(rng());
    if (kind == Junk::NotRtp) data[0] = static_cast<char>(data[0] & 0x7F);
    return std::string{'$', static_cast<char>(channel), static_cast<char>(length >> 8),
                       static_cast<char>(length)} +
           data;
}

}  // namespace

// A server that puts well-formed interleaved frames of junk between the RTP frames of its video
// (set up on channels 0-1): each is skipped by its own length, never searched for a packet start
// inside, so every picture arrives whole and nothing counts as damage. A channel no SETUP named
// is logged once, however many frames come on it.
TEST(HostilePeer, JunkFramesBetweenTheVideoFramesCostNoPicture) {
    struct Source {
        uint8_t channel;
        Junk kind;
    };
    struct Case {
        const char* name;
        std::vector<Source> junk;  // taken in turn, one frame in front of every video frame
        std::vector<int> strayChannels;
    } cases[] = {
        {"random bytes on a channel no SETUP named", {{5, Junk::Random}}, {5}},
        {"random bytes on the video's report channel", {{1, Junk::Random}}, {}},
        {"no RTP on the video channel", {{0, Junk::NotRtp}}, {}},
        {"frames shorter than an RTP header on the video channel", {{0, Junk::TooShort}}, {}},
        {"all of them, and a second stray channel",
         {{5, Junk::Random}, {1, Junk::Random}, {0, Junk::NotRtp}, {200, Junk::NotRtp}, {0, Junk::TooShort}},
         {5, 200}},
    };
    constexpr int kPictures = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(20240611);
        const PackedClip clip = PackClip(kPictures, rng);
        std::string media;
        uint64_t strayFrames = 0;
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            const Source& j = c.junk[i % c.junk.size()];
            media += JunkFrame(j.kind, j.channel, rng) + clip.frames[i];
            strayFrames += j.channel != 0 && j.channel != 1;
        }
        HostilePeer peer([&](HostilePeer::Connection& conn) {
            for (std::string req = conn.Request(); !req.empty(); req = conn.Request())
                conn.Send(RtspAnswerTo(req) + (req.rfind("PLAY", 0) == 0 ? media : std::string()));
        });
        testing::internal::CaptureStdout();
        std::string log;
        {
            Client client(QV_PROTO_RTSP, peer.port());
            const int started = client.Start();
            // The last picture goes last: once it is here, every junk frame was judged.
            const bool all =
                started == 0 &&
                client.got.WaitUntil(
                    [&](auto& g) { return g.media.size() >= clip.pictures.size() || g.lostNotices > 0; },
                    20000);
            log = testing::internal::GetCapturedStdout();
            ASSERT_EQ(0, started);
            EXPECT_TRUE(all);
            std::lock_guard<std::mutex> g(client.got.lock);
            EXPECT_EQ(clip.pictures.size(), client.got.media.size());
            for (size_t i = 0; i < std::min(clip.pictures.size(), client.got.media.size()); ++i) {
                EXPECT_EQ(QV_MEDIA_VIDEO, client.got.media[i].mask);
                EXPECT_TRUE(clip.pictures[i] == client.got.media[i].payload) << "picture " << i;
            }
            const QvReceiver* rc = client.stream->firstReceiver;
            ASSERT_NE(nullptr, rc);
            EXPECT_EQ(0u, rc->resyncCount.load());
            EXPECT_EQ(strayFrames, rc->unsetChannelDrops.load());
        }
        size_t named = 0;
        for (size_t at = 0; (at = log.find("belongs to no set-up track", at)) != std::string::npos; ++at)
            ++named;
        EXPECT_EQ(c.strayChannels.size(), named);
        for (int channel : c.strayChannels) {
            const std::string line =
                "interleaved channel " + std::to_string(channel) + " belongs to no set-up track";
            EXPECT_NE(std::string::npos, log.find(line)) << line;
        }
    }
}
