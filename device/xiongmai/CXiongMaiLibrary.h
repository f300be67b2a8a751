#pragma once
// The XiongMai family's library object: starts the network library for the program's life and
// searches the LAN for the family's devices.
#include <array>
#include <cstdint>

#include "device/CAVLibrary.h"
#include "sdk/netsdk/INetSdk.h"

class CXiongMaiLibrary final : public CAVLibrary {
public:
    static constexpr std::size_t kSearchBufferSize = 24000;  // 100 records of 240 bytes
    static constexpr int kSearchWaitMs = 4000;

    CXiongMaiLibrary();
    explicit CXiongMaiLibrary(kv::xm::INetSdk& sdk);
    ~CXiongMaiLibrary() override;

    int Init() override;     // 1: the constructor started the library
    int Cleanup() override;  // 0: the destructor releases it
    // Blocks for the search (up to 4 s); every record found goes to the search callback on this
    // thread. Always 1.
    int Search() override;

    std::uint32_t GetFoundCount() const { return foundCount_; }

    // The search result a 240-byte record of the library gives.
    static _stNetDeviceAddr ToNetDeviceAddr(const std::uint8_t* record);

private:
    kv::xm::INetSdk& sdk_;
    std::array<std::uint8_t, kSearchBufferSize> searchBuffer_{};
    std::uint32_t foundCount_ = 0;
};
