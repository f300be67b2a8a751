#pragma once
// The LangChi family's library holder: starts and releases the vendor libraries once for the
// whole program, searches the LAN and changes the network settings of a found camera.
#include <array>
#include <map>
#include <mutex>
#include <string>

#include "device/CAVLibrary.h"
#include "device/DeviceCapabilities.h"
#include "sdk/camsearch/ICamSearch.h"
#include "sdk/netclient/INetClient.h"
#include "wire/DeviceTypes.h"

class CLangChiLibrary : public CAVLibrary, public kv::INetworkChange {
public:
    CLangChiLibrary();  // on the program's libraries
    CLangChiLibrary(kv::lc::INetClient& net, kv::lc::ICamSearch& search);
    ~CLangChiLibrary() override;

    // Starts the search library and the network library (once, for every LangChi device).
    int Init() override;
    // Releases both; the devices must be gone by then.
    int Cleanup() override;
    int Search() override;

    // Sends a found camera's new network settings, with the search values that camera reported.
    // A null record, or a camera no search has reported, gives 0.
    int ModifyNetParam(const _stNetDeviceAddr* record);
    int ChangeNetwork(const _stNetDeviceAddr& record) override { return ModifyNetParam(&record); }

    // The search library's callback: it carries no user value, so it finds the program's one
    // LangChi library through a process-wide pointer.
    static void OnSearchResult(std::uint32_t unused, const char* identifier, const char* ip,
                               const std::uint8_t* mac, std::uint16_t port2, std::uint16_t port,
                               const char* mask, const char* gateway, const char* textB, const char* textA,
                               std::uint16_t value, std::uint32_t channels);
    // Hexadecimal text (at most 8 digits) to its value; 0 for anything else.
    static std::uint32_t HexTextToValue(const std::string& text);

private:
    // What a search reported of one camera beyond the common record, needed to change it.
    struct Kept {
        std::array<char, 32> textA{};
        std::array<char, 32> textB{};
        std::uint16_t value = 0;
    };
    void HandleResult(const char* identifier, const char* ip, const std::uint8_t* mac, std::uint16_t port2,
                      std::uint16_t port, const char* mask, const char* gateway, const char* textB,
                      const char* textA, std::uint16_t value, std::uint32_t channels);

    kv::lc::INetClient& net_;
    kv::lc::ICamSearch& search_;
    std::mutex keptMutex_;
    std::map<std::array<std::uint8_t, 6>, Kept> kept_;  // by MAC
    bool started_ = false;
};
