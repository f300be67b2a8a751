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
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "sdk/i8netsdk/I8PlayRecords.h"
#include "sdk/i8netsdk/II8NetSdk.h"
#include "sdk/i8netsdk/II8PlaySdk.h"

class CANNSPlayRemoteTime : public CDlgPlayRemoteTime {
public:
    // The engine's waits; tests scale them down.
    struct Timing {
        std::chrono::milliseconds searchPoll{5};          // while the library still searches
        std::chrono::milliseconds backupPoll{1000};       // between two progress questions
        std::chrono::milliseconds backupErrorWait{2000};  // before a failed backup is stopped
    };
    // The text shown when a seek fails, before translation.
    static constexpr const char* kSeekFailedText = "按时间定位失败";
    static constexpr const char* kDefaultSaveName = "SavefileByTime.mp4";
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
    void ToggleSaveFile(int channel) override;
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
    int GetDownloadPos(int channel) override;

    // Whether the last Login opened a session: Login answers -1 both for "no session" and for a
    // refused login, so the dialog asks here to tell the operator that the login failed.
    bool LoggedIn() const { return session_ != kNoHandle; }
    // The window layer supplies these: the "Save As" question of ToggleSaveFile (an empty
    // answer cancels; it is offered kDefaultSaveName) and the box for operator messages.
    void SetSavePathChooser(std::function<std::string(const std::string& defaultName)> chooser);
    void SetNoticeSink(std::function<void(const std::string& text)> sink);
    // What BackupByTime copies: the device channel (counted from 1) and the span.
    void SetBackupSpan(int channel, std::int64_t start, std::int64_t end);
    // The last backup state the monitor read (percent 0-99 or a library state), -1 before.
    int BackupState() const { return backupState_.load(); }
    bool BackingUp() const { return backingUp_.load(); }
    bool Downloading() const { return downloading_.load(); }

private:
    void SearchBody(int find, int channel, const std::atomic<bool>& cancel);
    bool Control(int handle, std::uint32_t code);
    void MonitorBody(int handle);
    bool MonitorWait(std::chrono::milliseconds d);
    void StopMonitor();
    void EndBackup();
    void Notice(const std::string& text);

    kv::i8::II8NetSdk& net_;
    kv::i8::II8PlaySdk& play_;
    const Timing timing_;
    // Login and Logout against the download worker, which reads the session.
    std::mutex sessionMutex_;
    std::atomic<int> lastDownloadResult_{-1};  // 100 once the last download completed
    int savingHandle_ = kNoHandle;
    std::function<std::string(const std::string&)> chooseSavePath_;
    std::function<void(const std::string&)> notice_;

    std::mutex monitorMutex_;
    std::condition_variable monitorCv_;
    bool monitorStop_ = false;
    std::thread monitor_;
    std::atomic<int> backupState_{-1};
};
