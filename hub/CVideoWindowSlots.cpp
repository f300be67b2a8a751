/*
 * Keeps the 128 grid window slots and the stream holders of each device channel under one mutex,
 * and after every change that can move a picture recomputes the surface registry's mirrors from
 * both. A held channel's stream draws in its first holder's surface; the later holders and the
 * channel's grid window cells become its mirrors. MirrorLocked rebuilds the whole mirror map and
 * then sends the registry only the sources that changed, so `mirrored_` always matches what the
 * registry was last told. Device names are read from the device outside the lock in Assign, but
 * under it in Swap.
 */
#include "hub/CVideoWindowSlots.h"

#include <algorithm>
#include <cstring>

#include "device/CDevice.h"

CVideoWindowSlots::CVideoWindowSlots(kv::SurfaceRegistry& surfaces) : surfaces_(surfaces) {}

CVideoWindowSlots::~CVideoWindowSlots() {
    // Clears every mirror this object set, so the registry keeps no surface pointing at windows
    // these slots managed.
    for (const auto& [source, shown] : mirrored_)
        surfaces_.SetMirrors(source, {});
}

// Linear scan from window 0 compares the device pointer, not the id, so the lowest matching window
// wins.
int CVideoWindowSlots::FindChannelWindow(const CDevice* device, int channel) const {
    std::lock_guard<std::mutex> l(mutex_);
    for (int w = 0; w < kWindowCount; ++w) {
        const auto& s = slots_[static_cast<std::size_t>(w)];
        if (s.device == device && s.channel == channel) return w;
    }
    return -1;
}

_stVideoWindowInfo CVideoWindowSlots::Get(int window) const {
    // InRange reads no shared state, so the check runs before the lock is taken.
    if (!InRange(window)) return {};
    std::lock_guard<std::mutex> l(mutex_);
    return slots_[static_cast<std::size_t>(window)];
}

void CVideoWindowSlots::Assign(int window, CDevice* device, int channel) {
    if (!InRange(window)) return;
    // The first 64 bytes of each name, as the grid's title strips show them.
    auto copy = [](std::array<char, 64>& to, const char* from) {
        // Copies at most 64 bytes and adds no terminator; the arrays start zeroed at the
        // declaration below, so a shorter name ends in zeros.
        if (from) std::memcpy(to.data(), from, strnlen(from, to.size()));
    };
    // The names are read before the lock is taken, so no device call happens under the slots'
    // mutex; a null device leaves both names empty.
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
    // A window newly given a held channel starts mirroring the holder's surface here; the window
    // it left stops mirroring it.
    MirrorLocked();
}

namespace {

void CopyName(std::array<char, 64>& to, const char* from) {
    // Zeroed first because the array still holds the previous channel's name, whose tail would
    // otherwise stay after a shorter new name.
    to = {};
    if (from) std::memcpy(to.data(), from, strnlen(from, to.size()));
}

}  // namespace

void CVideoWindowSlots::Swap(int a, int b) {
    if (!InRange(a) || !InRange(b) || a == b) return;
    std::lock_guard<std::mutex> l(mutex_);
    auto& sa = slots_[static_cast<std::size_t>(a)];
    auto& sb = slots_[static_cast<std::size_t>(b)];
    // Only device, id and channel move; `videoWindow` stays with its slot index, so each cell
    // keeps its own surface.
    std::swap(sa.device, sb.device);
    std::swap(sa.deviceId, sb.deviceId);
    std::swap(sa.channel, sb.channel);
    for (auto* s : {&sa, &sb}) {
        if (!s->device) continue;
        CopyName(s->deviceName, s->device->Stored().GetName());
        CopyName(s->channelName, s->device->Stored().GetChannelName(s->channel));
    }
    MirrorLocked();
}

void CVideoWindowSlots::Clear(int window) {
    if (!InRange(window)) return;
    std::lock_guard<std::mutex> l(mutex_);
    auto& s = slots_[static_cast<std::size_t>(window)];
    // The names are left as they were; only the assignment fields mark the slot empty.
    s.device = nullptr;
    s.deviceId = -1;
    s.channel = -1;
    MirrorLocked();
}

void CVideoWindowSlots::SetVideoWindow(int window, kv::SurfaceId surface) {
    if (!InRange(window)) return;
    std::lock_guard<std::mutex> l(mutex_);
    // A new or changed cell surface can add, move or drop a mirror of a held channel.
    slots_[static_cast<std::size_t>(window)].videoWindow = surface;
    MirrorLocked();
}

