#pragma once
// The calls the Hikvision adapter makes into the vendor's library ("HCNetSDK.dll"), by their
// names. Devices hold the table by reference, so tests can point them at a recording mock.
// The library draws live video into the window itself and plays talk itself: no stream data
// comes back. A login whose connection is lost (or whose live video stops arriving) is logged in
// again by the library on its reconnect interval, its live streams restored under the same
// handles; the exception callback reports the loss and the return.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::hik {

// A window handle: a surface id of the media layer, 0 = no window.
using HikWindow = std::uint32_t;

// Never registered by the adapter (it passes null); kept for the call shapes.
using RealDataFunc = void (*)(int playHandle, std::uint32_t kind, const std::uint8_t* data,
                              std::uint32_t length, void* user);
using VoiceDataFunc = void (*)(int talkHandle, const std::uint8_t* data, std::uint32_t length,
                               std::uint8_t flag, void* user);

// (exception, login id, play handle or 0, user); on a thread of the library.
using ExceptionFunc = void (*)(std::uint32_t exception, int loginId, int handle, void* user);

// What the exception callback reports.
constexpr std::uint32_t kExceptionExchange = 0x8000;   // the login's connection is lost
constexpr std::uint32_t kExceptionPreview = 0x8003;    // a live stream is lost (its play handle)
constexpr std::uint32_t kPreviewReconnected = 0x8015;  // a live stream plays again (its play handle)
constexpr std::uint32_t kExchangeResumed = 0x8017;     // the login is connected again

constexpr std::size_t kDeviceInfoSize = 84;
constexpr std::uint32_t kDeviceConfigCommand = 1062;
constexpr std::size_t kDeviceConfigSize = 50792;
constexpr std::size_t kFirstChannelOffset = 16;  // u32: the SDK number of the device's channel 0
constexpr std::uint32_t kSubStreamLink = 0x80000000u;

// Live-video client record, 16 bytes: u32 SDK channel, u32 link mode (bit 31: sub stream),
// the window handle, u32 0.
struct HikClientInfo {
    static constexpr std::size_t kSize = 16;
    std::uint32_t channel = 0;
    std::uint32_t linkMode = 0;
    HikWindow window = 0;
};
std::array<std::uint8_t, HikClientInfo::kSize> EncodeClientInfo(const HikClientInfo& info);
HikClientInfo DecodeClientInfo(std::span<const std::uint8_t, HikClientInfo::kSize> in);

class IHcNetSdk {
public:
    virtual ~IHcNetSdk() = default;

    virtual bool NET_DVR_Init() = 0;
    virtual bool NET_DVR_Cleanup() = 0;
    // Library-wide: one callback for every login (null removes it; a removal waits for calls
    // on other threads). `message` and `window` are not used. A table that keeps no logins
    // alive answers false.
    virtual bool NET_DVR_SetExceptionCallBack_V30(std::uint32_t, HikWindow, ExceptionFunc, void*) {
        return false;
    }
    // The pause between attempts to log a lost login in again (ms, 0 keeps it), and whether
    // lost logins are logged in again at all.
    virtual bool NET_DVR_SetReconnect(std::uint32_t, int) { return false; }
    // The login id, or -1.
    virtual int NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                  const char* password, std::uint8_t* deviceInfo) = 0;
    virtual bool NET_DVR_Logout(int loginId) = 0;
    virtual bool NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, std::uint8_t* buffer,
                                      std::uint32_t size, std::uint32_t* returned) = 0;
    // client: the 16-byte client record. The play handle, or a negative value.
    virtual int NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, RealDataFunc func, void* user,
                                     int blocked) = 0;
    virtual bool NET_DVR_StopRealPlay(int playHandle) = 0;
    // The frames a live stream has received since it started (what the library drew); 0 for
    // an unknown handle.
    virtual std::uint64_t RealPlayFrames(int /*playHandle*/) { return 0; }
    virtual bool NET_DVR_MakeKeyFrame(int playHandle, int channel) = 0;
    virtual bool NET_DVR_MakeKeyFrameSub(int playHandle, int channel) = 0;
    virtual bool NET_DVR_Volume(int playHandle, std::uint16_t volume) = 0;
    virtual bool NET_DVR_OpenSoundShare(int playHandle) = 0;
    virtual bool NET_DVR_CloseSoundShare(int playHandle) = 0;
    virtual bool NET_DVR_CapturePicture(int playHandle, const char* path) = 0;
    virtual bool NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) = 0;
    virtual bool NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) = 0;
    virtual bool NET_DVR_PTZTrack(int playHandle, std::uint32_t command) = 0;
    // The talk handle (1 or more), or a value below 1.
    virtual int NET_DVR_StartVoiceCom(int loginId, VoiceDataFunc func, void* user) = 0;
    virtual bool NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) = 0;
    virtual bool NET_DVR_StopVoiceCom(int talkHandle) = 0;

    // Remote playback. The records are those of HikPlayRecords.h, passed as their bytes. A
    // table that offers no remote playback keeps these answers of failure.
    // cond: 160-byte search condition. The find handle, or -1.
    virtual int NET_DVR_FindFile_V40(int, const std::uint8_t*) { return -1; }
    // found: 188 bytes. One of the HikFindResult codes.
    virtual int NET_DVR_FindNextFile_V30(int, std::uint8_t*) { return -1; }
    // Ends a search, also one still running; its handle is invalid afterwards.
    virtual bool NET_DVR_FindClose_V30(int) { return false; }
    // request: 160 bytes. The playback handle, or -1. The playback begins at control 1.
    virtual int NET_DVR_PlayBackByTime_V40(int, const std::uint8_t*) { return -1; }
    virtual bool NET_DVR_PlayBackControl(int, std::uint32_t, std::uint32_t, std::uint32_t*) { return false; }
    virtual bool NET_DVR_PlayBackControl_V40(int, std::uint32_t, const void*, std::uint32_t, void*,
                                             std::uint32_t*) {
        return false;
    }
    virtual bool NET_DVR_StopPlayBack(int) { return false; }
    virtual bool NET_DVR_PlayBackCaptureFile(int, const char*) { return false; }
    virtual bool NET_DVR_PlayBackSaveData(int, const char*) { return false; }
    virtual bool NET_DVR_StopPlayBackSave(int) { return false; }
    // time: the 24-byte time record of the picture shown.
    virtual bool NET_DVR_GetPlayBackOsdTime(int, std::uint8_t*) { return false; }
    // Percent played, or -1.
    virtual int NET_DVR_GetPlayBackPos(int) { return -1; }
    // cond: 116 bytes. The download handle, or -1. The download begins at control 1.
    virtual int NET_DVR_GetFileByTime_V40(int, const char*, const std::uint8_t*) { return -1; }
    // Percent downloaded, 100 when the file is complete, -1 when it failed or is unknown.
    virtual int NET_DVR_GetDownloadPos(int) { return -1; }
    virtual bool NET_DVR_StopGetFile(int) { return false; }
    // params: 88-byte backup parameters. The backup handle, or -1.
    virtual int NET_DVR_BackupByTime(int, const std::uint8_t*) { return -1; }
    // state: percent 0-99 or a HikBackupState.
    virtual bool NET_DVR_GetBackupProgress(int, std::uint32_t*) { return false; }
    virtual bool NET_DVR_StopBackup(int) { return false; }
};

// The process's library.
IHcNetSdk& DefaultHcNetSdk();

}  // namespace kv::hik
