/*
 * Holds the program's one LangChi library and bridges the vendor search and network libraries to
 * the device list. The constructor registers the object in a process-wide pointer, because the
 * search callback carries no user value. OnSearchResult forwards each result to HandleResult,
 * which reports a common record and keeps the camera's extra values by MAC. ModifyNetParam turns
 * the record's MAC text back into bytes, finds those kept values and sends them with the new
 * settings. Init starts the network library only while `started_` is false, and Cleanup shuts it
 * down only while it is true.
 */
#include "device/langchi/CLangChiLibrary.h"

#include <cstring>

#include "platform/Text.h"

namespace {

// The program's one LangChi library, for the search callback that carries no user value.
std::mutex gInstanceMutex;
CLangChiLibrary* gInstance = nullptr;

// Reads at most `n` characters, so a vendor field with no terminator is not overrun; a null
// pointer gives an empty string.
std::string Bounded(const char* text, std::size_t n) {
    return text ? std::string(text, strnlen(text, n)) : std::string();
}

}  // namespace

CLangChiLibrary::CLangChiLibrary()
    : CLangChiLibrary(kv::lc::DefaultNetClient(), kv::lc::DefaultCamSearch()) {}

CLangChiLibrary::CLangChiLibrary(kv::lc::INetClient& net, kv::lc::ICamSearch& search)
    : CAVLibrary(DEVICE_TYPE_LANGCHI), net_(net), search_(search) {
    std::lock_guard l(gInstanceMutex);
    // The library constructed last takes over the pointer.
    gInstance = this;
}

CLangChiLibrary::~CLangChiLibrary() {
    std::lock_guard l(gInstanceMutex);
    // Clears the pointer only if it is still this object, so destroying an older library leaves a
    // newer one registered.
    if (gInstance == this) gInstance = nullptr;
}

int CLangChiLibrary::Init() {
    // The search library is initialised on every call, and its result is what Init returns.
    const int result = search_.Init();
    if (!started_) {
        // The network library serves every device: started here once, not at each login.
        net_.Startup(6024, 0, 0, 0, 0);
        started_ = true;
    }
    return result;
}

int CLangChiLibrary::Cleanup() {
    if (started_) {
        net_.DisableReconnect(0);
        net_.CloseAllStreams();
        net_.Cleanup();
        started_ = false;
    }
    return search_.Release();
}

int CLangChiLibrary::Search() {
    search_.Search(2000, &CLangChiLibrary::OnSearchResult, 0);
    search_.SearchAgain(1000, &CLangChiLibrary::OnSearchResult, 0);
    return 1;
}

void CLangChiLibrary::OnSearchResult(std::uint32_t, const char* identifier, const char* ip,
                                     const std::uint8_t* mac, std::uint16_t port2, std::uint16_t port,
                                     const char* mask, const char* gateway, const char* textB,
                                     const char* textA, std::uint16_t value, std::uint32_t channels) {
    // The mutex stays held during HandleResult, so the destructor cannot clear the pointer while a
    // result is being handled.
    std::lock_guard l(gInstanceMutex);
    if (gInstance)
        gInstance->HandleResult(identifier, ip, mac, port2, port, mask, gateway, textB, textA, value,
                                channels);
}

void CLangChiLibrary::HandleResult(const char* identifier, const char* ip, const std::uint8_t* mac,
                                   std::uint16_t port2, std::uint16_t port, const char* mask,
                                   const char* gateway, const char* textB, const char* textA,
                                   std::uint16_t value, std::uint32_t channels) {
    // Without a MAC there is no key for `kept_`, so the result is dropped without being reported.
    if (!mac) return;
    std::array<std::uint8_t, 6> macBytes{};
    std::memcpy(macBytes.data(), mac, 6);
    _stNetDeviceAddr rec;
    rec.mac = kv::FormatMacText(macBytes, ':');
    kv::CopyToField(rec.ip.data(), rec.ip.size(), Bounded(ip, 32));
    kv::CopyToField(rec.mask.data(), rec.mask.size(), Bounded(mask, 20));
    kv::CopyToField(rec.gateway.data(), rec.gateway.size(), Bounded(gateway, 20));
    rec.controlPort = port;
    rec.mediaPort = port2;
    rec.vendorType = DEVICE_TYPE_LANGCHI;
    rec.channelCount = channels;
    kv::CopyToField(rec.identifier.data(), rec.identifier.size(), Bounded(identifier, 32));
    {
        // Kept per camera, so a later change of this camera sends its own values.
        Kept k;
        kv::CopyToField(k.textA.data(), k.textA.size(), Bounded(textA, 32));
        kv::CopyToField(k.textB.data(), k.textB.size(), Bounded(textB, 32));
        k.value = value;
        std::lock_guard l(keptMutex_);
        // A later report from the same MAC replaces the values kept for that camera.
        kept_[macBytes] = k;
    }
    ReportFound(rec);
}

std::uint32_t CLangChiLibrary::HexTextToValue(const std::string& text) {
    // Nine or more digits would overflow 32 bits. Empty text yields 0 from the loop.
    if (text.size() > 8) return 0;
    std::uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // Each digit shifts the value left by four bits, so "1F" gives 1*16+15 = 31.
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

int CLangChiLibrary::ModifyNetParam(const _stNetDeviceAddr* record) {
    if (!record) return 0;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Expects pairs at every third character, as in "0A:1b:…", so byte 0 is 10 and byte 1 is
        // 27; a non-hex pair becomes 0.
        const char* p = record->mac.data() + 3 * i;
        mac[i] = static_cast<std::uint8_t>(HexTextToValue(std::string(p, strnlen(p, 2))));
    }
    Kept k;
    {
        std::lock_guard l(keptMutex_);
        auto it = kept_.find(mac);
        if (it == kept_.end()) return 0;
        // The kept values are copied out, so the mutex is not held during the library call.
        k = it->second;
    }
    const std::string identifier = kv::FieldToString(record->identifier.data(), record->identifier.size());
    const std::string ip = kv::FieldToString(record->ip.data(), record->ip.size());
    const std::string mask = kv::FieldToString(record->mask.data(), record->mask.size());
    const std::string gateway = kv::FieldToString(record->gateway.data(), record->gateway.size());
    return search_.ModifyNetParam(mac.data(), identifier.c_str(), ip.c_str(), mask.c_str(), gateway.c_str(),
                                  k.textB.data(), k.textA.data(), record->mediaPort, record->controlPort,
                                  k.value, 0);
}
