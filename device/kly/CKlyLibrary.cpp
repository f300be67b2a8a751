/*
 * Wraps the library's global entry points for the family. Init registers the message and data
 * relays, with this object as the user pointer, before starting the library; Search registers the
 * search relay; the destructor clears all three. Each relay routes by device id. A tap attached
 * for the id comes first. Otherwise the call goes to the application callback only if the id is in
 * the device directory and its callback guard opens. The device directory and the tap table are
 * function-local statics shared by all instances, each under its own mutex. The application
 * callback pointers are copied under `callbackMutex_` and called outside it. FoundDevice decodes a
 * search message into a network address record.
 */
#include "device/kly/CKlyLibrary.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "wire/MediaPacket.h"

namespace {

// Devices of the family by device id. A later login of another object under the same id
// takes the entry over; a device leaving removes only its own entry.
struct Directory {
    std::mutex mutex;
    std::map<int, CDevice::CallbackToken> tokens;
};

Directory& Devices() {
    static Directory directory;
    return directory;
}

template <std::size_t N, std::size_t M>
void CopyText(std::array<char, N>& to, const std::array<char, M>& from) {
    // Reads at most M characters of the source and copies at most N-1, writing no terminator: a
    // 20-character source into a 16-character field copies 15 characters. The field's last byte
    // keeps whatever it held before.
    const std::size_t n = strnlen(from.data(), M);
    std::memcpy(to.data(), from.data(), std::min(n, N - 1));
}

}  // namespace

CKlyLibrary::CKlyLibrary() : CKlyLibrary(KlyDecodeKit::Instance()) {}

CKlyLibrary::CKlyLibrary(IKlyDecodeKit& kit) : CAVLibrary(DEVICE_TYPE_KLY), kit_(kit) {}

CKlyLibrary::~CKlyLibrary() {
    kit_.KLYVS_RegisterMessageCallBack(nullptr, nullptr);
    kit_.KLYVS_RegisterRealDataCallBack(nullptr, nullptr);
    kit_.KLYVS_RegisterSearchCallBack(nullptr, nullptr);
}

int CKlyLibrary::Init() {
    kit_.KLYVS_RegisterMessageCallBack(&CKlyLibrary::MessageRelay, this);
    kit_.KLYVS_RegisterRealDataCallBack(&CKlyLibrary::DataRelay, this);
    return kit_.KLYVS_Init();
}

int CKlyLibrary::Cleanup() {
    return kit_.KLYVS_UnInit();
}

int CKlyLibrary::Search() {
    kit_.KLYVS_RegisterSearchCallBack(&CKlyLibrary::SearchRelay, this);
    return kit_.KLYVS_Search();
}

int CKlyLibrary::StopSearch() {
    return kit_.KLYVS_StopSearch();
}

int CKlyLibrary::ModifyNetPara(const _stNetDeviceAddr& record) {
    const auto bytes = kv::EncodeNetDeviceAddr(record);
    return kit_.KLYVS_ModifyNetPara(bytes.data());
}

void CKlyLibrary::SetMessageCallback(DeviceMessageFunc func, void* user) {
    std::lock_guard lock(callbackMutex_);
    messageFunc_ = func;
    messageUser_ = user;
}

void CKlyLibrary::SetDataCallback(DeviceDataFunc func, void* user) {
    std::lock_guard lock(callbackMutex_);
    dataFunc_ = func;
    dataUser_ = user;
}

void CKlyLibrary::AttachDevice(int id, CDevice::CallbackToken token) {
    Directory& d = Devices();
    std::lock_guard lock(d.mutex);
    // operator[] overwrites any earlier token under the same id.
    d.tokens[id] = token;
}

void CKlyLibrary::DetachDevice(int id, CDevice::CallbackToken token) {
    Directory& d = Devices();
    std::lock_guard lock(d.mutex);
    auto it = d.tokens.find(id);
    if (it != d.tokens.end() && it->second == token) d.tokens.erase(it);
}

CDevice::CallbackGuard CKlyLibrary::GuardDevice(std::uint32_t id) {
    CDevice::CallbackToken token;
    {
        Directory& d = Devices();
        std::lock_guard lock(d.mutex);
        auto it = d.tokens.find(static_cast<int>(id));
        // An id that was never attached, or was detached, yields an empty guard, and the relay
        // drops the call.
        if (it == d.tokens.end()) return {};
        token = it->second;
    }
    // A token of a device that is being removed (or is gone) gives an empty guard.
    return CDevice::GuardCallback(token);
}

namespace {
struct Taps {
    std::mutex mutex;  // held while a tap runs: detaching waits for it
    std::map<int, CKlyLibrary::Tap> taps;
};
Taps& AllTaps() {
    static Taps taps;
    return taps;
}
}  // namespace

