#pragma once
// The remote playback calls of the I8 library ("I8_NetSDK.dll"), by their names: file search,
// playback and download by time, playback control, device-side backup. The library object of
// the family starts and releases the library; these calls run on sessions opened by
// I8_NET_DVR_Login. The playback engine holds the table by reference, so tests can point it at
// a recording mock.
#include <cstdint>

namespace kv::i8 {

class II8PlaySdk {
public:
    virtual ~II8PlaySdk() = default;

    // cond: I8FileCond::kSize bytes. The find handle, -1 on failure.
    virtual int I8_NET_DVR_FindFile(int loginId, const std::uint8_t* cond) = 0;
    // found: I8FindData::kSize bytes. One of I8FindResult.
    virtual int I8_NET_DVR_FindNextFile(int findHandle, std::uint8_t* found) = 0;
    virtual bool I8_NET_DVR_FindClose(int findHandle) = 0;

    // start, end: I8Time::kSize bytes each. The playback handle, -1 on failure.
    virtual int I8_NET_DVR_PlayBackByTime(int loginId, int channel, const std::uint8_t* start,
                                          const std::uint8_t* end, std::uint32_t window) = 0;
    // One of I8PlayControl; `in` carries the volume (u32) or the time record of a seek.
    virtual bool I8_NET_DVR_PlayBackControl(int handle, std::uint32_t code, const void* in,
                                            std::uint32_t inLength, void* out, std::uint32_t* outLength) = 0;
    virtual bool I8_NET_DVR_StopPlayBack(int handle) = 0;
    virtual bool I8_NET_DVR_PlayBackCaptureFile(int handle, const char* path) = 0;
    virtual bool I8_NET_DVR_PlayBackSaveData(int handle, const char* path) = 0;
    virtual bool I8_NET_DVR_StopPlayBackSave(int handle) = 0;
    // time: I8Time::kSize bytes, the picture shown.
    virtual bool I8_NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t* time) = 0;
    // Percent 0-100, -1 for an unknown handle.
    virtual int I8_NET_DVR_GetPlayBackPos(int handle) = 0;

    // The download handle, -1 on failure. The device channel counts from 1; the last two
    // arguments are the library's own.
    virtual int I8_NET_DVR_GetFileByTimeV3(int loginId, int channel, const std::uint8_t* start,
                                           const std::uint8_t* end, const char* path, int a, int b) = 0;
    // Percent 0-100, -1 when the download failed or the handle is unknown.
    virtual int I8_NET_DVR_GetDownloadPos(int handle) = 0;
    virtual bool I8_NET_DVR_StopGetFile(int handle) = 0;

    // params: I8BackupCond::kSize bytes. The backup handle, -1 on failure.
    virtual int I8_NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) = 0;
    // state: percent 0-99 or one of I8BackupState; unchanged when the call fails.
    virtual bool I8_NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) = 0;
    virtual bool I8_NET_DVR_StopBackup(int handle) = 0;
};

// The process's library (the same object as DefaultI8NetSdk()).
II8PlaySdk& DefaultI8PlaySdk();

}  // namespace kv::i8
