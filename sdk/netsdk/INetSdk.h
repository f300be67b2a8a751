#pragma once
// The calls the XiongMai adapter makes into the vendor's network library ("NetSDK.dll"), by
// role; the ordinal of each stays in its comment. Devices hold the table by reference, so tests
// can point them at a recording mock.
//
// The disconnection and alarm callbacks are registered library-wide; the library passes the
// login id of the session they concern as their first argument, so the receiver can find the
// device that owns it.
#include <cstdint>

#include "sdk/netsdk/XmRecords.h"

namespace kv::xm {

// (login id, state: 1 = connection lost, unused, user)
using DisconnectFunc = void (*)(int loginId, int state, void* unused, void* user);
// (login id, alarm item, unused, user) -> true
using AlarmFunc = bool (*)(int loginId, const XmAlarmItem* item, void* unused, void* user);
// (play handle, stream data item, user) -> -1
using RealDataFunc = int (*)(int playHandle, const XmStreamItem* item, void* user);
// (talk handle, data, length, unused, user)
using TalkDataFunc = void (*)(int talkHandle, const std::uint8_t* data, std::uint32_t length, int unused,
                              void* user);
// (playback or download handle, total, done, user): progress of a playback or download.
using PlayPosFunc = void (*)(int handle, std::uint32_t total, std::uint32_t done, void* user);
// (playback handle, data kind, data, length, user) -> 1: the played stream as it arrives.
using PlayDataFunc = int (*)(int handle, std::uint32_t kind, const std::uint8_t* data, std::uint32_t length,
                             void* user);

class INetSdk {
public:
    virtual ~INetSdk() = default;

    virtual bool Init(DisconnectFunc func, void* user) = 0;  // 1
    virtual bool Cleanup() = 0;                              // 2
    virtual void SetConnectTime(int waitMs, int tries) = 0;  // 4
    // Fills the 428-byte login information; the login id (> 0), or 0 or below on failure.
    virtual int Login(const char* address, std::uint16_t port, const char* user, const char* password,
                      std::uint8_t* info, int* error, int socketType) = 0;  // 5
    virtual bool Logout(int loginId) = 0;                                   // 7
    virtual bool SetAlarmCallback(AlarmFunc func, void* user) = 0;          // 8
    virtual bool StartAlarmListen(int loginId) = 0;                         // 9
    virtual bool StopAlarmListen(int loginId) = 0;                          // 10
    // client: the 20-byte client record. The play handle (> 0), or 0 or below on failure.
    virtual int RealPlay(int loginId, const std::uint8_t* client) = 0;                    // 15
    virtual bool StopRealPlay(int playHandle, int flag) = 0;                              // 16
    virtual bool SetRealDataCallback(int playHandle, RealDataFunc func, void* user) = 0;  // 19
    // Once it returns, the callback is not running and is never called again for the handle.
    virtual bool DelRealDataCallback(int playHandle, RealDataFunc func, void* user) = 0;             // 21
    virtual bool PtzControl(int loginId, int channel, int command, int stop, int speed) = 0;         // 37
    virtual bool PtzControlEx(int loginId, int command, int value, int a, int b, int c, int d) = 0;  // 38
    // Synchronous: fills whole 240-byte records into the buffer.
    virtual bool SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) = 0;  // 40
    virtual int StartVoiceCom(int loginId, TalkDataFunc func, void* user) = 0;                 // 41
    virtual bool VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) = 0;   // 42
    virtual bool StopVoiceCom(int talkHandle) = 0;                                             // 43
    virtual bool MakeKeyFrame(int loginId, int channel, int stream) = 0;                       // 59
    virtual bool OpenSound(int playHandle) = 0;                                                // 64
    virtual bool SetDisconnectCallback(DisconnectFunc func, void* user) = 0;                   // 84

    // Remote playback; the records are those of XmPlayRecords.h, passed as their bytes. A table
    // that offers no remote playback keeps these answers of failure.
    // Synchronous: fills up to maxCount 184-byte files and their count; above 0 on success.
    virtual int FindFile(int, const std::uint8_t*, std::uint8_t*, int, int* count, int) {  // 22
        if (count) *count = 0;
        return 0;
    }
    // 27. cond: the 92-byte condition with the window. The playback handle (> 0), or 0 or below.
    virtual int PlayBackByTime(int, const std::uint8_t*, PlayPosFunc, void*, PlayDataFunc, void*) {
        return 0;
    }
    virtual bool StopPlayBack(int) { return false; }  // 28
    // An XmPlayAction with its value.
    virtual bool PlayBackControl(int, int, int) { return false; }  // 29
    // 31. Writes the span to `path` (a folder, ending in '/', gets a file named by channel and
    // span). The download handle (> 0), or 0 or below.
    virtual int GetFileByTime(int, const std::uint8_t*, const char*, int, PlayPosFunc, void*, int) {
        return 0;
    }
    virtual bool StopGetFile(int) { return false; }  // 32
    // Percent downloaded, 100 when the file is complete, -1 when it failed or is unknown.
    virtual int GetDownloadPos(int) { return -1; }                 // 33
    virtual bool CloseSound(int) { return false; }                 // 65
    virtual bool CatchPicture(int, const char*) { return false; }  // 66
    // Fraction played, 0.0 to 1.0; below 0 for an unknown handle.
    virtual float GetPlayPos(int) { return -1.0f; }  // 72
    // The time of the picture a playback shows now (local calendar fields, as the device's
    // OSD writes them) into an XmTime record; false before the first picture or for an
    // unknown handle.
    virtual bool GetPlayBackOsdTime(int, std::uint8_t*) { return false; }
};

// The process's network library.
INetSdk& DefaultNetSdk();

}  // namespace kv::xm
