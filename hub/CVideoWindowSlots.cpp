#include "hub/CVideoWindowSlots.h"

#include <cstring>

#include "device/CDevice.h"

int CVideoWindowSlots::FindChannelWindow(const CDevice* device, int channel) const {
    std::lock_guard<std::mutex> l(mutex_);
    for (int w = 0; w < kWindowCount; ++w) {
        const auto& s = slots_[static_cast<std::size_t>(w)];
        if (s.device == device && s.channel == channel) return w;
    }
    return -1;
}

_stVideoWindowInfo CVideoWindowSlots::Get(int window) const {
    if (!InRange(window)) return {};
    std::lock_guard<std::mutex> l(mutex_);
    return slots_[static_cast<std::size_t>(window)];
}

void CVideoWindowSlots::Assign(int window, CDevice* device, int channel) {
    if (!InRange(window)) return;
    // The first 64 bytes of each name, as the grid's title strips show them.
    auto copy = [](std::array<char, 64>& to, const char* from) {
        if (from) std::memcpy(to.data(), from, strnlen(from, to.size()));
    };
    std::array<char, 64> deviceName{}, channelName{};
    if (device) {
        copy(deviceName, device->Stored().GetName());
        copy(channelName, device->Stored().GetChannelName(channel));
    }
    std::lock_guard<std::mutex> l(mutex_);
    auto& s = slots_[static_cast<std::size_t>(window)];
    s.device = device;
    s.deviceId = device ? device->GetDeviceId() : -1;
    s.channel = channel;
    s.deviceName = deviceName;
    s.channelName = channelName;
}

namespace {

void CopyName(std::array<char, 64>& to, const char* from) {
    to = {};
    if (from) std::memcpy(to.data(), from, strnlen(from, to.size()));
}

}  // namespace

void CVideoWindowSlots::Swap(int a, int b) {
    if (!InRange(a) || !InRange(b) || a == b) return;
    std::lock_guard<std::mutex> l(mutex_);
    auto& sa = slots_[static_cast<std::size_t>(a)];
    auto& sb = slots_[static_cast<std::size_t>(b)];
    std::swap(sa.device, sb.device);
    std::swap(sa.deviceId, sb.deviceId);
    std::swap(sa.channel, sb.channel);
    for (auto* s : {&sa, &sb}) {
        if (!s->device) continue;
        CopyName(s->deviceName, s->device->Stored().GetName());
        CopyName(s->channelName, s->device->Stored().GetChannelName(s->channel));
    }
}

void CVideoWindowSlots::Clear(int window) {
    if (!InRange(window)) return;
    std::lock_guard<std::mutex> l(mutex_);
    auto& s = slots_[static_cast<std::size_t>(window)];
    s.device = nullptr;
    s.deviceId = -1;
    s.channel = -1;
}

void CVideoWindowSlots::SetVideoWindow(int window, kv::SurfaceId surface) {
    if (!InRange(window)) return;
    std::lock_guard<std::mutex> l(mutex_);
    slots_[static_cast<std::size_t>(window)].videoWindow = surface;
}

bool CVideoWindowSlots::ShowTitle() const {
    std::lock_guard<std::mutex> l(mutex_);
    return showTitle_;
}

void CVideoWindowSlots::SetShowTitle(bool on) {
    std::lock_guard<std::mutex> l(mutex_);
    showTitle_ = on;
}

void CVideoWindowSlots::TakeStream(int deviceId, int channel, const std::string& holder, kv::SurfaceId surface) {
    std::lock_guard<std::mutex> l(mutex_);
    holders_[{deviceId, channel}] = StreamHolder{deviceId, channel, holder, surface};
}

bool CVideoWindowSlots::GiveBackStream(int deviceId, int channel, const std::string& holder) {
    std::lock_guard<std::mutex> l(mutex_);
    const auto it = holders_.find({deviceId, channel});
    if (it == holders_.end() || it->second.name != holder) return false;
    holders_.erase(it);
    return true;
}

std::optional<StreamHolder> CVideoWindowSlots::Holder(int deviceId, int channel) const {
    std::lock_guard<std::mutex> l(mutex_);
    const auto it = holders_.find({deviceId, channel});
    if (it == holders_.end()) return std::nullopt;
    return it->second;
}

std::vector<StreamHolder> CVideoWindowSlots::Holders() const {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<StreamHolder> all;
    all.reserve(holders_.size());
    for (const auto& [key, holder] : holders_)
        all.push_back(holder);
    return all;
}
