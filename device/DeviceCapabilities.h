#pragma once
// What a device or a vendor library can do beyond the core every family has. A family's class
// derives from the interfaces it implements; callers ask the device (CDevice::As<Cap>()) or the
// library (CAVLibrary::As<Cap>()) and get null when the family lacks it. Every answer keeps
// one meaning across the families: the family's adapter turns its library's own codes into it.
#include <chrono>
#include <cstdint>

#include "wire/ColourBlocks.h"
#include "wire/DeviceTypes.h"
#include "wire/NetDeviceAddr.h"
#include "wire/PTZCommand.h"

class CKlyPltLibrary;

namespace kv {

// The maker's library answers a request only yes or no, and says no when its own wait (5 s)
// ends: a no that took at least this long is told as the device not answering, not a refusal.
inline constexpr std::chrono::milliseconds kNoAnswerAfter{2500};

// Remote configuration blocks (the configuration pages, the network page, the firmware check).
// Nonzero when the device gave or took the block.
class IRemoteParams {
public:
    virtual ~IRemoteParams() = default;
    virtual int GetParam(int ch, int type, void* block) { return (void)ch, (void)type, (void)block, 0; }
    virtual int SetParam(int ch, int type, const void* block) { return (void)ch, (void)type, (void)block, 0; }
    virtual int SetDefaultParam(int ch, int type) { return (void)ch, (void)type, 0; }
};

// Pan, tilt, zoom, presets and cruise. Nonzero when the camera took the command.
class IPtzControl {
public:
    virtual ~IPtzControl() = default;
    virtual int PTZControl(int ch, const _stPTZCommand* command) = 0;
};

// Two-way audio with the device.
class ITalk {
public:
    virtual ~ITalk() = default;
    virtual int StartTalk() = 0;
    virtual int StopTalk() = 0;
    virtual int SetTalkVolume(std::uint16_t volume) { return (void)volume, 0; }
    // Talk carried by the platform server, its sound played in `window`.
    virtual int StartPlatformTalk(int ignored, SurfaceId window) { return (void)ignored, (void)window, 0; }
};

// Firmware upgrade: the request, then the file piece by piece. Nonzero when the device took it.
class IFirmwareUpdate {
public:
    virtual ~IFirmwareUpdate() = default;
    virtual int UpdateRequest(int ignored, const void* request) = 0;
    virtual int UpdateFile(int ignored, const void* pieceHeader, const void* data) = 0;
};

// Reboot, factory reset, the device log, alarm outputs and recording on the device, and the
// reply event those commands wait on.
class IDeviceControl {
public:
    virtual ~IDeviceControl() = default;
    virtual int Reboot() { return 0; }
    virtual int GetLog(void* buffer) { return (void)buffer, 0; }
    virtual int ResetParam() { return 0; }
    virtual int ClearAlarm(int deviceId, int ch, const std::uint8_t* mask) { return (void)deviceId, (void)ch, (void)mask, 1; }
    virtual int StartRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) {
        return (void)deviceId, (void)ch, (void)channelAndOn, 1;
    }
    virtual int StopRemoteRecord(int deviceId, int ch, const std::uint8_t* channelAndOn) {
        return (void)deviceId, (void)ch, (void)channelAndOn, 1;
    }
    virtual int ReservedOperation(int a, int b, int c, int d, int e) {
        return (void)a, (void)b, (void)c, (void)d, (void)e, 0;
    }
    virtual int WaitReply() { return 1; }
    virtual void SignalReply() {}
    virtual int GetReplyResult() { return 1; }
};

// The device cuts a rectangle of the picture out for the live window (digital zoom).
class IDigitalZoom {
public:
    virtual ~IDigitalZoom() = default;
    virtual int SetSrcRect(int deviceId, int ch, const DeviceRect* rect, int on) = 0;
    virtual int GetSrcRect(int deviceId, int ch, DeviceRect* rect) { return (void)deviceId, (void)ch, (void)rect, 1; }
};

// The vendor library writes a live channel to a file of its own format.
class ISdkRecord {
public:
    virtual ~ISdkRecord() = default;
    virtual int StartSdkRecord(int ignored, int ch, const char* filePath, int ignored2) {
        return (void)ignored, (void)ch, (void)filePath, (void)ignored2, 0;
    }
    virtual int StopSdkRecord(int ignored, int ch) { return (void)ignored, (void)ch, 1; }
};

// The picture colours of a channel, read and written on the device. They wait for the device:
// run them on a device worker. False when the device refused or did not answer. The colours
// are kv::PictureColours (wire/ColourBlocks.h), brightness first.
class IPictureColour {
public:
    virtual ~IPictureColour() = default;
    virtual bool ReadColours(int ch, PictureColours& out) = 0;
    virtual bool WriteColours(int ch, const PictureColours& colours) = 0;
    // The colours written back as the "restore" of the colour panel; a family whose block
    // carries bytes of the device's own keeps them.
    virtual bool RestoreColours(int ch, const PictureColours& colours) { return WriteColours(ch, colours); }
};

// A device reached through the platform server: its platform number names it there.
class IPlatformRelay {
public:
    virtual ~IPlatformRelay() = default;
    // The platform number (copied into `out` when given, which holds 64 bytes).
    virtual const char* GetDevNum(char* out) = 0;
    virtual void SetDevNum(const char* text) = 0;
    virtual void SetPlatformLibrary(CKlyPltLibrary* library) = 0;
};

// --- Library capabilities ---

// New network settings for a device the LAN search found (the record's IP, mask, gateway and
// ports); nonzero when the device took them.
class INetworkChange {
public:
    virtual ~INetworkChange() = default;
    virtual int ChangeNetwork(const _stNetDeviceAddr& record) = 0;
};

// A library whose LAN search posts one text record per found device instead of calling the
// search callback (the text turns into a search record through ParseJSSearchRecord).
using SearchTextFunc = void (*)(void* user, std::uint32_t message, const char* text, std::uint32_t length);
class ITextSearch {
public:
    virtual ~ITextSearch() = default;
    // Null clears it; once it returns, the previous pair is never called again.
    virtual void SetSearchText(SearchTextFunc post, void* user) = 0;
};

// A library that carries every device's messages and packets on library-wide callbacks, named
// by device id, and whose search runs until it is stopped.
class ILibraryRelay {
public:
    virtual ~ILibraryRelay() = default;
    virtual void SetMessageCallback(DeviceMessageFunc func, void* user) = 0;
    virtual void SetDataCallback(DeviceDataFunc func, void* user) = 0;
    virtual int StopSearch() = 0;
};

}  // namespace kv
