#pragma once
// The most recent stream packets of one device, so that a recording can begin with the seconds
// before it was started. Whole packets are kept with the moment each arrived, for at most
// kSpan, oldest dropped first, within a byte budget shared by all channels of the device (the
// budget only bounds memory; the span is what a recording takes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace kv {

class PreRecordRing {
public:
    static constexpr std::size_t kDefaultBudget = 2 * 1024 * 1024;
    // A device's ring: five seconds of a 25 Mbit/s device (all its channels together).
    static constexpr std::size_t kDeviceBudget = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxPacket = 1024 * 1024;
    // The seconds before its start that a recording takes, at most; older packets are dropped.
    static constexpr std::chrono::milliseconds kSpan{5000};

    explicit PreRecordRing(std::size_t budgetBytes = kDefaultBudget);

    // Keeps a copy of the packet, arrived at `atMs` (ms since 1970 by the caller's clock; by
    // default the system's); false (nothing kept) for an empty packet or one above 1 MiB. The
    // budget bounds the memory the ring holds, reusable buffers included; packets more than
    // kSpan older than this one go.
    bool Put(int channel, std::span<const std::uint8_t> packet, std::int64_t atMs = NowMs());

    // Hands the channel's packets that arrived at `sinceMs` or later to `take`, in arrival
    // order, from the oldest such key frame on (nothing without one), with the moment each
    // arrived and whether it is the channel's newest; `take` returns false to stop. Runs under
    // the ring's lock. Returns the bytes handed over.
    using Taker = std::function<bool(std::span<const std::uint8_t> packet, std::int64_t atMs, bool newest)>;
    std::size_t TakeSince(int channel, std::int64_t sinceMs, const Taker& take) const;
    bool HoldsKeyFrame(int channel) const;
    static std::int64_t NowMs();

    // Copies the channel's packets into out, in arrival order, starting at a key frame: the
    // oldest kept key frame from which everything up to the newest packet fits into out.
    // Returns the bytes copied; 0 when no key frame of the channel is kept (or none fits).
    std::size_t CopyChannel(int channel, std::span<std::uint8_t> out) const;

    void Clear();
    // Memory of the kept packets' buffers (at least the sum of their lengths).
    std::size_t BytesHeld() const;
    std::size_t PacketsHeld() const;
    // Memory the ring holds: the buffers of kept packets and those set aside for reuse.
    std::size_t BytesAllocated() const;
    std::size_t Budget() const { return budget_; }

private:
    struct Entry {
        int channel;
        bool key;
        std::int64_t atMs;
        std::vector<std::uint8_t> bytes;
    };

    mutable std::mutex mutex_;
    const std::size_t budget_;
    std::deque<Entry> entries_;
    // The oldest packet goes; its buffer is set aside for reuse or freed.
    void DropOldest(bool keepBuffer);

    std::vector<std::vector<std::uint8_t>> spare_;  // buffers of dropped packets, reused
    std::size_t spareBytes_ = 0;
    std::size_t held_ = 0;
};

}  // namespace kv
