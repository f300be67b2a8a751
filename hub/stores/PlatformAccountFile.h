#pragma once
// "Platform.ini" section [Platform]: the platform account and server record (CPlatformData)
// that the platform login reads and saves. The password is kept sealed (SecretBox); a value
// found in the clear is read as the password and sealed at the next save. The file is 0600.
#include <string>

#include "device/pltserver/CPlatformData.h"

namespace kv {

class SecretBox;

// Stands for the password when the file has none.
constexpr char kPlatformPasswordPlaceholder[] = "x";

// Every field from the file, the defaults for missing keys (a missing file gives all of them):
// Name "x", Psd the placeholder, PlatformIp "0.0.0.0." (with the final dot), DBServerIp
// "0.0.0.0", the numbers 0. A sealed password that does not open reads as empty (logged).
void LoadPlatformData(const std::string& path, CPlatformData& out, SecretBox& box);
// Writes the seven keys in the order Enable, Name, Psd, PlatformIp, PlatformPort, DwPower,
// DBServerIp. False when the file cannot be written (it is left as it was) or the password
// cannot be sealed (its key is then not written, never in the clear).
bool SavePlatformData(const std::string& path, const CPlatformData& data, SecretBox& box);

}  // namespace kv
