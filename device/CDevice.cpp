/*
 * Implements the device base. A process-wide registry maps each device's callback token to the
 * device so vendor threads can reach it, and a gate admits callbacks only while the device is
 * open; closing removes the token, then waits for callbacks already inside. Message and data
 * callback pairs are set under a mutex and copied out before each call. Login records are saved
 * behind a four-byte type prefix with the password zeroed, and loading keeps the current password.
 * Most virtual operations answer 0, the answer for a family without them.
 */
#include "device/CDevice.h"

#include <algorithm>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Live devices by callback token. A vendor thread resolves its token here under the registry
// lock and enters the device's gate before the lock is released, so a device cannot be closed
// and freed between the lookup and the entry.
struct TokenRegistry {
    std::mutex mutex;
    std::unordered_map<CDevice::CallbackToken, CDevice*> devices;
    // Starts at 1 and each new device takes the next value.
    CDevice::CallbackToken next = 1;
};

TokenRegistry& Registry() {
    // A function-local static, so it is built on first use, and that first use is thread-safe in
    // C++11 and later.
    static TokenRegistry registry;
    return registry;
}

template <std::size_t N>
void SetText(std::array<char, N>& field, const char* text) {
    // A null text leaves the field as it was.
    if (text) kv::CopyToField(field.data(), N, text);
}

}  // namespace

// --- CallbackGuard ---

CDevice::CallbackGuard::~CallbackGuard() {
    // An empty guard (device_ null) holds no gate entry and leaves nothing.
    if (device_) device_->gate_.Leave();
}

CDevice::CallbackGuard::CallbackGuard(CallbackGuard&& other) noexcept : device_(other.device_) {
    // The moved-from guard is cleared so each gate entry is left exactly once.
    other.device_ = nullptr;
}

CDevice::CallbackGuard& CDevice::CallbackGuard::operator=(CallbackGuard&& other) noexcept {
    if (this != &other) {
        // A guard assigned over a held one releases the old entry first.
        if (device_) device_->gate_.Leave();
        device_ = other.device_;
        other.device_ = nullptr;
    }
    return *this;
}

// --- Construction ---

CDevice::CDevice() {
    TokenRegistry& reg = Registry();
    std::lock_guard lock(reg.mutex);
    // Registration happens under the same lock as the lookups in GuardCallback.
    token_ = reg.next++;
    reg.devices.emplace(token_, this);
    registered_ = true;
}

CDevice::~CDevice() {
    // registered_ makes the registry erase happen once even if QuiesceCallbacks was already
    // called.
    QuiesceCallbacks();
}

CDevice::CallbackGuard CDevice::GuardCallback(CallbackToken token) {
    TokenRegistry& reg = Registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.devices.find(token);
    // TryEnter runs under the registry lock, and QuiesceCallbacks erases the token under that lock
    // before closing the gate, so a device is either not found or entered before it can be freed.
    // A closed gate yields an empty guard.
    if (it == reg.devices.end() || !it->second->gate_.TryEnter()) return CallbackGuard();
    return CallbackGuard(it->second);
}

CDevice::CallbackGuard CDevice::GuardCallback() {
    // For the device's own emitters, which already hold a live pointer and need no registry
    // lookup.
    return gate_.TryEnter() ? CallbackGuard(this) : CallbackGuard();
}

void CDevice::QuiesceCallbacks() {
    {
        TokenRegistry& reg = Registry();
        std::lock_guard lock(reg.mutex);
        if (registered_) {
            reg.devices.erase(token_);
            registered_ = false;
        }
    }
    // The order matters: once the token is erased no new lookup finds the device, so waiting here
    // covers only entries made before.
    gate_.CloseAndWait();
}

int CDevice::EmitMessage(std::uint16_t code, const char* text, std::uint16_t length) {
    CallbackGuard guard = GuardCallback();
    // A closing device reports 0 instead of calling out.
    if (!guard) return 0;
    DeviceMessageFunc func;
    void* user;
    {
        // The pair is copied under the lock and called after it is released, so a slow callback
        // does not hold up SetMessageCallback.
        std::lock_guard lock(callbackMutex_);
        func = messageFunc_;
        user = messageUser_;
    }
    return func ? func(static_cast<std::uint32_t>(GetDeviceId()), code, text, length, user) : 0;
}

void CDevice::EmitData(std::uint8_t channel, std::uint32_t kind, std::uint32_t kind2, std::uint8_t* packet,
                       std::uint32_t length) {
    CallbackGuard guard = GuardCallback();
    if (!guard) return;
    DeviceDataFunc func;
    void* user;
    {
        std::lock_guard lock(callbackMutex_);
        func = dataFunc_;
        user = dataUser_;
    }
    if (func) func(static_cast<std::uint32_t>(GetDeviceId()), channel, kind, kind2, packet, length, user);
}

// --- Non-virtual operations ---

void CDevice::SetMessageCallback(DeviceMessageFunc func, void* user) {
    std::lock_guard lock(callbackMutex_);
    messageFunc_ = func;
    messageUser_ = user;
}

void CDevice::SetDataCallback(DeviceDataFunc func, void* user) {
    std::lock_guard lock(callbackMutex_);
    dataFunc_ = func;
    dataUser_ = user;
}

void CDevice::PutPreRecordPacket(int channel, const std::uint8_t* packet, std::uint32_t length,
                                 std::int64_t atMs) {
    // Null or empty packets never reach the ring.
    if (!packet || length == 0) return;
    ring_.Put(channel, std::span<const std::uint8_t>(packet, length), atMs);
}

