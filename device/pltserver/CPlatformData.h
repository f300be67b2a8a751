#pragma once
// The platform account and server record that the platform client reads to connect and log in.
// Field order and widths are shared with the shell's "Platform.ini" store, which loads and
// saves this record.
#include <array>

class CPlatformData {
public:
    CPlatformData() = default;
    virtual ~CPlatformData();
    CPlatformData(const CPlatformData&) = default;
    CPlatformData& operator=(const CPlatformData&) = default;

    std::array<char, 16> Psd{};         // password, at most 15 characters
    int Enable = 0;                     // kept and written back
    std::array<char, 16> Name{};        // account name, at most 15 characters
    int PlatformPort = 0;               // TCP port of the platform server
    std::array<char, 32> DBServerIp{};  // kept and written back
    std::array<char, 32> PlatformIp{};  // platform server address text
    int DwPower = 0;                    // rights word of the last successful login
};
