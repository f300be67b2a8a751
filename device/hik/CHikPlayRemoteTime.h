#pragma once
// Remote playback by time for Hikvision devices (type 6), through the vendor library: its own
// login and IP channel configuration (every channel number sent to the library is based on the
// device's first channel), a search thread that hands found files to the file callback,
// playback into the caller's window, download to an AVI file and a device-side backup watched
// by a monitor thread.
//
// Threads: the search thread and the backup monitor are stopped and joined before the engine
// goes away, and Logout ends the search before it closes the session. The library is started
// and released once per engine; the library counts its users, so releasing it here never ends
// the sessions of live devices.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/remoteplay/CVendorPlayRemoteTime.h"
#include "sdk/hcnetsdk/HikPlayRecords.h"
#include "sdk/hcnetsdk/IHcNetSdk.h"

class CHikPlayRemoteTime : public CVendorPlayRemoteTime {
public:
    static constexpr std::size_t kMaxPath = 255;

    CHikPlayRemoteTime();
    explicit CHikPlayRemoteTime(kv::hik::IHcNetSdk& sdk);
    CHikPlayRemoteTime(kv::hik::IHcNetSdk& sdk, Timing timing);
    ~CHikPlayRemoteTime() override;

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

    // SetBackupSpan takes the channel as the library numbers it.
    // Each backup state the monitor reads (percent 0-99 or a library state), on its thread.
    void SetBackupProgressSink(std::function<void(int state)> sink);
    // The device's first channel number, 0 before the first login.
    std::uint32_t FirstChannel() const;
    // The file DownloadByTime writes for a target: a folder (ending in '/') gets a file named
    // by channel and span; any other target gets ".avi" appended. Empty when too long.
    static std::string DownloadFileName(const std::string& target, int channel, std::int64_t start,
                                        std::int64_t end);

protected:
    bool StartSaving(int playHandle, const char* path) override;
    void StopSaving(int playHandle) override;
    void StopBackupCall(int backupHandle) override;

private:
    void SearchBody(const std::atomic<bool>& cancel);

    kv::hik::IHcNetSdk& sdk_;
    bool initialised_ = false;
    // The IP channel configuration; allocated at the first login, refilled at every login.
    std::unique_ptr<std::array<std::uint8_t, kv::hik::kDeviceConfigSize>> config_;
    std::atomic<std::uint32_t> firstChannel_{0};
    std::function<void(int)> backupSink_;  // set before a backup starts
};
