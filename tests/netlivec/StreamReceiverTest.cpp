// Packet cutting, classification and the receive loops, fed through socket pairs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "StreamCollector.h"
#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"
#include "sdk/fakecam/FakeCamera.h"
#include "support/TestUtil.h"

namespace {

using kvfake::FakeCamera;

// Each case feeds one header to HI_CLIENT_TRANS_GetStreamInfo under a framing (3 interleaved, 4
// long interleaved, 1 plain RTP) and expects its result, payload length and class mask. Payload
// and mask are checked only on success. The expected payloads leave out a 12-byte RTP header: a
// length of 0x10 is 16 bytes, so 4 remain; 0x110 gives 0x104; the plain 14-byte packet leaves 2;
// and a length of 11 is refused.
TEST(StreamInfo, HeadersAndLengths) {
    struct Case {
        const char* name;
        uint32_t framing;
        const char* hex;
        int result;
        uint32_t payload;
        uint32_t mask;
    } cases[] = {
        {"interleaved, 4-byte payload", 3, "24 00 0010  80 60 0000 00000000 00000000", 0, 4, 1},
        {"interleaved, event type 107", 3, "24 00 000c  80 6b 0000 00000000 00000000", 0, 0, 16},
        {"interleaved, unknown type 100", 3, "24 01 000c  80 64 0000 00000000 00000000", 0, 0, 255},
        {"interleaved, audio type 8", 3, "24 00 0014  80 88 0000 00000000 00000000", 0, 8, 2},
        {"interleaved, length below an RTP header", 3, "24 00 000b  80 60 0000 00000000 00000000", -1, 0, 0},
        {"interleaved, no dollar", 3, "23 00 0010  80 60 0000 00000000 00000000", -1, 0, 0},
        {"interleaved, not RTP version 2", 3, "24 00 0010  40 60 0000 00000000 00000000", -1, 0, 0},
        {"long interleaved", 4, "00000000 00000110  80 60 0000 00000000 00000000", 0, 0x104, 1},
        {"long interleaved, hostile length", 4, "00000000 ffffffff  80 60 0000 00000000 00000000", -1, 0, 0},
        {"long interleaved, short length", 4, "00000000 00000005  80 60 0000 00000000 00000000", -1, 0, 0},
        {"plain RTP", 1, "80 61 0000 00000000 00000000 aabb", 0, 2, 2},
        {"unknown framing", 2, "80 61 0000 00000000 00000000 aabb", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = kvtest::FromHex(c.hex);
        uint32_t payload = 0, mask = 0;
        const int r = HI_CLIENT_TRANS_GetStreamInfo(c.framing, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    bytes.size(), &payload, &mask);
        EXPECT_EQ(c.result, r);
        if (r == 0) {
            EXPECT_EQ(c.payload, payload);
            EXPECT_EQ(c.mask, mask);
        }
    }
    // A buffer shorter than the four-byte interleaved prefix must fail even though it starts with
    // '$'.
    uint32_t p, m;
    const uint8_t three[3] = {'$', 0, 0};
    EXPECT_EQ(-1, HI_CLIENT_TRANS_GetStreamInfo(3, three, sizeof three, &p, &m));
}

// The cases expect the four-byte prefix plus the declared length, whatever the frame holds: 0x10
// gives 20 and 0xffff gives 65539. An incomplete prefix or a missing '$' gives 0.
TEST(StreamInfo, InterleavedFrameLengths) {
    struct Case {
        const char* name;
        const char* hex;
        size_t length;
    } cases[] = {
        {"RTP frame", "24 00 0010  80 60 0000", 20},
        {"empty frame on a high channel", "24 ff 0000", 4},
        {"longest frame", "24 07 ffff", 65539},
        {"payload no RTP", "24 01 0003  2400 00", 7},
        {"prefix not all at hand", "24 00 00", 0},
        {"no dollar", "23 00 0010  80 60 0000", 0},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = kvtest::FromHex(c.hex);
        EXPECT_EQ(c.length,
                  NetInterleavedFrameLength(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
}

// Types 105 to 110 each get a single bit from 4 up to 128, the listed video types give 1 and the
// audio types 2, and types outside these, such as 100 and 127, give 255.
TEST(StreamInfo, PayloadTypeClasses) {
    const std::pair<uint32_t, uint32_t> table[] = {
        {96, 1},  {34, 1},  {31, 1},   {97, 2},   {8, 2},    {0, 2},     {101, 2},   {98, 2},
        {105, 4}, {106, 8}, {107, 16}, {108, 32}, {109, 64}, {110, 128}, {100, 255}, {127, 255}};
    for (auto [pt, mask] : table)
        EXPECT_EQ(mask, QvClassifyPayloadType(pt)) << pt;
}

// Video and audio of a standard server that share the payload type 96, each on its own track:
// the video on channels 0-1, the audio (96 and 8) on channels 2-3, and a UDP receiver of the
// audio track.
RtpRoutes SharedNumberRoutes() {
    RtpRoutes r;
    RtpTrack video;
    video.kind[96] = QV_MEDIA_VIDEO;
    video.rebuildType = 96;
    RtpTrack audio;
    audio.kind[96] = QV_MEDIA_AUDIO;
    audio.kind[8] = QV_MEDIA_AUDIO;
    audio.kind[107] = QV_MEDIA_AUDIO;  // a description may give an event type to sound
    r.tracks = {video, audio};
    // SetChannel takes a channel, the index into `tracks` and whether it is the report channel;
    // the "report channel" routing case bears out the last flag.
    r.SetChannel(0, 0, false);
    r.SetChannel(1, 0, true);
    r.SetChannel(2, 1, false);
    r.SetChannel(3, 1, true);
    // Packets that come with no channel (channel -1) are routed to this track; -1 here leaves them
    // without one.
    r.receiverTrack = 1;
    return r;
}

// RouteRtpPacket first picks a track from the channel, or from receiverTrack when the channel is
// -1, then looks the payload type up in that track. A channel or receiver without a track yields
// UnsetChannel with track -1. A type the track does not name yields UnknownType but keeps the
// track, as "event 110 unannounced" shows with track 1.
TEST(RtpRoute, ChannelOrReceiverFirstThenPayloadType) {
    using D = RtpDestination;
    const RtpRoutes shared = SharedNumberRoutes();
    RtpRoutes noReceiver = shared;
    noReceiver.receiverTrack = -1;
    const RtpRoutes fixed = RtpFixedRoutes();
    RtpRoutes events = shared;
    // Announces 106 on the video track only, so the case for 105 beside it shows that one
    // announced event type opens no other.
    events.tracks[0].kind[106] = RtpEventKind(106);
    struct Case {
        const char* name;
        const RtpRoutes& routes;
        int channel;
        uint32_t pt;
        D to;
        uint32_t mask;
        int track;
    } cases[] = {
        {"video channel, shared number", shared, 0, 96, D::Video, 1, 0},
        {"audio channel, shared number", shared, 2, 96, D::Audio, 2, 1},
        {"audio channel, its second type", shared, 2, 8, D::Audio, 2, 1},
        {"audio type on the video channel", shared, 0, 8, D::UnknownType, 0, 0},
        {"report channel", shared, 1, 72, D::Report, 0, 0},
        {"channel never set up", shared, 4, 96, D::UnsetChannel, 0, -1},
        {"event type on a channel never set up", shared, 200, 105, D::UnsetChannel, 0, -1},
        // Event types are events only where announced (or in the camera's fixed table).
        {"event 105 unannounced", shared, 0, 105, D::UnknownType, 0, 0},
        {"event 107 where the description names none", shared, 0, 107, D::UnknownType, 0, 0},
        {"107 the description gives to sound", shared, 2, 107, D::Audio, 2, 1},
        {"event 110 unannounced", shared, 2, 110, D::UnknownType, 0, 1},
        {"event 106 announced", events, 0, 106, D::Event, 8, 0},
        {"event 105 beside the announced 106", events, 0, 105, D::UnknownType, 0, 0},
        {"fixed table, event 105", fixed, 0, 105, D::Event, 4, 0},
        {"fixed table, event 110", fixed, -1, 110, D::Event, 128, 0},
        {"type below the events", shared, 0, 104, D::UnknownType, 0, 0},
        {"type above the events", shared, 0, 111, D::UnknownType, 0, 0},
        {"marker bit is no part of the type", shared, 0, 0x80 | 96, D::Video, 1, 0},
        {"no channel: the receiver's track", shared, -1, 96, D::Audio, 2, 1},
        {"no channel, receiver without track", noReceiver, -1, 96, D::UnsetChannel, 0, -1},
        {"fixed table, audio on the second channel", fixed, 1, 97, D::Audio, 2, 0},
        {"fixed table, video without channel", fixed, -1, 31, D::Video, 1, 0},
        {"fixed table, third channel", fixed, 2, 96, D::UnsetChannel, 0, -1},
        {"fixed table, type 100", fixed, 0, 100, D::UnknownType, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker bit case passes 0x80 | 96 and still expects video, so the route must mask the
        // top bit off before the lookup.
        const RtpRoute r = RouteRtpPacket(c.routes, c.channel, c.pt);
        EXPECT_EQ(c.to, r.to);
        EXPECT_EQ(c.mask, r.mask);
        EXPECT_EQ(c.track, r.track);
    }
}

// The transport value may use `interleaved` or `hisiinterleaved`. A single channel n gives n and
// n+1, so 255 fails because 256 does not fit a uint8_t, just as 256-257 does. A transport without
// the key, or with a non-number, is refused.
TEST(RtpRoute, InterleavedChannelsOfATransport) {
    struct Case {
        const char* transport;
        bool found;
        int first;
        int second;
    } cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", true, 0, 1},
        {"RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=1A2B3C4D;mode=\"PLAY\"", true, 4, 5},
        {"RTP/AVP/TCP;unicast;hisiinterleaved=2-3", true, 2, 3},
        {"RTP/AVP/TCP;interleaved=6", true, 6, 7},
        {"RTP/AVP/TCP;interleaved=254-255", true, 254, 255},
        {"RTP/AVP/TCP;interleaved=256-257", false, 0, 0},
        {"RTP/AVP/TCP;interleaved=255", false, 0, 0},
        {"RTP/AVP/TCP;interleaved=x", false, 0, 0},
        {"RTP/AVP;unicast;client_port=5000-5001", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        // 99 lies outside every expected pair, so it shows whether a refused transport wrote
        // anything.
        uint8_t a = 99, b = 99;
        EXPECT_EQ(c.found, RtpInterleavedChannels(c.transport, &a, &b));
        if (c.found) {
            EXPECT_EQ(c.first, a);
            EXPECT_EQ(c.second, b);
        } else {
            EXPECT_EQ(99, a);  // what the caller had stays
        }
    }
}

// A TCP receiver reading one end of a socket pair.
struct PairReceiver {
    // fds[0] goes to the receiver; the test writes into fds[1].
    int fds[2] = {-1, -1};
    QvReceiver* rc = nullptr;
    StreamCollector got;
    // Handed to the receiver as its session pointer; the StreamCollector callbacks never read
    // their session argument.
    QvStreamSession* fakeOwner = reinterpret_cast<QvStreamSession*>(0x1);

    explicit PairReceiver(uint32_t framing, int timeoutMs = 2000) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        HI_CLIENT_TRANS_TCPRecv_Create(&rc, fds[0], &StreamCollector::OnMedia, &StreamCollector::OnEvent,
                                       fakeOwner);
        // These fields are set before Start, so the collector is wired up before the receiver
        // runs.
        rc->framing = framing;
        rc->receiveTimeoutMs = timeoutMs;
        // All three user pointers go to the one collector, whose static callbacks cast it back.
        rc->mediaUser = rc->eventUser = rc->endUser = &got;
        rc->endCallback = &StreamCollector::OnSession;
    }
    void Start() { ASSERT_EQ(0, HI_CLIENT_TRANS_Recv_Start(rc)); }
    void Write(const std::string& s) {
        ASSERT_EQ(static_cast<ssize_t>(s.size()), write(fds[1], s.data(), s.size()));
    }
    // rc is null when a test has already destroyed the receiver itself, so it is not destroyed
    // twice.
    ~PairReceiver() {
        if (rc) HI_CLIENT_TRANS_Recv_Destroy(rc);
        close(fds[0]);
        close(fds[1]);
    }
};

TEST(TcpReceiver, PacketSplitAcrossReadsIsDeliveredOnce) {
    PairReceiver p(3);
    p.Start();
    // A framing-3 frame with 3000 payload bytes; the first write carries only 1000 bytes of it.
    const std::string pkt = FakeCamera::Interleaved(3, 96, 1, 1234, std::string(3000, 'v'));
    p.Write(pkt.substr(0, 1000));
    // The pause gives the receive thread time to read the first part; nothing may be delivered
    // from an incomplete frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0u, p.got.MediaCount());
    p.Write(pkt.substr(1000));
    ASSERT_TRUE(p.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ(std::string(3000, 'v'), p.got.media[0].payload);
    EXPECT_EQ(1234u, p.got.media[0].timestamp);
    // Mask 1 is the video class that type 96 gets.
    EXPECT_EQ(1u, p.got.media[0].mask);
}

TEST(TcpReceiver, ResynchronisesAfterDamagedFraming) {
    for (int framing : {3, 4}) {
        SCOPED_TRACE(framing);
        PairReceiver p(static_cast<uint32_t>(framing));
        p.Start();
        std::string stream = FakeCamera::Interleaved(framing, 96, 1, 10, "first");
        // The length is given because the bytes hold NULs. In framing 3 this header declares a
        // length of 2, below the 12 bytes of an RTP header.
        stream += std::string("\x24\x00\x00\x02garbage$$\x01", 13);  // a broken header and noise
        stream += FakeCamera::Interleaved(framing, 97, 2, 20, "second");
        stream += FakeCamera::Interleaved(framing, 108, 3, 30, "third");
        p.Write(stream);
        ASSERT_TRUE(
            p.got.WaitUntil([](auto& c) { return c.media.size() == 2 && c.events.size() == 1; }, 2000));
        EXPECT_EQ("first", p.got.media[0].payload);
        EXPECT_EQ("second", p.got.media[1].payload);
        // Type 97 classes as audio (2) and 108 as an event (32), matching PayloadTypeClasses.
        EXPECT_EQ(2u, p.got.media[1].mask);
        EXPECT_EQ("third", p.got.events[0].payload);
        EXPECT_EQ(32u, p.got.events[0].mask);
        // The damage must have been counted as at least one resynchronisation.
        EXPECT_GT(p.rc->resyncCount.load(), 0u);
    }
}

// A well-formed interleaved frame is cut by its own length wherever a frame is due, whatever it
// carries and on whatever channel: a payload that is no RTP, or that holds what looks like a
// whole frame, is never searched for a packet inside, also when it comes in two reads.
TEST(TcpReceiver, InterleavedFramesAreCutByTheirOwnLength) {
    const std::string inner = FakeCamera::Interleaved(3, 96, 7, 70, "inner");
    // Builds a framing-3 frame by hand: '$', the channel, then the length as two big-endian bytes,
    // with no RTP check on the data.
    auto frame = [](uint8_t channel, const std::string& data) {
        return std::string{'$', static_cast<char>(channel), static_cast<char>(data.size() >> 8),
                           static_cast<char>(data.size())} +
               data;
    };
    struct Case {
        const char* name;
        std::string junk;
        size_t splitAt;  // the first write ends this far into the junk; 0 none
        // Frames on channels 5 and 9 are expected to count here; those on 0 and 1 are not.
        uint64_t strayDrops;
    } cases[] = {
        {"a frame inside a frame on a stray channel", frame(5, inner), 0, 1},
        {"a frame inside a frame on the report channel", frame(1, inner), 0, 0},
        {"a frame inside a frame on the video channel", frame(0, inner), 0, 0},
        {"random-looking bytes on the video channel",
         frame(0, std::string("\x13$\x00\x00\x0c\x80\x60$$x", 10)), 0, 0},
        {"a stray frame in two reads", frame(9, inner + inner), 12, 1},
        {"an empty frame", frame(0, ""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairReceiver p(3);
        p.Start();
        const std::string before = FakeCamera::Interleaved(3, 96, 1, 10, "before");
        const std::string after = FakeCamera::Interleaved(3, 96, 2, 20, "after");
        // With a split, "before" must arrive first, so the receiver is known to hold only part of
        // the stray frame when the rest is written; 12 ends eight bytes past its prefix.
        if (c.splitAt) {
            p.Write(before + c.junk.substr(0, c.splitAt));
            ASSERT_TRUE(p.got.WaitUntil([](auto& g) { return g.media.size() == 1; }, 5000));
            p.Write(c.junk.substr(c.splitAt) + after);
        } else {
            p.Write(before + c.junk + after);
        }
        ASSERT_TRUE(
            p.got.WaitUntil([](auto& g) { return g.media.size() >= 2 || !g.sessionEvents.empty(); }, 5000));
        // Holding the lock keeps the receive thread from adding to the vectors while they are
        // read.
        std::lock_guard<std::mutex> g(p.got.lock);
        std::vector<std::string> payloads;
        for (const auto& m : p.got.media)
            payloads.push_back(m.payload);
        EXPECT_EQ((std::vector<std::string>{"before", "after"}), payloads);
        EXPECT_TRUE(p.got.events.empty());
        // A frame cut by its own length is never damage, so no resynchronisation may happen even
        // when its payload looks like a frame.
        EXPECT_EQ(0u, p.rc->resyncCount.load());
        EXPECT_EQ(c.strayDrops, p.rc->unsetChannelDrops.load());
    }
}

// A long stretch of noise in the middle of the stream (far more bytes than the hundred damaged
// headers that end a stream) is skipped as one damage, and the packets behind it arrive.
TEST(TcpReceiver, LongNoiseInOneReadIsSkipped) {
    struct Case {
        uint32_t framing;
        std::string noise;
    } cases[] = {
        // Out of step at a stray byte, then every byte looks like a packet start (where a frame
        // is due, "$" starts one, and its length is believed).
        {3, "#" + std::string(3000, '$')},
        {4, std::string(3000, '\0')},    // every byte offers a length that is too short
        {4, std::string(3000, '\x80')},  // version bits right, lengths far too long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framing);
        PairReceiver p(c.framing);
        p.Start();
        p.Write(FakeCamera::Interleaved(static_cast<int>(c.framing), 96, 1, 10, "before") + c.noise +
                FakeCamera::Interleaved(static_cast<int>(c.framing), 96, 2, 20, "after"));
        // As above, an ended stream stops the wait early; the check below then reports it.
        ASSERT_TRUE(
            p.got.WaitUntil([](auto& s) { return s.media.size() == 2 || !s.sessionEvents.empty(); }, 5000));
        std::lock_guard<std::mutex> g(p.got.lock);
        EXPECT_TRUE(p.got.sessionEvents.empty()) << "the stream ended";
        ASSERT_EQ(2u, p.got.media.size());
        EXPECT_EQ("after", p.got.media[1].payload);
    }
}

TEST(TcpReceiver, BytesReadBeforeStartAreParsedFirst) {
    PairReceiver p(3);
    // `initial` takes the first 10 bytes of the frame as if read before the start; the rest comes
    // through the socket, so the two must be joined in order.
    p.rc->initial = FakeCamera::Interleaved(3, 96, 1, 1, "early").substr(0, 10);
    p.Start();
    p.Write(FakeCamera::Interleaved(3, 96, 1, 1, "early").substr(10));
    ASSERT_TRUE(p.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ("early", p.got.media[0].payload);
}

TEST(TcpReceiver, ThreeSilentWaitsEndWithAnError) {
    // With a 30 ms timeout, three silent waits take at least 90 ms; the check at 85 ms leaves some
    // slack.
    PairReceiver p(3, 30);
    const auto t0 = std::chrono::steady_clock::now();
    p.Start();
    ASSERT_TRUE(p.got.WaitUntil([](auto& c) { return !c.sessionEvents.empty(); }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(85));
    EXPECT_EQ(QV_END_ERROR, p.got.sessionEvents[0]);
    // The loss is reported once through the media callback with QV_MEDIA_LOST, besides the end
    // event.
    EXPECT_EQ(1, p.got.lostNotices);
}

TEST(TcpReceiver, NegativeTimeOutWaitsInIdleSteps) {
    // Timings are global, so the old ones are saved and set back after the receiver in the inner
    // scope is gone.
    QvNetTimings t = QV_NET_GetTimings();
    QvNetTimings fast = t;
    fast.idleReceiveMs = 10;
    QV_NET_SetTimings(fast);
    {
        // A negative timeout does not end the stream for silence; the receiver waits in steps of
        // idleReceiveMs, here 10 ms.
        PairReceiver p(3, -1);
        p.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten idle steps
        {
            std::lock_guard<std::mutex> g(p.got.lock);
            // No end event after about ten steps shows that silence did not end the stream.
            EXPECT_TRUE(p.got.sessionEvents.empty());
        }
        p.Write(FakeCamera::Interleaved(3, 96, 1, 1, "late"));
        EXPECT_TRUE(p.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    }
    QV_NET_SetTimings(t);
}

TEST(TcpReceiver, PeerCloseEndsWithErrorAndStopEndsAsStopped) {
    {
        PairReceiver p(3);
        p.Start();
        // Shutting the write side gives the reading end end-of-file, which must end the stream
        // with QV_END_ERROR.
        shutdown(p.fds[1], SHUT_WR);
        ASSERT_TRUE(p.got.WaitUntil([](auto& c) { return !c.sessionEvents.empty(); }, 2000));
        EXPECT_EQ(QV_END_ERROR, p.got.sessionEvents[0]);
    }
    StreamCollector got;
    {
        // A 60 s timeout shows that Destroy does not wait for the current read to time out.
        PairReceiver p(3, 60000);
        p.Start();
        const auto t0 = std::chrono::steady_clock::now();
        HI_CLIENT_TRANS_Recv_Destroy(p.rc);  // wakes the thread at once, long wait or not
        // Nulled so the destructor does not destroy the receiver again.
        p.rc = nullptr;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        std::lock_guard<std::mutex> g(p.got.lock);
        ASSERT_EQ(1u, p.got.sessionEvents.size());
        EXPECT_EQ(QV_END_STOPPED, p.got.sessionEvents[0]);
        // A stop is no loss, so no QV_MEDIA_LOST notice comes with QV_END_STOPPED.
        EXPECT_EQ(0, p.got.lostNotices);
    }
}

TEST(TcpReceiver, ManyPacketsThroughCompaction) {
    PairReceiver p(4);
    p.Start();
    // 60 packets of 50000 bytes, 3,000,000 bytes in all, pass through the one receiver, and each
    // must come out whole.
    std::string payload(50000, 'z');
    // Writes on its own thread because a blocking write stalls when the socket buffer is full,
    // until the receiver drains it.
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i)
            p.Write(FakeCamera::Interleaved(4, 96, static_cast<uint16_t>(i), i, payload));
    });
    EXPECT_TRUE(p.got.WaitUntil([](auto& c) { return c.media.size() == 60; }, 10000));
    writer.join();
    for (const auto& m : p.got.media)
        EXPECT_EQ(50000u, m.payload.size());
}

TEST(TcpReceiver, OversizedPacketIsSkippedNotFatal) {
    PairReceiver p(4);
    p.Start();
    // A declared length the buffer can never hold, then a sound packet.
    std::string hostile = kvtest::FromHex("00000000 000f0000 80 60 0000 00000000 00000000");
    p.Write(hostile + FakeCamera::Interleaved(4, 96, 2, 2, "ok"));
    // The oversized packet must be skipped and the packet behind it delivered.
    ASSERT_TRUE(p.got.WaitUntil([](auto& c) { return c.media.size() == 1; }, 2000));
    EXPECT_EQ("ok", p.got.media[0].payload);
}

TEST(UdpReceiver, DeliversDatagramsAndCountsThem) {
    QvReceiver* rc = nullptr;
    StreamCollector got;
    // Port 0 asks for any free port; the chosen one is read back from rc->port. No event callback
    // is given.
    ASSERT_EQ(0, HI_CLIENT_TRANS_UDPRecv_Create(&rc, 0, &StreamCollector::OnMedia, nullptr));
    rc->mediaUser = &got;
    rc->receiveTimeoutMs = -1;
    ASSERT_NE(0, rc->port);
    ASSERT_EQ(0, HI_CLIENT_TRANS_Recv_Start(rc));
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(rc->port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Framing 1 builds a plain RTP packet; type 8 classes as audio.
    std::string pkt = FakeCamera::Interleaved(1, 8, 1, 99, "alaw");
    sendto(s, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Two bytes cannot hold an RTP header, so this datagram is counted but not delivered.
    std::string tiny = "\x80\x08";
    sendto(s, tiny.data(), tiny.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(s, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    EXPECT_TRUE(got.WaitUntil([](auto& c) { return c.media.size() == 2; }, 2000));
    EXPECT_EQ("alaw", got.media[0].payload);
    EXPECT_EQ(2u, got.media[0].mask);
    // packetCount counts all three datagrams, the short one included.
    EXPECT_EQ(3u, rc->packetCount.load());
    close(s);
    EXPECT_EQ(0, HI_CLIENT_TRANS_Recv_Destroy(rc));
}

// A stream stopped from its own media callback (a handler that closes the stream on the first
// packet): the receive thread cannot be joined from itself, so it frees the record, and closes
// the socket it bound, once it has left it, instead of leaving both behind.
template <class Pred>
bool PollUntil(Pred pred) {
    // Checks every millisecond for up to ten seconds and returns false if the time runs out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct SelfStop {
    QvReceiver* rc = nullptr;
    // Starts at 1, so the -19 checked later can only come from Destroy.
    std::atomic<int> answer{1};
    std::atomic<bool> stopping{false};
    std::atomic<bool> called{false};  // set once the stop's answer is in `answer`
    static int OnMedia(QvStreamSession*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, const QvMediaDesc*,
                       void* user) {
        auto* self = static_cast<SelfStop*>(user);
        // The exchange lets only the first callback to run call Destroy.
        if (!self->stopping.exchange(true)) {
            self->answer = HI_CLIENT_TRANS_Recv_Destroy(self->rc);
            // `called` is set after `answer`, so a reader that sees `called` also sees the answer.
            self->called = true;
        }
        return 0;
    }
};

TEST(UdpReceiver, StoppedFromItsOwnCallbackFreesTheRecordAndItsSocket) {
    SelfStop stop;
    ASSERT_EQ(0, HI_CLIENT_TRANS_UDPRecv_Create(&stop.rc, 0, &SelfStop::OnMedia, nullptr));
    stop.rc->mediaUser = &stop;
    stop.rc->receiveTimeoutMs = -1;
    // The socket number and port are copied now, because the record is freed by the receive thread
    // and must not be read after that.
    const int bound = stop.rc->socket;
    const uint16_t port = stop.rc->port;
    ASSERT_GE(bound, 0);
    ASSERT_EQ(0, HI_CLIENT_TRANS_Recv_Start(stop.rc));
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string pkt = FakeCamera::Interleaved(1, 8, 1, 99, "alaw");
    sendto(s, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
    ASSERT_TRUE(PollUntil([&] { return stop.called.load(); }));
    EXPECT_EQ(-19, stop.answer.load());  // the caller is told the record was not freed by this call
    // The socket goes with the record once the thread has left it.
    EXPECT_TRUE(PollUntil([&] { return fcntl(bound, F_GETFD) == -1 && errno == EBADF; }))
        << "the receiver's socket was left open";
}

TEST(Depacketizer, RebuildsAccessUnits) {
    RtpVideoDepacketizer d;
    std::vector<std::string> units;
    // The sink copies each unit out, so the test keeps it after Push returns.
    auto sink = [&](const uint8_t* p, size_t n, uint32_t) {
        units.emplace_back(reinterpret_cast<const char*>(p), n);
    };
    const std::string sps("\x67\x42\x00\x1e", 4), pps = std::string("\x68\xce\x38\x80", 4);
    // STAP-A with SPS and PPS, then an IDR slice in three FU-A fragments.
    std::string stap = std::string("\x18\x00\x04", 3) + sps + std::string("\x00\x04", 2) + pps;
    // Push takes payload, size, timestamp, marker and sequence number; the sequence number is what
    // shows a gap, as 5 then 7 below.
    d.Push(reinterpret_cast<const uint8_t*>(stap.data()), stap.size(), 100, false, 1, sink);
    const std::string fu1 =
                          "\x7c\x85"
                          "AAA",
                      fu2 =
                          "\x7c\x05"
                          "BBB",
                      fu3 =
                          "\x7c\x45"
                          "CCC";
    // The FU header 0x85 is the start bit with type 5, 0x05 a middle part and 0x45 the end. The
    // rebuilt header 0x65 takes 0x60 from the indicator 0x7c and adds the type 5.
    d.Push(reinterpret_cast<const uint8_t*>(fu1.data()), fu1.size(), 100, false, 2, sink);
    d.Push(reinterpret_cast<const uint8_t*>(fu2.data()), fu2.size(), 100, false, 3, sink);
    d.Push(reinterpret_cast<const uint8_t*>(fu3.data()), fu3.size(), 100, true, 4, sink);
    // The STAP and all three fragments share timestamp 100, and the marker on the last fragment
    // closes the one unit.
    ASSERT_EQ(1u, units.size());
    const std::string sc("\0\0\0\1", 4);
    EXPECT_EQ(sc + sps + sc + pps + sc +
                  "\x65"
                  "AAABBBCCC",
              units[0]);
    // A lost middle fragment drops the frame instead of handing on a broken one.
    d.Push(reinterpret_cast<const uint8_t*>(fu1.data()), fu1.size(), 200, false, 5, sink);
    // Sequence 6 is missing, so the fragments do not join and the unit is dropped.
    d.Push(reinterpret_cast<const uint8_t*>(fu3.data()), fu3.size(), 200, true, 7, sink);
    EXPECT_EQ(1u, units.size());
    EXPECT_EQ(1u, d.droppedUnits());
    // A STAP-A whose inner size runs past the packet is damaged, not read beyond.
    std::string bad = std::string("\x18\x00\x40", 3) + sps;
    // The inner size 0x0040 (64) is far above the 4 bytes that follow it.
    d.Push(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), 300, true, 8, sink);
    EXPECT_EQ(1u, units.size());
    const std::string single =
        "\x41"
        "PP";
    // A single NAL unit with the marker set is handed on at once, behind a start code.
    d.Push(reinterpret_cast<const uint8_t*>(single.data()), single.size(), 400, true, 9, sink);
    ASSERT_EQ(2u, units.size());
    EXPECT_EQ(sc + "\x41"
                   "PP",
              units[1]);
}

// H.265: an aggregation packet with the parameter sets, then an IDR in fragments; the sets of
// the description go in front of the first frame, behind its access unit delimiter.
TEST(Depacketizer, RebuildsH265AccessUnitsAndCarriesTheDescriptionsSets) {
    RtpVideoDepacketizer d;
    // The codec and the description's sets are given before the first Push, so the sets can be put
    // into the first unit.
    d.SetCodec(RtpVideoDepacketizer::Codec::H265);
    d.SetParameterSets({std::string("\x40\x01\x0c", 3), std::string("\x42\x01\x01", 3)});
    std::vector<std::string> units;
    auto sink = [&](const uint8_t* p, size_t n, uint32_t) {
        units.emplace_back(reinterpret_cast<const char*>(p), n);
    };
    auto push = [&](const std::string& payload, uint32_t ts, bool marker, uint16_t seq) {
        d.Push(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), ts, marker, seq, sink);
    };
    const std::string sc("\0\0\0\1", 4);
    const std::string aud("\x46\x01\x50", 3), pps("\x44\x01\xc1", 3);
    // AP (type 48): the delimiter and a PPS.
    push(std::string("\x60\x01", 2) + std::string("\x00\x03", 2) + aud + std::string("\x00\x03", 2) + pps, 10,
         false, 1);
    // FU (type 49) of an IDR_W_RADL (type 19): start, middle, end.
    push(std::string("\x62\x01\x93", 3) + "AA", 10, false, 2);
    // In H.265 the type sits in bits 1-6 of the first header byte: 0x62 gives 49. The FU header
    // 0x93 is the start bit with type 19 (0x13), 0x13 a middle part and 0x53 the end.
    push(std::string("\x62\x01\x13", 3) + "BB", 10, false, 3);
    push(std::string("\x62\x01\x53", 3) + "CC", 10, true, 4);
    // A trailing slice as a single NAL unit.
    push(std::string("\x02\x01", 2) + "PP", 20, true, 5);
    ASSERT_EQ(2u, units.size());
    // The rebuilt header is 19 shifted left by one, 0x26, followed by the second byte 0x01. The
    // description's sets come after the delimiter and before the PPS from the aggregation packet.
    EXPECT_EQ(sc + aud + sc + std::string("\x40\x01\x0c", 3) + sc + std::string("\x42\x01\x01", 3) + sc +
                  pps + sc + std::string("\x26\x01", 2) + "AABBCC",
              units[0]);
    EXPECT_EQ(sc + std::string("\x02\x01", 2) + "PP", units[1])
        << "the sets go in front of the first frame only";
    // A PACI packet cannot be read: its frame is dropped.
    push(std::string("\x64\x01", 2) + "xx", 30, true, 6);
    // 0x64 gives type 50, which the depacketizer does not read, so no unit is added and one unit
    // counts as dropped.
    EXPECT_EQ(2u, units.size());
    EXPECT_EQ(1u, d.droppedUnits());
}

}  // namespace
