#pragma once
// "Platform.ini" section [Platform]: the platform account and server record (CPlatformData)
// that the platform login reads and saves. The password is kept sealed (SecretBox); a value
// found in the clear is read as the password and sealed at the next save. The file is 0600.
#include <string>
#include <string_view>

#include "device/pltserver/CPlatformData.h"

namespace kv {

class SecretBox;

// Stands for the password when the file has none.
constexpr char kPlatformPasswordPlaceholder[] = "x";

enum class PlatformFileLoad {
    kLoaded,
    kMissing,  // no file: the defaults
    kRefused,  // not a platform record: renamed to *.bad, the defaults
    kKept,     // cannot be read or renamed: the defaults, the file kept
};
struct PlatformFileResult {
    PlatformFileLoad outcome = PlatformFileLoad::kLoaded;
    std::string detail;  // what went wrong, for the log and the operator
};

// Every field from the file, the defaults for missing keys (a missing file gives all of them):
// Name "x", Psd the placeholder, PlatformIp "0.0.0.0." (with the final dot), DBServerIp
// "0.0.0.0", the numbers 0. A sealed password that does not open reads as empty (logged).
// A file without a [Platform] section, without a server address and port a login can use, or
// with a text longer than its field is refused and gives the defaults.
PlatformFileResult LoadPlatformData(const std::string& path, CPlatformData& out, SecretBox& box);
// A server address a login can use: an IPv4 address other than 0.0.0.0, or a host name.
bool UsablePlatformAddress(std::string_view address);
// Writes the seven keys in the order Enable, Name, Psd, PlatformIp, PlatformPort, DwPower,
// DBServerIp. False when the file cannot be written (it is left as it was) or the password
// cannot be sealed (its key is then not written, never in the clear).
bool SavePlatformData(const std::string& path, const CPlatformData& data, SecretBox& box);

}  // namespace kv
