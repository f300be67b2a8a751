#pragma once
// The calls of the maker's device library KLYDecodeKit, by role, as one table. The program
// reaches the library only through this interface, so the device family can be pointed at the
// stand-in (KlyDecodeKit) or at a recording double in tests.
//
// Conventions: `id` is the device id the library found in the login record (record byte 0);
// it names the device in every later call and in every callback. Every call answers 0 for
// failure. Records pass as byte pointers of their fixed sizes: the login record 2652 bytes,
// the live-video and firmware requests 72 (KlyRecords.h), a piece header 4, parameter blocks
// the size of their type. Callbacks run on the library's own threads.
#include <cstdint>

#include "wire/DeviceTypes.h"

// (device id, message code, text, text length, user) -> int.
using KlyMessageCallBack = int (*)(std::uint32_t id, std::uint16_t code, const char* text,
                                   std::uint16_t length, void* user);
// (device id, channel, _stMediaPacket bytes, packet length, user).
using KlyRealDataCallBack = void (*)(std::uint32_t id, std::uint8_t channel, std::uint8_t* packet,
                                     std::uint32_t length, void* user);
// (message code, bytes at data, data, user). A found device comes as code 0x8F06 with the
// data {u16 0, u16 0, KlySearchRecord}.
using KlySearchCallBack = void (*)(std::uint16_t code, std::uint32_t length, const std::uint8_t* data,
                                   void* user);
// (found 144-byte KlyRecFile or null, last flag, user): one call per recording found, the last
// with the flag set; a search that finds nothing makes one call with a null record.
using KlyFileCallBack = void (*)(const std::uint8_t* record, int last, void* user);

// Parameter reads and writes, one pair per block type: (get call, set call, type code). Three
// groups by how the channel is passed: not at all, as one byte, or as 32 bits.
#define KLY_PARAM_CALLS_NO_CHANNEL(X)            \
    X(KLYVS_GetBaseParam, KLYVS_SetBaseParam, 0) \
    X(KLYVS_GetNetworkParam, KLYVS_SetNetworkParam, 1)
#define KLY_PARAM_CALLS_BYTE_CHANNEL(X)                 \
    X(KLYVS_GetRecordParam, KLYVS_SetRecordParam, 2)    \
    X(KLYVS_GetAudioParam, KLYVS_SetAudioParam, 3)      \
    X(KLYVS_GetMaskParam, KLYVS_SetMaskParam, 4)        \
    X(KLYVS_GetMotionParam, KLYVS_SetMotionParam, 5)    \
    X(KLYVS_GetRSParam, KLYVS_SetRSParam, 6)            \
    X(KLYVS_GetSensorParam, KLYVS_SetSensorParam, 7)    \
    X(KLYVS_GetVideoParam, KLYVS_SetVideoParam, 8)      \
    X(KLYVS_GetVLossParam, KLYVS_SetVLossParam, 9)      \
    X(KLYVS_GetPanParam, KLYVS_SetPanParam, 10)         \
    X(KLYVS_GetCaptureParam, KLYVS_SetCaptureParam, 11) \
    X(KLYVS_GetWifiParam, KLYVS_SetWifiParam, 13)       \
    X(KLYVS_GetRSParamEx, KLYVS_SetRSParamEx, 28)       \
    X(KLYVS_GetMotionParamEx, KLYVS_SetMotionParamEx, 29)
#define KLY_PARAM_CALLS_WORD_CHANNEL(X)         \
    X(KLYVS_Get3GParam, KLYVS_Set3GParam, 14)   \
    X(KLYVS_GetFtpParam, KLYVS_SetFtpParam, 15) \
    X(KLYVS_GetMailParam, KLYVS_SetMailParam, 16)

class IKlyDecodeKit {
public:
    // Bytes GetLog writes at most into the caller's buffer, terminator included.
    static constexpr std::uint32_t kLogBufferSize = 4096;

    virtual ~IKlyDecodeKit() = default;

    // --- Library ---
    virtual int KLYVS_RegisterMessageCallBack(KlyMessageCallBack func, void* user) = 0;
    virtual int KLYVS_RegisterRealDataCallBack(KlyRealDataCallBack func, void* user) = 0;
    virtual int KLYVS_RegisterSearchCallBack(KlySearchCallBack func, void* user) = 0;
    virtual int KLYVS_Init() = 0;
    virtual int KLYVS_UnInit() = 0;
    virtual int KLYVS_Search() = 0;
    virtual int KLYVS_StopSearch() = 0;
    // New network settings for a found device: the 252-byte _stNetDeviceAddr with the new
    // address, mask, gateway and ports; the device is the one with the record's MAC text. 0 when
    // the device is unknown, refuses, or the settings are not usable.
    virtual int KLYVS_ModifyNetPara(const std::uint8_t* netDeviceAddr) = 0;

    // --- Session ---
    virtual int KLYVS_Login(const std::uint8_t* loginRecord) = 0;
    virtual int KLYVS_Logout(int id, int flag) = 0;

