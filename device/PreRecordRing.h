#pragma once
// The most recent stream packets of one device, so that a recording can begin with the seconds
// before it was started. Whole packets are kept, oldest dropped first, within a byte budget
// shared by all channels of the device.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace kv {

class PreRecordRing {
public:
    static constexpr std::size_t kDefaultBudget = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxPacket = 1024 * 1024;

    explicit PreRecordRing(std::size_t budgetBytes = kDefaultBudget);

    // Keeps a copy of the packet; false (nothing kept) for an empty packet or one above 1 MiB.
    // The budget bounds the memory the ring holds, reusable buffers included.
    bool Put(int channel, std::span<const std::uint8_t> packet);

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
