// The pre-record ring: whole packets within a byte budget, asked for per channel from a key frame.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "FakeDevice.h"
#include "device/PreRecordRing.h"
#include "wire/MediaPacket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t KiB = 1024;

// A video packet of `total` bytes on a channel; `serial` marks the payload so that order shows.
Bytes Packet(std::uint8_t channel, bool key, std::size_t total, std::uint8_t serial) {
    const std::size_t payloadSize = total - kv::MediaPacketLayout::kVideoPrefix;
    Bytes payload(payloadSize, serial);
    Bytes out(total);
    const std::size_t n = kv::BuildVideoPacket(
        _stFrameHeader::Video(channel, key ? 7 : 1, static_cast<std::uint32_t>(payloadSize), 0, 0), 0,
        payload, out);
    EXPECT_EQ(n, total);
    return out;
}

Bytes Concat(const std::vector<const Bytes*>& parts) {
    Bytes out;
    for (const Bytes* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

Bytes Copy(const kv::PreRecordRing& ring, int channel,
           std::size_t capacity = kv::PreRecordRing::kDefaultBudget) {
    Bytes out(capacity);
    out.resize(ring.CopyChannel(channel, out));
    return out;
}

TEST(PreRecordRing, EmptyRingGivesNothing) {
    kv::PreRecordRing ring;
    EXPECT_TRUE(Copy(ring, 0).empty());
    EXPECT_EQ(ring.BytesHeld(), 0u);
}

TEST(PreRecordRing, PartlyFilledRingStartsAtTheFirstKeyFrame) {
    kv::PreRecordRing ring;
    const Bytes before = Packet(0, false, 100, 1);
    const Bytes key = Packet(0, true, 300, 2);
    const Bytes p1 = Packet(0, false, 120, 3);
    const Bytes p2 = Packet(0, false, 130, 4);
    for (const Bytes* p : {&before, &key, &p1, &p2})
        ASSERT_TRUE(ring.Put(0, *p));
    EXPECT_EQ(Copy(ring, 0), Concat({&key, &p1, &p2}));
    EXPECT_EQ(ring.PacketsHeld(), 4u);
}

TEST(PreRecordRing, NoKeyFrameGivesNothing) {
    kv::PreRecordRing ring;
    for (std::uint8_t i = 0; i < 5; ++i)
        ring.Put(0, Packet(0, false, 200, i));
    EXPECT_TRUE(Copy(ring, 0).empty());
}

TEST(PreRecordRing, KeyFrameNeedsByte12Zero) {
    kv::PreRecordRing ring;
    Bytes notKey = Packet(0, true, 100, 1);
    notKey[12] = 1;  // a later piece of a key frame
    const Bytes key = Packet(0, true, 100, 2);
    ring.Put(0, notKey);
    ring.Put(0, key);
    EXPECT_EQ(Copy(ring, 0), key);
}

TEST(PreRecordRing, WrappedRingKeepsTheNewestWithinTheBudget) {
    kv::PreRecordRing ring;
    std::vector<Bytes> sent;
    // 20 packets of 300 KiB, a key frame every fourth: far more than the 2 MiB budget.
    for (std::uint8_t i = 0; i < 20; ++i) {
        sent.push_back(Packet(0, i % 4 == 0, 300 * KiB, i));
        ASSERT_TRUE(ring.Put(0, sent.back()));
        EXPECT_LE(ring.BytesHeld(), kv::PreRecordRing::kDefaultBudget);
    }
    // Kept: the last 6 packets (14-19, 1800 KiB); the oldest key frame among them is 16.
    EXPECT_EQ(ring.PacketsHeld(), 6u);
    EXPECT_EQ(Copy(ring, 0), Concat({&sent[16], &sent[17], &sent[18], &sent[19]}));
}

TEST(PreRecordRing, MemoryStaysWithinTheBudgetWhateverThePacketSizes) {
    // Large key frames between many small packets of several channels: a buffer freed by a key
    // frame must not be handed on to a small packet and keep its size there, or the ring holds
    // far more memory than its budget while counting only the bytes of its packets.
    kv::PreRecordRing ring;
    std::mt19937 rng(1);
    std::uint8_t serial = 0;
    for (int group = 0; group < 150; ++group) {
        ASSERT_TRUE(ring.Put(0, Packet(0, true, 100 * KiB + rng() % (150 * KiB), ++serial)));
        ASSERT_LE(ring.BytesAllocated(), ring.Budget()) << "after key frame " << group;
        for (int i = 0; i < 40; ++i) {
            const auto channel = static_cast<std::uint8_t>(i % 3);
            ASSERT_TRUE(ring.Put(channel, Packet(channel, false, 300 + rng() % 6000, ++serial)));
            ASSERT_LE(ring.BytesAllocated(), ring.Budget()) << "group " << group << " packet " << i;
        }
    }
    EXPECT_LE(ring.BytesHeld(), ring.Budget());
    // The newest group is still there, from its key frame.
    EXPECT_GE(Copy(ring, 0).size(), 100 * KiB);
}

TEST(PreRecordRing, OversizePacketsAreNotKept) {
    kv::PreRecordRing ring;
    const Bytes max = Packet(0, true, kv::PreRecordRing::kMaxPacket, 1);
    const Bytes over = Packet(0, true, kv::PreRecordRing::kMaxPacket, 2);
    Bytes tooBig = over;
    tooBig.push_back(0);
    EXPECT_TRUE(ring.Put(0, max));
    EXPECT_FALSE(ring.Put(0, tooBig));
    EXPECT_FALSE(ring.Put(0, {}));
    EXPECT_EQ(ring.PacketsHeld(), 1u);
    EXPECT_EQ(Copy(ring, 0), max);
    // Two packets of 1 MiB fill the budget exactly; a third pushes out the first.
    EXPECT_TRUE(ring.Put(0, over));
    EXPECT_EQ(ring.PacketsHeld(), 2u);
    EXPECT_TRUE(ring.Put(0, Packet(0, false, 100, 3)));
    EXPECT_EQ(ring.PacketsHeld(), 2u);
    EXPECT_EQ(Copy(ring, 0).size(), kv::PreRecordRing::kMaxPacket + 100);
}

TEST(PreRecordRing, ChannelsAreKeptApart) {
    kv::PreRecordRing ring;
    const Bytes a0 = Packet(0, false, 100, 1);
    const Bytes b0 = Packet(1, true, 100, 2);  // channel 1's key frame does not start channel 0
    const Bytes a1 = Packet(0, true, 100, 3);
    const Bytes b1 = Packet(1, false, 100, 4);
    const Bytes a2 = Packet(0, false, 100, 5);
    const Bytes c0 = Packet(2, false, 100, 6);
    ring.Put(0, a0);
    ring.Put(1, b0);
    ring.Put(0, a1);
    ring.Put(1, b1);
    ring.Put(0, a2);
    ring.Put(2, c0);
    EXPECT_EQ(Copy(ring, 0), Concat({&a1, &a2}));
    EXPECT_EQ(Copy(ring, 1), Concat({&b0, &b1}));
    EXPECT_TRUE(Copy(ring, 2).empty());
    EXPECT_TRUE(Copy(ring, 3).empty());
}

TEST(PreRecordRing, ChannelComesFromTheCallerNotTheHeader) {
    kv::PreRecordRing ring;
    const Bytes headerSaysZero = Packet(0, true, 100, 1);
    ring.Put(3, headerSaysZero);
    EXPECT_EQ(Copy(ring, 3), headerSaysZero);
    EXPECT_TRUE(Copy(ring, 0).empty());
}

TEST(PreRecordRing, SmallBufferGetsTheLatestKeyFrameWhoseTailFits) {
    kv::PreRecordRing ring;
    const Bytes k1 = Packet(0, true, 400, 1);
    const Bytes p1 = Packet(0, false, 400, 2);
    const Bytes k2 = Packet(0, true, 400, 3);
    const Bytes p2 = Packet(0, false, 400, 4);
    for (const Bytes* p : {&k1, &p1, &k2, &p2})
        ring.Put(0, *p);
    EXPECT_EQ(Copy(ring, 0, 1600), Concat({&k1, &p1, &k2, &p2}));
    EXPECT_EQ(Copy(ring, 0, 1599), Concat({&k2, &p2}));
    EXPECT_EQ(Copy(ring, 0, 800), Concat({&k2, &p2}));
    EXPECT_TRUE(Copy(ring, 0, 799).empty()) << "a packet is never split";
}

TEST(PreRecordRing, ClearEmptiesTheRing) {
    kv::PreRecordRing ring;
    ring.Put(0, Packet(0, true, 100, 1));
    ring.Clear();
    EXPECT_EQ(ring.PacketsHeld(), 0u);
    EXPECT_TRUE(Copy(ring, 0).empty());
}

// A span of time, not of bytes: a minute of a slow stream (2 packets a second, a key frame every
// 4 s) leaves only the last kSpan in the ring, and a recording takes from the oldest key frame
// at most kSpan before its start, each packet with the moment it came; the newest packet is
// marked (the writer holds it already). Another channel's packets and older key frames are
// not handed over.
TEST(PreRecordRing, ARecordingTakesAtMostTheSpanBeforeItsStartFromAKeyFrame) {
    kv::PreRecordRing ring(kv::PreRecordRing::kDeviceBudget);
    const std::int64_t t0 = 1769850303000;
    const std::int64_t span = kv::PreRecordRing::kSpan.count();
    std::int64_t t = t0;
    for (int i = 0; i < 120; ++i, t += 500) {
        ASSERT_TRUE(ring.Put(0, Packet(0, i % 8 == 0, 1000, static_cast<std::uint8_t>(i)), t));
        ring.Put(1, Packet(1, true, 100, static_cast<std::uint8_t>(i)), t);
    }
    const std::int64_t now = t - 500;  // the newest packet's moment
    EXPECT_LE(ring.PacketsHeld(), 2u * (span / 500 + 1)) << "only the span is kept";
    struct Taken {
        std::int64_t at;
        bool key, newest;
    };
    const auto take = [&](std::int64_t since) {
        std::vector<Taken> taken;
        ring.TakeSince(0, since, [&](std::span<const std::uint8_t> p, std::int64_t at, bool newest) {
            taken.push_back({at, kv::IsKeyFramePacket(p), newest});
            return true;
        });
        return taken;
    };
    // Key frames came at t0 + 4 s * k; the newest at or after now - 5 s is the first taken.
    const auto taken = take(now - span);
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(taken.front().key);
    EXPECT_GE(taken.front().at, now - span);
    EXPECT_EQ((taken.front().at - t0) % 4000, 0);
    EXPECT_EQ(taken.back().at, now);
    EXPECT_TRUE(taken.back().newest);
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].at, taken[i - 1].at + 500) << i;
        EXPECT_FALSE(taken[i - 1].newest);
    }
    // A later start than the last key frame: nothing (the recording begins at its next one).
    const std::int64_t lastKey = t0 + (now - t0) / 4000 * 4000;
    EXPECT_TRUE(take(lastKey + 1).empty());
    // The taker may stop.
    int calls = 0;
    ring.TakeSince(0, now - span, [&](std::span<const std::uint8_t>, std::int64_t, bool) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(ring.HoldsKeyFrame(0));
    EXPECT_FALSE(ring.HoldsKeyFrame(2));
}

TEST(PreRecordRing, DeviceFeedsAndReadsItsRingByChannel) {
    kvtest::FakeDevice d(DEVICE_TYPE_XIONGMAI, "xm");
    d.Stored().SetChannelCount(2);
    const Bytes key = Packet(1, true, 200, 1);
    const Bytes next = Packet(1, false, 150, 2);
    d.PutPreRecordPacket(1, key.data(), static_cast<std::uint32_t>(key.size()));
    d.PutPreRecordPacket(1, next.data(), static_cast<std::uint32_t>(next.size()));
    d.PutPreRecordPacket(1, nullptr, 10);
    Bytes out(2 * 1024 * 1024);
    out.resize(d.GetPreRecordData(1, out));
    EXPECT_EQ(out, Concat({&key, &next}));
    Bytes none(1024);
    EXPECT_EQ(d.GetPreRecordData(0, none), 0u);
}

}  // namespace