    // --- Recordings on the device ---
    // Searches with the 36-byte KlyRecSearch; the records reach `func` before the call returns.
    virtual int KLYVS_QueryRecInfo(int id, const std::uint8_t* search, KlyFileCallBack func, void* user) = 0;
    // Plays or downloads (by the record's mode) one found record of KlyRecFile::kPlayBufferSize
    // bytes, replacing the device's current transfer; its pictures reach the data callback as
    // packets of the record's channel, and kKlyRecordEndedCode tells its end.
    virtual int KLYVS_PlayRecInfo(int id, const std::uint8_t* record) = 0;
    // Steers the current transfer with the 8-byte KlyPlayCommand.
    virtual int KLYVS_PlayContorl(int id, const std::uint8_t* command) = 0;

    // --- Live video ---
    virtual int KLYVS_RealPlay(int id, const std::uint8_t* request) = 0;
    virtual int KLYVS_StopRealPlay(int id, std::uint8_t ch) = 0;
    virtual int KLYVS_StopRealPlayEx(int id, std::uint8_t ch, int flag) = 0;
    virtual int KLYVS_ShowPlay(int id, std::uint8_t ch) = 0;
    virtual int KLYVS_HidePlay(int id, std::uint8_t ch) = 0;
    virtual int KLYVS_ChangeWindow(int id, std::uint8_t ch, kv::SurfaceId window, int flag) = 0;
    virtual int KLYVS_SetStreamType(int id, std::uint8_t ch, int stream) = 0;
    virtual int KLYVS_SetSrcRect(int id, int ch, const kv::DeviceRect* rect) = 0;
    virtual int KLYVS_GetSrcRect(int id, int ch, kv::DeviceRect* rect) = 0;

    // --- Sound and snapshot ---
    virtual int KLYVS_SetVolume(int id, std::uint8_t ch, std::uint16_t volume) = 0;
    virtual int KLYVS_SetMute(int id, std::uint8_t ch, int mute) = 0;
    virtual int KLYVS_OpenSound(int id, std::uint8_t ch) = 0;
    virtual int KLYVS_CloseSound(int id, std::uint8_t ch) = 0;
    virtual int KLYVS_OpenSoundVoice(int id, std::uint8_t ch, int on) = 0;
    virtual int KLYVS_CapturePicture(int id, std::uint8_t ch, const char* path) = 0;

    // --- Parameters ---
#define KLY_DECLARE_NO_CHANNEL(get, set, type)        \
    virtual int get(int id, std::uint8_t* block) = 0; \
    virtual int set(int id, const std::uint8_t* block) = 0;
#define KLY_DECLARE_BYTE_CHANNEL(get, set, type)                       \
    virtual int get(int id, std::uint8_t ch, std::uint8_t* block) = 0; \
    virtual int set(int id, std::uint8_t ch, const std::uint8_t* block) = 0;
#define KLY_DECLARE_WORD_CHANNEL(get, set, type)                        \
    virtual int get(int id, std::uint32_t ch, std::uint8_t* block) = 0; \
    virtual int set(int id, std::uint32_t ch, const std::uint8_t* block) = 0;
    KLY_PARAM_CALLS_NO_CHANNEL(KLY_DECLARE_NO_CHANNEL)
    KLY_PARAM_CALLS_BYTE_CHANNEL(KLY_DECLARE_BYTE_CHANNEL)
    KLY_PARAM_CALLS_WORD_CHANNEL(KLY_DECLARE_WORD_CHANNEL)
#undef KLY_DECLARE_NO_CHANNEL
#undef KLY_DECLARE_BYTE_CHANNEL
#undef KLY_DECLARE_WORD_CHANNEL
    virtual int KLYVS_SetDefaultParam(int id, int type) = 0;
    virtual int KLYVS_ResetParam(int id) = 0;

    // --- PTZ and talk ---
    virtual int KLYVS_PTZControl(int id, std::uint8_t ch, std::uint8_t code, std::uint8_t param1,
                                 std::uint8_t param2) = 0;
    virtual int KLYVS_StartTalk(int id) = 0;
    virtual int KLYVS_SetTalkVolume(int id, std::uint16_t volume) = 0;
    virtual int KLYVS_StopTalk(int id) = 0;

    // --- Maintenance ---
    virtual int KLYVS_RebootDevice(int id) = 0;
    // Writes the device's log as text, at most kLogBufferSize bytes with the terminator.
    virtual int KLYVS_GetLog(int id, char* buffer) = 0;
    virtual int KLYVS_UpdateRequest(int id, int a, const std::uint8_t* request) = 0;
    virtual int KLYVS_UpdateFile(int id, int a, const std::uint8_t* pieceHeader,
                                 const std::uint8_t* data) = 0;
    // Switches off the device's alarm outputs of the one-byte mask (bit i: output i).
    virtual int KLYVS_ClearAlarm(int id, int ch, const std::uint8_t* mask) = 0;
    // Recording on the device itself: {channel, 1 or 0}; the call says start or stop.
    virtual int KLYVS_StartRemoteManRecord(int id, int ch, const std::uint8_t* channelAndOn) = 0;
    virtual int KLYVS_StopRemoteManRecord(int id, int ch, const std::uint8_t* channelAndOn) = 0;
};