bool CVideoWindowSlots::ShowTitle() const {
    std::lock_guard<std::mutex> l(mutex_);
    return showTitle_;
}

void CVideoWindowSlots::SetShowTitle(bool on) {
    std::lock_guard<std::mutex> l(mutex_);
    showTitle_ = on;
}

bool CVideoWindowSlots::TakeStream(int deviceId, int channel, const std::string& holder,
                                   kv::SurfaceId surface) {
    std::lock_guard<std::mutex> l(mutex_);
    // operator[] creates an empty list for a new channel, so the first holder pushed becomes its
    // front, the one the stream draws in.
    std::vector<StreamHolder>& held = holders_[{deviceId, channel}];
    const auto named =
        std::find_if(held.begin(), held.end(), [&](const StreamHolder& h) { return h.name == holder; });
    if (named != held.end())
        named->surface = surface;
    else
        held.push_back(StreamHolder{deviceId, channel, holder, surface});
    MirrorLocked();
    // Front is the holder the stream draws in. Example: A takes → true; B takes the same channel →
    // false and B mirrors A; A again with a new surface → true.
    return held.front().name == holder;
}

CVideoWindowSlots::GiveBack CVideoWindowSlots::GiveBackStream(int deviceId, int channel,
                                                              const std::string& holder) {
    std::lock_guard<std::mutex> l(mutex_);
    const auto it = holders_.find({deviceId, channel});
    if (it == holders_.end()) return GiveBack::kNotHeld;
    std::vector<StreamHolder>& held = it->second;
    const auto named =
        std::find_if(held.begin(), held.end(), [&](const StreamHolder& h) { return h.name == holder; });
    if (named == held.end()) return GiveBack::kNotHeld;
    // `had` is true when the leaving holder was the front. Example: [A,B,C] minus A gives kPassed
    // with B in front; minus B gives kShared.
    const bool had = named == held.begin();
    held.erase(named);
    const bool others = !held.empty();
    // Removing the emptied list keeps every entry in `holders_` non-empty, which front() and
    // begin()+1 in the readers below rely on.
    if (!others) holders_.erase(it);
    MirrorLocked();
    if (!had) return GiveBack::kShared;
    return others ? GiveBack::kPassed : GiveBack::kReleased;
}

std::optional<StreamHolder> CVideoWindowSlots::Holder(int deviceId, int channel) const {
    std::lock_guard<std::mutex> l(mutex_);
    const auto it = holders_.find({deviceId, channel});
    if (it == holders_.end()) return std::nullopt;
    return it->second.front();
}

std::vector<StreamHolder> CVideoWindowSlots::Holders() const {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<StreamHolder> all;
    all.reserve(holders_.size());
    for (const auto& [key, held] : holders_)
        all.push_back(held.front());
    return all;
}

std::vector<StreamHolder> CVideoWindowSlots::Sharers() const {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<StreamHolder> all;
    for (const auto& [key, held] : holders_)
        all.insert(all.end(), held.begin() + 1, held.end());
    return all;
}

// Must run with `mutex_` held; every mutator above calls it as its last step under its own lock.
void CVideoWindowSlots::MirrorLocked() {
    // The held stream draws in its first holder; the later holders and the channel's grid
    // windows show it too.
    std::map<kv::SurfaceId, std::vector<kv::SurfaceId>> mirrors;
    for (const auto& [key, held] : holders_) {
        const kv::SurfaceId source = held.front().surface;
        // A holder with no surface yet has nothing to draw into, so nothing mirrors it.
        if (source == 0) continue;
        std::vector<kv::SurfaceId> shown;
        for (auto h = held.begin() + 1; h != held.end(); ++h)
            shown.push_back(h->surface);
        for (const _stVideoWindowInfo& s : slots_)
            if (s.device && s.deviceId == key.first && s.channel == key.second)
                shown.push_back(s.videoWindow);
        // Drops cells with no surface and the source itself, so no surface mirrors itself.
        std::erase_if(shown, [source](kv::SurfaceId id) { return id == 0 || id == source; });
        if (!shown.empty()) mirrors[source] = std::move(shown);
    }
    for (const auto& [source, shown] : mirrored_)
        if (!mirrors.count(source)) surfaces_.SetMirrors(source, {});
    for (const auto& [source, shown] : mirrors) {
        const auto before = mirrored_.find(source);
        // Sends only new or changed lists; the comparison is order-sensitive, so a reordered list
        // is sent again.
        if (before == mirrored_.end() || before->second != shown) surfaces_.SetMirrors(source, shown);
    }
    mirrored_ = std::move(mirrors);
}
