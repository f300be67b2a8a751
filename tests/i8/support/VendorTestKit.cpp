/*
 * Queries over what a FakeHub took in, filtered by device, channel and message code, plus the
 * CallLog members that read a mock's recorded lines under its mutex. VideoPayloads rebuilds one
 * channel's raw video stream, and ExpectVideoDecodes writes that stream to a file and has it
 * decoded.
 */
#include "VendorTestKit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "wire/MediaPacket.h"

namespace kvtest {

// A negative channel counts every channel of the device; only packets whose bytes classify as
// video are counted.
std::size_t VideoPacketCount(const FakeHub& hub, std::uint32_t deviceId, int channel) {
    std::size_t n = 0;
    for (const auto& p : hub.Packets())
        if (p.deviceId == deviceId && (channel < 0 || p.channel == channel) &&
            kv::PacketKind(p.bytes) == kv::MediaKind::Video)
            ++n;
    return n;
}

std::vector<FakeHub::Message> MessagesOf(const FakeHub& hub, std::uint32_t deviceId, std::uint16_t code) {
    std::vector<FakeHub::Message> out;
    for (const auto& m : hub.Messages())
        if (m.deviceId == deviceId && (code == 0 || m.code == code)) out.push_back(m);
    return out;
}

std::string VideoPayloads(const std::vector<FakeHub::Packet>& packets, std::uint32_t deviceId, int channel) {
    std::string out;
    bool started = false;
    for (const auto& p : packets) {
        if (p.deviceId != deviceId || p.channel != channel) continue;
        if (kv::PacketKind(p.bytes) != kv::MediaKind::Video) continue;
        // Packets before the first key frame are dropped so the joined stream starts where a
        // decoder can begin; after that every video packet is kept, key frame or not.
        if (!started && !kv::IsKeyFramePacket(p.bytes)) continue;
        started = true;
        // Each video packet is taken to be at least kVideoPrefix bytes; the prefix is stripped and
        // only the payload is appended.
        out.append(reinterpret_cast<const char*>(p.bytes.data()) + kv::MediaPacketLayout::kVideoPrefix,
                   p.bytes.size() - kv::MediaPacketLayout::kVideoPrefix);
    }
    return out;
}

void ExpectVideoDecodes(const FakeHub& hub, std::uint32_t deviceId, int channel,
                        const std::filesystem::path& file) {
    const std::string h264 = VideoPayloads(hub.Packets(), deviceId, channel);
    ASSERT_FALSE(h264.empty());
    std::ofstream(file, std::ios::binary) << h264;
    std::string err;
    EXPECT_TRUE(DecodesCleanly(file, &err)) << err;
}

std::vector<std::string> CallLog::Take() {
    std::lock_guard l(m_);
    // A moved-from vector is in a valid but unspecified state, so clear() makes sure the log
    // starts empty again.
    auto out = std::move(calls_);
    calls_.clear();
    return out;
}

std::vector<std::string> CallLog::Calls() const {
    std::lock_guard l(m_);
    return calls_;
}

}  // namespace kvtest
