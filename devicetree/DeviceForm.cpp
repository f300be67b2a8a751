/*
 * Holds the add and edit device form's logic without widgets: combo index to vendor type code,
 * first values and type credentials, validation, and writing the form into a device. CheckForm is
 * the gate on OK: only it parses the port and channel texts into FormNumbers, which
 * CreateFromForm, EditNeedsReconnect and StoreEdit all take. So it must accept the form before any
 * of those runs. Add mode builds a new device through the factory; edit mode writes into an
 * existing one.
 */
#include "devicetree/DeviceForm.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "device/CDevice.h"
#include "device/DeviceFactory.h"
#include "platform/TextHelpers.h"
#include "wire/DeviceTypes.h"

namespace kv {

namespace {

constexpr int kTypeCodes[kFormTypeCount] = {DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8, DEVICE_TYPE_QV,
                                            DEVICE_TYPE_JS, DEVICE_TYPE_XIONGMAI};
constexpr const char* kTypeTexts[kFormTypeCount] = {"IPC-TI", "NVR", "IPC-HI", "SPD", "IPC-HI NEW"};

// Accepts only a whole decimal text in 0..max: empty, longer than 10 characters, signed, or with
// anything after the digits is refused. For example "3000" gives 3000, "12a" fails the end check
// and "65536" against 65535 fails the range check.
bool ParseNumber(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 10) return false;
    long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0 || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int FormTypeCode(int index) {
    // An index outside the combo gives 0, which CreateFromForm reads as no type selected.
    return index >= 0 && index < kFormTypeCount ? kTypeCodes[index] : 0;
}

int FormTypeIndex(int typeCode) {
    for (int i = 0; i < kFormTypeCount; ++i)
        if (kTypeCodes[i] == typeCode) return i;
    return -1;
}

const char* FormTypeText(int index) {
    return index >= 0 && index < kFormTypeCount ? kTypeTexts[index] : "";
}

DeviceFormValues InitialForm(int loginType, const std::string& address, const DeviceDefaults& defaults) {
    DeviceFormValues f;
    // Login type 0 preselects index 3 ("SPD"), WAN and login method 1. Any other login type gives
    // index 0, LAN and method 0.
    const bool platform = loginType == 0;
    f.typeIndex = platform ? 3 : 0;
    f.netMode = platform ? 1 : 0;
    f.loginMethod = platform ? 1 : 0;
    f.name = address;
    f.address = address;
    f.user = defaults.factoryUser;
    f.password = defaults.factoryPassword;
    return f;
}

// The index is stored even when it matches no case (for example -1); the credentials are then left
// as they were.
void ApplyTypeCredentials(DeviceFormValues& form, int typeIndex, const DeviceDefaults& d) {
    form.typeIndex = typeIndex;
    switch (typeIndex) {
        case 0:
            form.user = d.factoryUser;
            form.password = d.factoryPassword;
            break;
        case 1:
        case 2:
        case 3:
            form.user = d.adminUser;
            form.password = d.adminPassword;
            break;
        // The last family takes the admin user with an empty password.
        case 4:
            form.user = d.adminUser;
            form.password.clear();
            break;
        default:
            break;
    }
}

void FillForm(DeviceFormValues& f, const CDevice& device) {
    f.name = device.Stored().GetName();
    f.address = device.Stored().GetAddress();
    // The record's control port fills the form's mediaPort and its media port fills webPort, the
    // same pairing that CreateFromForm and StoreEdit write back.
    f.mediaPort = std::to_string(device.Stored().GetControlPort());
    f.webPort = std::to_string(device.Stored().GetMediaPort());
    f.channels = std::to_string(device.Stored().GetChannelCount());
    f.user = device.Stored().GetUserName();
    f.password = device.Stored().GetPassword();
    f.loginMethod = device.Stored().GetLoginType();
    f.netMode = device.Stored().GetLoginNetMode();
    const int index = FormTypeIndex(device.GetDeviceType());
    if (index >= 0) f.typeIndex = index;
}

FormCheck CheckForm(const DeviceFormValues& form, bool editMode, FormNumbers* numbers) {
    long media = 0, web = 0, channels = 0;
    // The number checks run first, so a non-numeric field is reported before any other fault. A
    // channel count of 0 passes every check.
    if (!ParseNumber(form.mediaPort, 65535, &media) || !ParseNumber(form.webPort, 65535, &web) ||
        !ParseNumber(form.channels, 999999, &channels))
        return {"Please enter an integer."};
    if (channels > kMaxFormChannels) return {"The Max Chanle is Four"};
    // The record keeps 7 characters of each: a longer login would fail later without a word.
    if (form.user.size() > kMaxLoginText || form.password.size() > kMaxLoginText)
        return {"login user and password can have at most 7 characters"};
    // Add mode only checks that name and address are present and short enough. Edit mode trims the
    // address and also requires it to pass IsValidIPAddress.
    if (!editMode) {
        if (form.name.empty() || form.address.empty()) return {"IP address and device name can not be empty"};
        if (form.address.size() > kMaxAddressText) return {"IP address is error"};
    } else {
        const std::string address = TrimBlanks(form.address);
        if (address.empty() || address.size() > kMaxAddressText || !IsValidIPAddress(address.c_str()))
            return {"IP address is error"};
    }
    // The numbers are written only after every check passed; the casts cannot truncate because
    // both ports were limited to 65535.
    if (numbers)
        *numbers = {static_cast<std::uint16_t>(media), static_cast<std::uint16_t>(web),
                    static_cast<int>(channels)};
    return {};
}

std::unique_ptr<CDevice> CreateFromForm(const DeviceFormValues& form, const FormNumbers& n,
                                        const DeviceFactory& factory) {
    const int code = FormTypeCode(form.typeIndex);
    if (!code) return nullptr;
    std::unique_ptr<CDevice> d = factory.CreateDevice(code);
    if (!d) return nullptr;
    d->SetSoftVersion("048");
    d->Stored().SetName(form.name.c_str());
    d->Stored().SetLoginType(static_cast<std::uint8_t>(form.loginMethod));
    d->Stored().SetLoginNetMode(form.netMode);
    d->Stored().SetAddress(form.address.c_str());
    // The second address is filled only for login method 0. StoreEdit fills it whatever the
    // method.
    if (form.loginMethod == 0) d->Stored().SetAddress2(form.address.c_str());
    d->Stored().SetControlPort(n.mediaPort);
    d->Stored().SetMediaPort(n.webPort);
    d->Stored().SetUserName(form.user.c_str());
    d->Stored().SetPassword(form.password.c_str());
    d->Stored().SetChannelCount(n.channels);
    // Each channel is named from 1: channel 0 becomes "CH01" and channel 9 becomes "CH10".
    for (int ch = 0; ch < n.channels; ++ch) {
        char name[16];
        std::snprintf(name, sizeof name, "CH%02d", ch + 1);
        d->Stored().SetChannelName(ch, name);
        d->Stored().SetChannelPlaying(ch, 0);
    }
    return d;
}

bool EditNeedsReconnect(const CDevice& device, const DeviceFormValues& form, const FormNumbers& n) {
    // A device that is not logged in never needs a reconnect. Name, user and password changes
    // never trigger one either.
    if (!device.IsLoggedIn()) return false;
    return device.Stored().GetControlPort() != n.mediaPort || device.Stored().GetMediaPort() != n.webPort ||
           std::strcmp(device.Stored().GetAddress(), TrimBlanks(form.address).c_str()) != 0 ||
           device.Stored().GetChannelCount() != n.channels;
}

void StoreEdit(CDevice& d, const DeviceFormValues& form, const FormNumbers& n) {
    // Name and address are trimmed, user and password are stored as typed, and existing channel
    // names are left in place.
    const std::string address = TrimBlanks(form.address);
    d.Stored().SetName(TrimBlanks(form.name).c_str());
    d.Stored().SetLoginType(static_cast<std::uint8_t>(form.loginMethod));
    d.Stored().SetLoginNetMode(form.netMode);
    d.Stored().SetControlPort(n.mediaPort);
    d.Stored().SetMediaPort(n.webPort);
    d.Stored().SetUserName(form.user.c_str());
    d.Stored().SetPassword(form.password.c_str());
    d.Stored().SetChannelCount(n.channels);
    d.Stored().SetAddress(address.c_str());
    d.Stored().SetAddress2(address.c_str());
}

}  // namespace kv
