#include "device/PreRecordRing.h"

#include <algorithm>

#include "wire/MediaPacket.h"

namespace kv {

namespace {
constexpr std::size_t kMaxSpare = 8;

// A spare buffer is reused only for a packet that fills at least half of it: a large buffer
// handed on to a small packet would keep its size there for as long as the packet is kept.
bool FitsWell(std::size_t capacity, std::size_t size) {
    return capacity >= size && capacity / 2 <= size;
}
}  // namespace

PreRecordRing::PreRecordRing(std::size_t budgetBytes) : budget_(std::max(budgetBytes, kMaxPacket)) {}

void PreRecordRing::DropOldest(bool keepBuffer) {
    Entry& old = entries_.front();
    held_ -= old.bytes.capacity();
    if (keepBuffer) {
        spareBytes_ += old.bytes.capacity();
        spare_.push_back(std::move(old.bytes));
    }
    entries_.pop_front();
}

std::int64_t PreRecordRing::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool PreRecordRing::Put(int channel, std::span<const std::uint8_t> packet, std::int64_t atMs) {
    if (packet.empty() || packet.size() > kMaxPacket) return false;
    std::lock_guard lock(mutex_);
    // What no recording may take any more goes first; its buffers are reused.
    while (!entries_.empty() && entries_.front().atMs < atMs - kSpan.count())
        DropOldest(spare_.size() < kMaxSpare);
    // The budget covers the memory of the kept packets (their buffers' capacity) and of the
    // spare buffers, not just the packets' lengths.
    while (!entries_.empty() && held_ + packet.size() > budget_)
        DropOldest(spare_.size() < kMaxSpare);
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (FitsWell(it->capacity(), packet.size()) &&
            (best == spare_.end() || it->capacity() < best->capacity()))
            best = it;
    }
    std::vector<std::uint8_t> buffer;
    if (best != spare_.end()) {
        spareBytes_ -= best->capacity();
        buffer = std::move(*best);
        spare_.erase(best);
        buffer.assign(packet.begin(), packet.end());
    } else {
        buffer.assign(packet.begin(), packet.end());
        buffer.shrink_to_fit();
    }
    const std::size_t size = buffer.capacity();
    // A reused buffer may be somewhat larger than the packet: make room for the difference.
    while (!entries_.empty() && held_ + size > budget_)
        DropOldest(false);
    entries_.push_back(Entry{channel, IsKeyFramePacket(packet), atMs, std::move(buffer)});
    held_ += size;
    // Spare buffers live only in what the budget leaves free.
    while (!spare_.empty() && (spare_.size() > kMaxSpare || held_ + spareBytes_ > budget_)) {
        auto largest = std::max_element(spare_.begin(), spare_.end(), [](const auto& a, const auto& b) {
            return a.capacity() < b.capacity();
        });
        spareBytes_ -= largest->capacity();
        spare_.erase(largest);
    }
    return true;
}

std::size_t PreRecordRing::CopyChannel(int channel, std::span<std::uint8_t> out) const {
    std::lock_guard lock(mutex_);
    // Walk back from the newest packet; the last key frame met whose tail still fits is the
    // oldest usable start.
    std::size_t tail = 0;
    std::size_t start = entries_.size();
    for (std::size_t i = entries_.size(); i-- > 0;) {
        const Entry& e = entries_[i];
        if (e.channel != channel) continue;
        tail += e.bytes.size();
        if (tail > out.size()) break;
        if (e.key) start = i;
    }
    if (start == entries_.size()) return 0;
    std::size_t written = 0;
    for (std::size_t i = start; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.channel != channel) continue;
        std::copy(e.bytes.begin(), e.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(written));
        written += e.bytes.size();
    }
    return written;
}

std::size_t PreRecordRing::TakeSince(int channel, std::int64_t sinceMs, const Taker& take) const {
    std::lock_guard lock(mutex_);
    std::size_t start = entries_.size(), newest = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.channel != channel) continue;
        newest = i;
        if (start == entries_.size() && e.key && e.atMs >= sinceMs) start = i;
    }
    std::size_t handed = 0;
    for (std::size_t i = start; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.channel != channel) continue;
        if (!take(e.bytes, e.atMs, i == newest)) break;
        handed += e.bytes.size();
    }
    return handed;
}

bool PreRecordRing::HoldsKeyFrame(int channel) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [channel](const Entry& e) { return e.channel == channel && e.key; });
}

void PreRecordRing::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    spare_.clear();
    held_ = 0;
    spareBytes_ = 0;
}

std::size_t PreRecordRing::BytesHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t PreRecordRing::PacketsHeld() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t PreRecordRing::BytesAllocated() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const Entry& e : entries_)
        total += e.bytes.capacity();
    for (const std::vector<std::uint8_t>& b : spare_)
        total += b.capacity();
    return total;
}

}  // namespace kv
