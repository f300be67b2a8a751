#pragma once
// The add and modify device form without widgets: its first values by login type, the
// credentials a type brings, its checks, and what OK does to a device in each mode.
#include <memory>
#include <string>

#include "devicetree/DeviceDefaults.h"

class CDevice;

namespace kv {

class DeviceFactory;

// Limits of the device record's fields (bytes, without the terminator).
constexpr std::size_t kMaxLoginText = 7;
constexpr std::size_t kMaxAddressText = 31;
constexpr std::size_t kMaxNameText = 63;
constexpr int kMaxFormChannels = 32;

// The type combo: index -> vendor type code, and back (-1 when the form cannot show a code).
int FormTypeCode(int index);
int FormTypeIndex(int typeCode);
// The combo's item texts (source texts).
const char* FormTypeText(int index);
constexpr int kFormTypeCount = 5;

struct DeviceFormValues {
    int typeIndex = 0;  // -1: none selected
    int netMode = 0;    // 0 LAN, 1 WAN
    std::string name;
    std::string address;
    std::string user;
    std::string password;
    std::string mediaPort = "3000";  // the port the device is logged in on
    std::string webPort = "80";
    std::string channels = "1";
    int loginMethod = 0;  // 0 the program logs in, 1 the device registers with a server

    bool operator==(const DeviceFormValues&) const = default;
};

// The form as the add dialog opens it: platform login (LoginType 0) "SPD", "WAN" and the
// hidden login method 1, else "IPC-TI", "LAN" and 0; name and address the opener's text;
// user and password the factory pair whatever the type.
DeviceFormValues InitialForm(int loginType, const std::string& address, const DeviceDefaults& defaults);
// The operator picked another type: its user and password.
void ApplyTypeCredentials(DeviceFormValues& form, int typeIndex, const DeviceDefaults& defaults);
// The form filled from a device (edit mode); a type the combo cannot show leaves the index.
void FillForm(DeviceFormValues& form, const CDevice& device);

// The outcome of OK's checks: empty text when accepted, else the message (source text) and the
// caption "tips".
struct FormCheck {
    std::string message;
    bool ok() const { return message.empty(); }
};
// Ports and channel count parsed from the form (after CheckForm accepted it).
struct FormNumbers {
    std::uint16_t mediaPort = 0;
    std::uint16_t webPort = 0;
    int channels = 0;
};
// The checks both modes share (numbers, channel count, login length), then the mode's own:
// add needs a name and an address; edit needs a usable IPv4 address or a resolvable host
// name (blanks at both ends removed first).
FormCheck CheckForm(const DeviceFormValues& form, bool editMode, FormNumbers* numbers = nullptr);

// Add mode: a new device of the selected type, filled from the form (version "048", channels
// "CH01".. not playing); null when no type is selected or the family is not registered.
std::unique_ptr<CDevice> CreateFromForm(const DeviceFormValues& form, const FormNumbers& numbers,
                                        const DeviceFactory& factory);
// Edit mode: whether OK must disconnect the device first (it is logged in and its control port,
// media port, address or channel count differs from the form).
bool EditNeedsReconnect(const CDevice& device, const DeviceFormValues& form, const FormNumbers& numbers);
// Edit mode: the form into the device (name and address trimmed; channel names kept).
void StoreEdit(CDevice& device, const DeviceFormValues& form, const FormNumbers& numbers);

std::string TrimBlanks(const std::string& text);

}  // namespace kv
