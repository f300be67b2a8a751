#pragma once
// The I8 family's library holder: starts the vendor library, discovers cameras on the LAN and
// changes the network settings of a found camera.
#include <mutex>
#include <string>

#include "device/CAVLibrary.h"
#include "device/DeviceCapabilities.h"
#include "sdk/i8netsdk/II8NetSdk.h"
#include "wire/DeviceTypes.h"

class CIni;

class CI8Library : public CAVLibrary, public kv::INetworkChange {
public:
    // The account the network change presents to the camera unless configured otherwise.
    static constexpr const char* kDefaultModifyUser = "admin";
    static constexpr const char* kDefaultModifyPassword = "";
    // Section of the program's settings file ("Orvik.ini") with the family's settings.
    static constexpr const char* kSettingsSection = "I8Camera";

    CI8Library();  // on the program's library
    explicit CI8Library(kv::i8::II8NetSdk& sdk);
    // Stops a discovery in progress, so no result reaches a freed library.
    ~CI8Library() override;

    // Starts the library and reads the family's settings from the program's "Orvik.ini".
    int Init() override;
    int Cleanup() override;
    int Search() override;

    // Builds the network-change record from a search result and hands it to the library;
    // the library's answer (nonzero on success). A null record gives 0.
    int ModifyIPC(const _stNetDeviceAddr* record);
    int ChangeNetwork(const _stNetDeviceAddr& record) override { return ModifyIPC(&record); }
    // The account of the network change (a setting; one pair for the whole family).
    void SetModifyCredentials(const std::string& user, const std::string& password);
    // Takes the network change's account from a settings file (keys ModifyUser and
    // ModifyPassword); missing keys give the shipped account.
    void ApplySettings(const CIni& ini);

    // Turns one discovery record into a search result for the search callback.
    void ReportDiscovered(const std::uint8_t* record);
    static void OnDiscovery(const std::uint8_t* record, void* user);
    // Channel count named in a model text: "4CH", "9CH", "16CH", "32CH", "36CH", first match
    // in that order; 0 when none.
    static std::uint32_t ChannelsFromModel(const std::string& model);

private:
    kv::i8::II8NetSdk& sdk_;
    std::mutex credentialsMutex_;
    std::string modifyUser_ = kDefaultModifyUser;
    std::string modifyPassword_ = kDefaultModifyPassword;
};
