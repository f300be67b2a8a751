#pragma once
// The maker's device library as a whole, for the program: started once, cleaned up at
// shut-down, asked for LAN searches. Its library-wide message and data callbacks carry every
// device's messages and packets, named by device id.
//
// Removal barrier: the relays reach the application only for devices attached here whose
// callback barrier is open, and hold that barrier for the whole call. Once the device list
// has quiesced a device, no message or packet of its id reaches the application.
#include <map>
#include <mutex>
#include <optional>

#include "device/CAVLibrary.h"
#include "device/CDevice.h"
#include "device/DeviceCapabilities.h"
#include "sdk/klydecodekit/IKlyDecodeKit.h"

class CKlyLibrary : public CAVLibrary, public kv::ILibraryRelay, public kv::INetworkChange {
public:
    CKlyLibrary();  // on the program's library
    explicit CKlyLibrary(IKlyDecodeKit& kit);
    // Takes its relays back from the library; no relay of this object runs once it returns.
    ~CKlyLibrary() override;

    int Init() override;
    int Cleanup() override;
    int Search() override;
    // Ends a search in progress (the search dialogs call it when they close).
    int StopSearch() override;
    // New network settings for a found device of the family (the record's IP, mask, gateway
    // and ports); nonzero when the device took them.
    int ModifyNetPara(const _stNetDeviceAddr& record);
    int ChangeNetwork(const _stNetDeviceAddr& record) override { return ModifyNetPara(record); }

    void SetMessageCallback(DeviceMessageFunc func, void* user) override;
    void SetDataCallback(DeviceDataFunc func, void* user) override;

    // Devices of the family name themselves by device id before they log in, and leave when
    // they are destroyed.
    static void AttachDevice(int id, CDevice::CallbackToken token);
    static void DetachDevice(int id, CDevice::CallbackToken token);

    // Packets and messages of a login that names no listed device (a playback's temporary
    // login) go to its tap. Removing a tap waits for its running call; a tap must not attach or
    // detach taps itself.
    struct Tap {
        void (*data)(std::uint8_t* packet, std::uint32_t length, void* user) = nullptr;
        void (*message)(std::uint16_t code, const char* text, std::uint16_t length, void* user) = nullptr;
        void* user = nullptr;
    };
    static void AttachTap(int id, Tap tap);
    static void DetachTap(int id);

    // The found-device record that the library's search message carries, or nothing for
    // another message, a short one, or a record of the skipped kind.
    static std::optional<_stNetDeviceAddr> FoundDevice(std::uint16_t code, std::uint32_t length,
                                                       const std::uint8_t* data);

private:
    static int MessageRelay(std::uint32_t id, std::uint16_t code, const char* text, std::uint16_t length,
                            void* user);
    static void DataRelay(std::uint32_t id, std::uint8_t channel, std::uint8_t* packet, std::uint32_t length,
                          void* user);
    static void SearchRelay(std::uint16_t code, std::uint32_t length, const std::uint8_t* data, void* user);
    static CDevice::CallbackGuard GuardDevice(std::uint32_t id);

    IKlyDecodeKit& kit_;
    std::mutex callbackMutex_;
    DeviceMessageFunc messageFunc_ = nullptr;
    void* messageUser_ = nullptr;
    DeviceDataFunc dataFunc_ = nullptr;
    void* dataUser_ = nullptr;
};