std::size_t CDevice::GetPreRecordData(int channel, std::span<std::uint8_t> out) const {
    return ring_.CopyChannel(channel, out);
}

_stDeviceLoginInfo CDevice::GetLoginRecord() const {
    _stDeviceLoginInfo copy = Record();
    copy.status = status_.load();
    return copy;
}

int CDevice::SaveRecordEntry(std::FILE* file) {
    if (!file) return 0;
    // Keeps the record's id in step with id_ before it is copied.
    Record().deviceId = GetDeviceId();
    _stDeviceLoginInfo copy = GetLoginRecord();
    // Nothing reads "device.dat" back, so it keeps no password.
    copy.password.fill(0);
    std::array<std::uint8_t, kRecordEntrySize> entry{};
    const auto type = static_cast<std::uint32_t>(type_);
    // The type goes into bytes 0 to 3, low byte first (type 0x0102 gives 02 01 00 00), and the
    // encoded login record follows at offset 4.
    for (int i = 0; i < 4; ++i)
        entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(type >> (8 * i));
    kv::EncodeLoginInfo(copy, std::span<std::uint8_t>(entry).subspan(4));
    return static_cast<int>(std::fwrite(entry.data(), 1, entry.size(), file));
}

int CDevice::LoadRecordEntry(std::FILE* file) {
    if (!file) return 0;
    std::array<std::uint8_t, _stDeviceLoginInfo::kSize> bytes{};
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    _stDeviceLoginInfo loaded;
    // A short read or failed decode leaves the current record untouched.
    if (got != bytes.size() || !kv::DecodeLoginInfo(bytes, loaded)) {
        kv::LogLine("device: short device record (%zu of %zu bytes), nothing loaded", got, bytes.size());
        return 0;
    }
    loaded.reserved128[2] = 0;
    // A loaded device starts with no channel marked as playing.
    loaded.channelPlaying.fill(0);
    loaded.address2 = loaded.address;
    // Stored entries carry no password; keep the one the device already has.
    if (loaded.password[0] == '\0') loaded.password = Record().password;
    Record() = loaded;
    // The atomics are refreshed too, so GetDeviceId and GetStatus agree with the loaded record.
    id_.store(loaded.deviceId);
    status_.store(loaded.status);
    return static_cast<int>(got);
}

// --- Virtual operations ---

void CDevice::SetDevNumId(const char* text) {
    std::lock_guard<std::mutex> l(textMutex_);
    // Both entries get the same text; DevNumIdCopy reads only the first.
    SetText(devNum_[0], text);
    SetText(devNum_[1], text);
}
std::string CDevice::DevNumIdCopy() const {
    std::lock_guard<std::mutex> l(textMutex_);
    return devNum_[0].data();
}
std::string CDevice::SoftVersionCopy() const {
    std::lock_guard<std::mutex> l(textMutex_);
    // GetSoftVersion returns the buffer itself; copying it under textMutex_ keeps a concurrent
    // SetSoftVersion from changing it mid-copy.
    return GetSoftVersion();
}

void CDevice::SetDeviceId(int id) {
    id_.store(id);
}
const char* CDevice::GetSoftVersion() const {
    return softVersion_.data();
}
void CDevice::SetSoftVersion(const char* text) {
    std::lock_guard<std::mutex> l(textMutex_);
    SetText(softVersion_, text);
}
// The base ignores the block, so GetInfoBlock keeps returning infoBlock_ unchanged.
void CDevice::SetInfoBlock(const _stDeviceInfoBlock&) {}
const _stDeviceInfoBlock& CDevice::GetInfoBlock() const {
    return infoBlock_;
}
void CDevice::SetLoggedIn(int value) {
    loggedIn_.store(value);
}
int CDevice::LoadRecord(std::FILE*) {
    return 0;
}
int CDevice::SaveRecord(std::FILE*) {
    return 0;
}
int CDevice::GetStatus() const {
    return status_.load();
}
void CDevice::SetStatus(int status) {
    status_.store(status);
}
const std::uint8_t* CDevice::GetPlayExtra() const {
    return Record().playExtra.data();
}

void CDevice::SetPlayExtra(const void* block16) {
    if (!block16) return;
    const auto* p = static_cast<const std::uint8_t*>(block16);
    // Exactly playExtra.size() bytes are read, so the caller must supply at least that many.
    std::copy(p, p + Record().playExtra.size(), Record().playExtra.begin());
}


// What a family that does not support an operation answers.
int CDevice::Login() {
    return 0;
}
int CDevice::Logout(int) {
    return 0;
}
int CDevice::ShowPlay(int) {
    return 0;
}
int CDevice::HidePlay(int) {
    return 0;
}
int CDevice::StartRealPlay(int, kv::SurfaceId, int, int) {
    return 0;
}
int CDevice::StopRealPlayEx(int, int) {
    return 0;
}
int CDevice::StopRealPlay(int) {
    return 0;
}
int CDevice::SetStreamType(int, int) {
    return 0;
}
int CDevice::ChangeWindow(int, kv::SurfaceId, int) {
    return 0;
}
int CDevice::SetVolume(int, std::uint16_t) {
    return 0;
}
int CDevice::SetMute(int, int) {
    return 0;
}
int CDevice::OpenSoundVoice(int, int) {
    return 0;
}
int CDevice::OpenSound(int) {
    return 0;
}
int CDevice::CloseSound(int) {
    return 0;
}
int CDevice::CapturePicture(int, const char*) {
    return 0;
}