void CKlyLibrary::AttachTap(int id, Tap tap) {
    std::lock_guard lock(AllTaps().mutex);
    AllTaps().taps[id] = tap;
}

void CKlyLibrary::DetachTap(int id) {
    std::lock_guard lock(AllTaps().mutex);
    AllTaps().taps.erase(id);
}

int CKlyLibrary::MessageRelay(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length,
                              void* user) {
    auto* self = static_cast<CKlyLibrary*>(user);
    if (!self) return 0;
    {
        // The tap runs with the tap mutex held, which is what makes DetachTap wait for a running
        // call. Because std::mutex is not recursive, a tap that attached or detached taps would
        // deadlock.
        std::lock_guard lock(AllTaps().mutex);
        auto it = AllTaps().taps.find(static_cast<int>(id));
        if (it != AllTaps().taps.end()) {
            if (it->second.message) it->second.message(code, text, length, it->second.user);
            // An attached tap consumes the message even when its message pointer is null; 1 is
            // returned and the application never sees it.
            return 1;
        }
    }
    // The guard lives until the relay returns, so the application callback runs inside the
    // device's callback barrier.
    CDevice::CallbackGuard guard = GuardDevice(id);
    if (!guard) return 0;
    DeviceMessageFunc func;
    void* funcUser;
    {
        std::lock_guard lock(self->callbackMutex_);
        func = self->messageFunc_;
        funcUser = self->messageUser_;
    }
    // With no application callback set, the relay answers 0.
    return func ? func(id, code, text, length, funcUser) : 0;
}

void CKlyLibrary::DataRelay(std::uint32_t id, std::uint8_t channel, std::uint8_t* packet,
                            std::uint32_t length, void* user) {
    auto* self = static_cast<CKlyLibrary*>(user);
    if (!self) return;
    {
        std::lock_guard lock(AllTaps().mutex);
        auto it = AllTaps().taps.find(static_cast<int>(id));
        if (it != AllTaps().taps.end()) {
            if (it->second.data) it->second.data(packet, length, it->second.user);
            return;
        }
    }
    CDevice::CallbackGuard guard = GuardDevice(id);
    if (!guard) return;
    DeviceDataFunc func;
    void* funcUser;
    {
        std::lock_guard lock(self->callbackMutex_);
        func = self->dataFunc_;
        funcUser = self->dataUser_;
    }
    // The maker's devices pass the kind words the other way round from the other families.
    if (func) func(id, channel, kv::kDataKind2, kv::kDataKindVideo, packet, length, funcUser);
}

std::optional<_stNetDeviceAddr> CKlyLibrary::FoundDevice(std::uint16_t code, std::uint32_t length,
                                                         const std::uint8_t* data) {
    constexpr std::size_t kLead = KlySearchRecord::kLeadSize;
    // Needs the found-device code, a non-null buffer, and a length covering the lead bytes plus
    // one full record; otherwise there is no result.
    if (code != KlySearchRecord::kSearchFoundCode || !data || length < kLead + KlySearchRecord::kSize)
        return std::nullopt;
    // Both of the first two lead bytes must be zero, or the message is not treated as a found
    // device.
    if (data[0] != 0 || data[1] != 0) return std::nullopt;
    auto rec = kv::DecodeSearchRecord(std::span<const std::uint8_t>(data + kLead, KlySearchRecord::kSize));
    if (!rec || rec->kind == KlySearchRecord::kKindSkipped) return std::nullopt;
    _stNetDeviceAddr addr;
    // The MAC is formatted as text with '.' as its separator.
    addr.mac = kv::FormatMacText(rec->mac, '.');
    // Addresses are turned into text and cut to their fields by CopyText, so an overlong text
    // loses its tail.
    CopyText(addr.ip, kv::HostOrderIpText(rec->ip));
    CopyText(addr.mask, kv::HostOrderIpText(rec->mask));
    CopyText(addr.gateway, kv::HostOrderIpText(rec->gateway));
    CopyText(addr.name, rec->deviceNumber);
    addr.controlPort = rec->controlPort;
    addr.mediaPort = rec->mediaPort;
    // The text fills its field exactly; like the other texts of the record it may be unterminated.
    std::copy(rec->version.begin(), rec->version.end(), addr.makerText.begin());
    addr.channelCount = rec->channels;
    addr.deviceKind = rec->kind;
    addr.vendorType = DEVICE_TYPE_KLY;
    return addr;
}

void CKlyLibrary::SearchRelay(std::uint16_t code, std::uint32_t length, const std::uint8_t* data,
                              void* user) {
    auto* self = static_cast<CKlyLibrary*>(user);
    if (!self) return;
    // Only a message that decodes to a found device is passed on to ReportFound; any other search
    // message is ignored.
    if (auto found = FoundDevice(code, length, data)) self->ReportFound(*found);
}
