#pragma once
// Remote playback by time for I8 devices (type 3), through the vendor library: its own login,
// a search thread that hands found files to the file callback, playback into the caller's
// window, download of a time span to a file and a device-side backup watched by a monitor
// thread. Channel numbers go to the library as received (counted from 1); a download's channel
// is the dialog's list index and goes out plus one.
//
// The family's library object starts and releases the vendor library; the engine never does.
// Threads: the search thread and the backup monitor are stopped and joined before the engine
// goes away, and Logout ends the search, the playbacks, the download and the backup before it
// closes the session.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "device/remoteplay/CVendorPlayRemoteTime.h"
#include "sdk/i8netsdk/I8PlayRecords.h"
#include "sdk/i8netsdk/II8NetSdk.h"
#include "sdk/i8netsdk/II8PlaySdk.h"

class CANNSPlayRemoteTime : public CVendorPlayRemoteTime {
public:
    // The library's own download arguments.
    static constexpr int kDownloadArgA = 3;
    static constexpr int kDownloadArgB = 688;
    static constexpr std::uint32_t kFullVolume = 0x7FFF;

    CANNSPlayRemoteTime();
    CANNSPlayRemoteTime(kv::i8::II8NetSdk& net, kv::i8::II8PlaySdk& play);
    CANNSPlayRemoteTime(kv::i8::II8NetSdk& net, kv::i8::II8PlaySdk& play, Timing timing);
    ~CANNSPlayRemoteTime() override;

    void PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) override;
    void Slow(int channel) override;
    void Fast(int channel) override;
    int CapturePicture(int channel, const char* path) override;
    void ToggleSound(int channel) override;
    int DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) override;
    int StopDownload(int channel) override;
    void PauseResume(int channel) override;
    void SeekByTime(std::int64_t time, int channel, int percent) override;
    void BackupByTime() override;
    int Login(const char* user, const char* password, const char* address, std::uint16_t port,
              const char* deviceName) override;
    int Logout(int session) override;
    int FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) override;
    void StopPlayBack(int channel) override;
    void SetPair(const std::uint32_t* pair, std::uint32_t unused) override;
    int GetOsdTime(int channel) override;
    int GetPlayPos(int channel) override;
    // The OSD time of the picture on screen (whole seconds).
    std::optional<std::int64_t> ShownPictureMs(int channel) override;
    int GetDownloadPos(int channel) override;

    // Of the inherited accessors: LoggedIn tells whether the last Login opened a session (Login
    // answers -1 both for "no session" and for a refused login, so the dialog asks there to
    // tell the operator that the login failed); SetBackupSpan takes the device channel (counted
    // from 1).

protected:
    bool StartSaving(int playHandle, const char* path) override;
    void StopSaving(int playHandle) override;
    void StopBackupCall(int backupHandle) override;

private:
    void SearchBody(int find, int channel, const std::atomic<bool>& cancel);
    bool Control(int handle, std::uint32_t code);

    kv::i8::II8NetSdk& net_;
    kv::i8::II8PlaySdk& play_;
};
