/*
 * Registers the QV family with the program. It reads the family's settings into the camera client
 * and into the default options of new devices. It also runs a LAN search client, created on the
 * first search, that reports each camera it finds as a device address record. Init must run before
 * Search. Cleanup removes the client and clears the initialised flag, so a later search starts
 * nothing until Init runs again. clientMutex_ guards client_ and initialised_.
 */
#include "device/qv/CQVLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device/libnetlivec/live_client/QvNetClient.h"
#include "device/qv/CQVDevice.h"
#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// Decimal port text; 0 for anything that is not a port.
std::uint16_t PortOf(const char* text) {
    // Null or empty text gives 0; otherwise strtol reads the leading decimal digits, so "8080"
    // gives 8080, while "0", "-1" or "70000" give 0.
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (v > 0 && v <= 65535) ? static_cast<std::uint16_t>(v) : 0;
}

template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text, std::size_t limit = N - 1) {
    // Copies at most min(limit, N-1) bytes and writes no terminator, so the field's last byte is
    // never written here; with a limit of 23 the name takes up to 23 characters.
    const std::size_t n = strnlen(text, std::min(limit, N - 1));
    std::memcpy(field.data(), text, n);
}

}  // namespace

CQVLibrary::CQVLibrary() : CAVLibrary(DEVICE_TYPE_QV) {}

CQVLibrary::~CQVLibrary() {
    Cleanup();
}

void CQVLibrary::ApplySettings(const CIni& ini) {
    const char* s = kSettingsSection;
    const std::string password = ini.GetString(s, "DefaultPassword", "qelvo");
    QV_NET_SetDefaultPassword(password.c_str());
    const std::string talkUser = ini.GetString(s, "TalkUser", "ipcam");
    const std::string talkPassword = ini.GetString(s, "TalkPassword", "k81960");
    QV_NET_SetTalkCredentials(talkUser.c_str(), talkPassword.c_str());
    CQVDevice::Options options = CQVDevice::DefaultOptions();
    // Each value outside its accepted range keeps the default: the protocol must lie between 0 and
    // QV_PROTO_HTTP_LIVE, the transport must be TCP or UDP, and the RTSP port must be 1 to 65535.
    const int protocol = ini.GetInt(s, "StreamProtocol", static_cast<int>(options.streamProtocol));
    if (protocol >= 0 && protocol <= static_cast<int>(QV_PROTO_HTTP_LIVE))
        options.streamProtocol = static_cast<std::uint32_t>(protocol);
    const int transport = ini.GetInt(s, "Transport", static_cast<int>(options.transport));
    if (transport == QV_TRANSPORT_TCP || transport == QV_TRANSPORT_UDP)
        options.transport = static_cast<std::uint32_t>(transport);
    const int rtspPort = ini.GetInt(s, "RtspPort", options.rtspPort);
    if (rtspPort > 0 && rtspPort <= 65535) options.rtspPort = static_cast<std::uint16_t>(rtspPort);
    CQVDevice::SetDefaultOptions(options);
}

int CQVLibrary::Init() {
    // The settings are applied before the lock is taken, so they reach the camera client and the
    // default options even if no search ever starts.
    ApplySettings(CIni(GetAppDirectory() + "Orvik.ini"));
    std::lock_guard l(clientMutex_);
    // The search client joins the cameras' multicast group only when the operator first
    // searches: a program that never searches sends nothing onto the LAN.
    initialised_ = true;
    return 1;
}

bool CQVLibrary::StartClientLocked() {
    if (client_) return true;
    // Before Init or after Cleanup no client is created, so Search finds nothing.
    if (!initialised_) return false;
    HdsClient* client = nullptr;
    if (HI_VSCP_DEVSCLI_INIT(kSearchGroup, kSearchLocalPort, kSearchGroup, kSearchPort, 1, &client) != 0)
        return false;
    client_ = client;
    HI_VSCP_DEVSCLI_SetFoundCallback(client_, &CQVLibrary::OnSearchResult, this);
    return true;
}

int CQVLibrary::Cleanup() {
    std::lock_guard l(clientMutex_);
    if (client_) HI_VSCP_DEVSCLI_DEINIT(client_);
    client_ = nullptr;
    initialised_ = false;
    return 0;
}

int CQVLibrary::Search() {
    std::lock_guard l(clientMutex_);
    // A search client that cannot start (the port is taken) leaves the family without LAN search.
    if (!StartClientLocked()) return 1;
    // The found callback is registered again on every search, with this library as its user value.
    HI_VSCP_DEVSCLI_SetFoundCallback(client_, &CQVLibrary::OnSearchResult, this);
    HI_VSCP_DEVSCLI_Search(client_);
    // Returns 1 whether or not the search client could start.
    return 1;
}

bool CQVLibrary::SearchRunning() const {
    std::lock_guard l(clientMutex_);
    return client_ != nullptr;
}

_stNetDeviceAddr CQVLibrary::MakeSearchRecord(const HdsFoundDevice& d) {
    _stNetDeviceAddr r;
    CopyText(r.mac, d.mac);
    CopyText(r.ip, d.ip);
    CopyText(r.mask, d.mask);
    CopyText(r.gateway, d.gateway);
    // The media port falls back to the HTTP port when the camera names none.
    const char* control = d.mediaPort[0] ? d.mediaPort : d.httpPort;
    r.controlPort = PortOf(control);
    // The media port always comes from the HTTP port, whatever the camera names as its media port.
    r.mediaPort = PortOf(d.httpPort);
    CopyText(r.name, d.deviceId, 23);
    r.vendorType = DEVICE_TYPE_QV;
    // A camera count above 128 is recorded as 0 channels.
    r.channelCount = d.camCount <= 128 ? d.camCount : 0;
    return r;
}

void CQVLibrary::OnSearchResult(HdsClient*, const char*, const HdsFoundDevice* device, void* user) {
    // Results with no device or no user pointer are dropped.
    if (!device || !user) return;
    static_cast<CQVLibrary*>(user)->ReportFound(MakeSearchRecord(*device));
}
