/*
 * Turns records found by the LAN search into dialog state and devices. ApplyFoundRecord fills the
 * add-device form from one selected record, BuildFoundDevices makes one device per checked row,
 * and BuildPreviewDevice makes a one-channel temporary device under an id from PreviewDeviceId.
 * Each of them picks the login by the record's vendor type, falling back to the form or the
 * defaults. The network edits work on copies: WithNetworkFields and BatchAddresses produce the new
 * settings, and ApplyNetworkChange and ApplyBatchAddress write a copy into the listed record only
 * after the send callback reports success.
 */
#include "devicetree/FoundDevices.h"

#include <cstdio>

#include "device/CDevice.h"
#include "device/CDeviceList.h"
#include "device/DeviceFactory.h"
#include "devicetree/DeviceTreeCommands.h"
#include "devicetree/SearchRecord.h"
#include "platform/TextHelpers.h"
#include "wire/DeviceTypes.h"

namespace kv {

namespace {

// Where the preview id search starts; PreviewDeviceId counts upward from here past the ids the
// list already uses.
constexpr int kPreviewId = 8888;

// A login pair chosen per vendor type before it is written into a device.
struct Credentials {
    std::string user, password;
};

}  // namespace

// The address and name both take the found IP text. The password starts as the default admin
// password and the user stays as the form had it, then the vendor type may change the type index
// and login. Types not in the switch leave the form's type index and user untouched.
void ApplyFoundRecord(DeviceFormValues& form, const _stNetDeviceAddr& record, const std::string& ipText,
                      const DeviceDefaults& d) {
    form.address = ipText;
    form.name = ipText;
    form.mediaPort = std::to_string(record.controlPort);
    form.webPort = std::to_string(record.mediaPort);
    form.channels = std::to_string(record.channelCount);
    form.password = d.adminPassword;
    switch (record.vendorType) {
        case 1:
            form.typeIndex = 0;
            break;
        case 2:
            form.typeIndex = 0;
            form.user = d.factoryUser;
            form.password = d.factoryPassword;
            break;
        case 3:
            form.typeIndex = 1;
            // Type 3 keeps whatever user the form already had, with an empty password.
            form.password.clear();
            break;
        case 5:
            form.typeIndex = 4;
            form.user = d.adminUser;
            form.password.clear();
            break;
        case 10:
            form.typeIndex = 2;
            form.user = d.adminUser;
            break;
        case 11:
            form.typeIndex = 3;
            form.user = d.adminUser;
            break;
        default:
            break;
    }
}

// Rows without a record, and records whose vendor type the factory cannot create, are skipped
// without notice, so the result can be shorter than `checked`; its order follows `checked`.
std::vector<std::unique_ptr<CDevice>> BuildFoundDevices(const std::vector<FoundRow>& checked,
                                                        const DeviceFormValues& form, const DeviceDefaults& d,
                                                        const DeviceFactory& factory) {
    std::vector<std::unique_ptr<CDevice>> out;
    for (const FoundRow& row : checked) {
        if (!row.record) continue;
        const _stNetDeviceAddr& r = *row.record;
        std::unique_ptr<CDevice> dev = factory.CreateDevice(static_cast<int>(r.vendorType));
        if (!dev) continue;
        // A reported count of 0 becomes 1 and anything above 32 is capped at 32; for example 4
        // stays 4 and 64 becomes 32.
        const int channels =
            r.channelCount == 0 ? 1 : static_cast<int>(std::min<std::uint32_t>(r.channelCount, 32));
        dev->Stored().SetChannelCount(channels);
        dev->Stored().SetLoginType(static_cast<std::uint8_t>(form.loginMethod));
        dev->Stored().SetControlPort(r.controlPort);
        dev->Stored().SetMediaPort(r.mediaPort);
        // The form's login is only the fallback: types 2, 3, 5, 10 and 11 replace it with
        // defaults, so for them the form's user and password are not used.
        Credentials c{form.user, form.password};
        switch (r.vendorType) {
            case 2:
                c = {d.factoryUser, d.factoryPassword};
                break;
            case 3:
            case 5:
                c = {d.adminUser, ""};
                break;
            case 10:
            case 11:
                c = {d.adminUser, d.adminPassword};
                break;
            default:
                break;
        }
        dev->Stored().SetUserName(c.user.c_str());
        dev->Stored().SetPassword(c.password.c_str());
        dev->Stored().SetName(row.ipText.c_str());
        // Each channel gets a default name numbered from 1 (CH01, CH02, ...); the 16-byte buffer
        // holds any such name for up to 32 channels.
        for (int ch = 0; ch < channels; ++ch) {
            char name[16];
            std::snprintf(name, sizeof name, "CH%02d", ch + 1);
            dev->Stored().SetChannelName(ch, name);
        }
        dev->Stored().SetAddress(row.ipText.c_str());
        // The second address is set only for login method 0.
        if (form.loginMethod == 0) dev->Stored().SetAddress2(row.ipText.c_str());
        dev->SetDevNumId(RecordDeviceId(r).c_str());
        const std::string version = RecordSoftVersion(r);
        // Only the last three characters of the version text are kept; a text ending in 2345 gives
        // 345, a shorter text is kept whole, and an empty one becomes 048.
        dev->SetSoftVersion(
            version.empty() ? "048" : version.substr(version.size() > 3 ? version.size() - 3 : 0).c_str());
        out.push_back(std::move(dev));
    }
    return out;
}

// A match by device ID wins; the IP is checked only when the ID is empty or not found, and an
// empty IP never matches.
bool IsListedDevice(CDeviceList& devices, const _stNetDeviceAddr& record) {
    const std::string id = RecordDeviceId(record);
    if (!id.empty() && devices.FindByDevNumId(id.c_str())) return true;
    const std::string ip = RecordIp(record);
    return !ip.empty() && AddressRegistered(devices, ip.c_str());
}

// Linear probe upward from kPreviewId: with 8888 and 8889 taken, the result is 8890.
int PreviewDeviceId(CDeviceList& devices) {
    int id = kPreviewId;
    while (devices.FindDevice(id))
        ++id;
    return id;
}

// Only types 1, 2, 3 and 5 get a preview device; type 5 keeps an empty user and password. The
// device always has one channel, uses the IP as its name and both addresses, and takes the id the
// caller passes.
std::unique_ptr<CDevice> BuildPreviewDevice(const _stNetDeviceAddr& r, int deviceId, const DeviceDefaults& d,
                                            const DeviceFactory& factory) {
    Credentials c;
    switch (r.vendorType) {
        case 1:
            c = {d.adminUser, d.adminPassword};
            break;
        case 2:
            c = {d.factoryUser, d.factoryPassword};
            break;
        case 3:
            c = {d.adminUser, ""};
            break;
        case 5:
            break;
        default:
            return nullptr;  // QV and JS have no preview
    }
    std::unique_ptr<CDevice> dev = factory.CreateDevice(static_cast<int>(r.vendorType));
    if (!dev) return nullptr;
    const std::string ip = RecordIp(r);
    dev->Stored().SetName(ip.c_str());
    dev->SetDeviceId(deviceId);
    dev->Stored().SetControlPort(r.controlPort);
    dev->Stored().SetMediaPort(r.mediaPort);
    dev->Stored().SetUserName(c.user.c_str());
    dev->Stored().SetPassword(c.password.c_str());
    dev->Stored().SetChannelCount(1);
    dev->Stored().SetAddress(ip.c_str());
    dev->Stored().SetAddress2(ip.c_str());
    return dev;
}

bool ApplyNetworkChange(_stNetDeviceAddr& listed, const _stNetDeviceAddr& changed,
                        const NetworkChange& send) {
    // Without a send callback, or when it returns false, `listed` keeps its old value; the copy is
    // assigned only after success.
    if (!send || !send(changed)) return false;
    listed = changed;
    return true;
}

// Ports are taken as given; the IP and gateway are trimmed of blanks while the MAC and mask are
// not, and each text is cut to its field by PutField.
_stNetDeviceAddr WithNetworkFields(const _stNetDeviceAddr& record, const NetworkFields& f) {
    _stNetDeviceAddr out = record;
    out.controlPort = f.port;
    out.mediaPort = f.webPort;
    PutField(out.ip, TrimBlanks(f.ip));
    PutField(out.mac, f.mac);
    PutField(out.mask, f.mask);
    PutField(out.gateway, TrimBlanks(f.gateway));
    return out;
}

std::optional<std::vector<std::string>> BatchAddresses(const std::string& fromText, int to, int count) {
    const std::string from = TrimBlanks(fromText);
    if (from.empty() || to < 0 || !IsValidIPAddress(from.c_str())) return std::nullopt;
    const auto dot = from.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string prefix = from.substr(0, dot + 1);
    int n = 0;
    for (char c : from.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::nullopt;  // a host name has no number to count from
        n = n * 10 + (c - '0');
        if (n > 255) return std::nullopt;
    }
    if (count > 0 && n + count - 1 > 254) return std::nullopt;
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(n + i));
    return out;
}

// Only the IP field of the copy changes; the rest of the listed record is sent as it is.
bool ApplyBatchAddress(_stNetDeviceAddr& listed, const std::string& address, const NetworkChange& send) {
    _stNetDeviceAddr changed = listed;
    PutField(changed.ip, address);
    return ApplyNetworkChange(listed, changed, send);
}

}  // namespace kv
