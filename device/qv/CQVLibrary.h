#pragma once
// The QV family's library object: the LAN search through the cameras' HDS/1.0 multicast
// search, and the family's settings (the built-in passwords and the stream road).
#include <cstdint>
#include <mutex>
#include <string>

#include "device/CAVLibrary.h"
#include "device/libnetlivec/search_client/HdsSearchClient.h"

class CIni;

class CQVLibrary final : public CAVLibrary {
public:
    static constexpr const char* kSearchGroup = "239.255.255.250";
    static constexpr std::uint16_t kSearchLocalPort = 8004;
    static constexpr std::uint16_t kSearchPort = 8002;
    // Section of the program's settings file with the family's settings.
    static constexpr const char* kSettingsSection = "QVCamera";

    CQVLibrary();
    ~CQVLibrary() override;

    // Reads the family's settings from the program's "Orvik.ini" and readies the search;
    // returns nonzero as every family's library does. The search client itself (its multicast group and port) starts at the first
    // Search, so a program that never searches joins no group.
    int Init() override;
    // Stops the search client; its receive thread is joined, so no result arrives afterwards.
    // A search after Cleanup sends nothing until the next Init.
    int Cleanup() override;
    // Starts the search client when it does not run yet (with its found-device callback) and
    // sends one search request; 1 (a search client that cannot start leaves the family without
    // LAN search).
    int Search() override;

    // Applies the settings of a settings file: the camera password used when a device has
    // none, the talk call's user and password, and the stream protocol, transport and RTSP
    // port of new devices. Missing keys keep the shipped values.
    static void ApplySettings(const CIni& ini);

    // One found camera (on the search client's receive thread); user is the library.
    static void OnSearchResult(HdsClient* engine, const char* statusOrMethod, const HdsFoundDevice* device,
                               void* user);
    // The search record of one found camera.
    static _stNetDeviceAddr MakeSearchRecord(const HdsFoundDevice& device);

    bool SearchRunning() const;

private:
    bool StartClientLocked();

    mutable std::mutex clientMutex_;
    bool initialised_ = false;
    HdsClient* client_ = nullptr;
};
