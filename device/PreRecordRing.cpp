#include "device/PreRecordRing.h"

#include <algorithm>

#include "device/MediaPacket.h"

namespace kv {

namespace {
constexpr std::size_t kMaxSpare = 8;
}

PreRecordRing::PreRecordRing(std::size_t budgetBytes) : budget_(std::max(budgetBytes, kMaxPacket)) {}

bool PreRecordRing::Put(int channel, std::span<const std::uint8_t> packet) {
    if (packet.empty() || packet.size() > kMaxPacket) return false;
    std::lock_guard lock(mutex_);
    while (!entries_.empty() && held_ + packet.size() > budget_) {
        Entry& old = entries_.front();
        held_ -= old.bytes.size();
        if (spare_.size() < kMaxSpare) spare_.push_back(std::move(old.bytes));
        entries_.pop_front();
    }
    std::vector<std::uint8_t> buffer;
    auto fit = std::find_if(spare_.begin(), spare_.end(), [&](const std::vector<std::uint8_t>& b) {
        return b.capacity() >= packet.size();
    });
    if (fit != spare_.end()) {
        buffer = std::move(*fit);
        spare_.erase(fit);
    }
    buffer.assign(packet.begin(), packet.end());
    entries_.push_back(Entry{channel, IsKeyFramePacket(packet), std::move(buffer)});
    held_ += packet.size();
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

void PreRecordRing::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    spare_.clear();
    held_ = 0;
}

std::size_t PreRecordRing::BytesHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t PreRecordRing::PacketsHeld() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace kv
