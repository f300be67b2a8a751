#pragma once
// What the engines over the Hikvision-style vendor libraries (Hik, I8) share above the dialog's
// interface: their waits, the "Save As" and notice hooks, the backup span and its monitor, the
// end of a session's work before the vendor logout, and saving a playback to a file. Each
// engine supplies the library calls through the hooks below.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "device/remoteplay/RemoteBackupMonitor.h"

class CVendorPlayRemoteTime : public CDlgPlayRemoteTime {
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

    void ToggleSaveFile(int channel) override;

    // Whether the last Login opened a session.
    bool LoggedIn() const { return session_ != kNoHandle; }
    // The window layer supplies these: the "Save As" question of ToggleSaveFile (an empty
    // answer cancels; it is offered kDefaultSaveName) and the box for operator messages.
    void SetSavePathChooser(std::function<std::string(const std::string& defaultName)> chooser);
    void SetNoticeSink(std::function<void(const std::string& text)> sink);
    // What BackupByTime copies: the channel and the span.
    void SetBackupSpan(int channel, std::int64_t start, std::int64_t end);
    // The last backup state the monitor read (percent 0-99 or a library state), -1 before.
    int BackupState() const { return monitor_.State(); }
    bool BackingUp() const { return backingUp_.load(); }
    // Whether a download runs (from its start until its progress ends it).
    bool Downloading() const { return downloading_.load(); }

protected:
    // logName starts the engine's log lines ("hik playback").
    CVendorPlayRemoteTime(const char* logName, Timing timing);

    // The library's calls for saving a playback to a file.
    virtual bool StartSaving(int playHandle, const char* path) = 0;
    virtual void StopSaving(int playHandle) = 0;
    // The library's call that ends a device-side backup.
    virtual void StopBackupCall(int backupHandle) = 0;

    // Nothing of the session may outlive it: ends the search, the playbacks, the download and
    // the backup. Engines call it in Logout before the library's logout.
    void EndSessionWork();
    // Files handle as the running backup and watches it with the monitor; progress asks the
    // library for its state, sink (may be empty) gets each state read. A monitor that cannot
    // start ends the backup.
    void WatchBackup(int handle, std::function<void(int handle, std::uint32_t* state)> progress,
                     std::function<void(int state)> sink);
    // Stops the monitor and the running backup, if any.
    void EndBackup();
    // Ends the saving of the playback handle, when it is the one being saved.
    void EndSavingOf(int playHandle);
    void Notice(const std::string& text);

    const Timing timing_;
    // Login and Logout against the download worker, which reads the session.
    std::mutex sessionMutex_;
    std::atomic<int> lastDownloadResult_{-1};  // 100 once the last download completed
    int savingHandle_ = kNoHandle;
    std::function<std::string(const std::string&)> chooseSavePath_;
    std::function<void(const std::string&)> notice_;
    kv::remote::RemoteBackupMonitor monitor_;

private:
    const char* logName_;
};
