#pragma once
// Remote playback by time: search a device's own recordings, play one into a window, control
// the playback, download a time span and report progress. One engine per vendor family
// overrides what its SDK offers; the base answers every operation as a family without it.
//
// The playback dialog calls an engine on its user-interface thread, except DownloadByTime and
// GetDownloadPos, which its download worker calls. Found records reach the file callback on
// the engine's search thread, on the caller's thread or on an SDK thread, so the state that
// crosses threads here is atomic and the callback pair is guarded.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "device/remoteplay/RemoteCalendar.h"
#include "device/remoteplay/RemoteFileInfo.h"
#include "platform/WorkerThread.h"
#include "wire/DeviceTypes.h"

class CDlgPlayRemoteTime {
public:
    // Playback handles are filed by the channel number an operation receives: the dialog
    // counts channels from 1 up to 32, and an engine may file under its SDK's 0-based number.
    static constexpr int kMinChannel = 0;
    static constexpr int kMaxChannel = 32;
    static constexpr int kNoHandle = -1;
    // The vendors' libraries double or halve the speed per step, at most this many steps either
    // side of the normal speed.
    static constexpr int kMaxSpeedLevel = 4;

    CDlgPlayRemoteTime();
    virtual ~CDlgPlayRemoteTime();  // 0
    CDlgPlayRemoteTime(const CDlgPlayRemoteTime&) = delete;
    CDlgPlayRemoteTime& operator=(const CDlgPlayRemoteTime&) = delete;

    virtual void PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window);  // 1
    virtual void Stop(int channel);                                                                    // 2
    virtual void Slow(int channel);                                                                    // 3
    virtual void Fast(int channel);                                                                    // 4
    virtual int CapturePicture(int channel, const char* path);                                         // 5
    virtual void ToggleSound(int channel);                                                             // 6
    // The download handle, -1 on failure.
    virtual int DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path);  // 7
    virtual int StopDownload(int channel);                                                            // 8
    virtual void ToggleSaveFile(int channel);                                                         // 9
    virtual void PauseResume(int channel);                                                            // 10
    virtual void SeekByTime(std::int64_t time, int channel, int percent);                             // 11
    virtual void BackupByTime();                                                                      // 12
    // The session handle, -1 when there is none.
    virtual int Login(const char* user, const char* password, const char* address, std::uint16_t port,
                      const char* deviceName);  // 13
    virtual int Logout(int session);            // 14
    // 1 when the search was handled; 0 or -1 for an engine's own failures.
    virtual int FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex);  // 15
    virtual void StopPlayBack(int channel);                                                        // 16
    virtual void SetPair(const std::uint32_t* pair, std::uint32_t unused);                         // 17
    virtual int IsValid();                                                                         // 18
    virtual int GetOsdTime(int channel);                                                           // 19
    virtual int GetPlayPos(int channel);                                                           // 20
    virtual int GetDownloadPos(int channel);                                                       // 21
    // A null callback keeps the pair set before.
    virtual void SetFileCallback(RemoteFileCallback callback, void* user);  // 22

    // Whether the last Login left the engine with a session, so that a search may follow. An
    // engine that keeps no session of its own answers for its own login instead.
    virtual bool LoginSucceeded() const { return session_ != kNoHandle; }
    // Whether PauseResume and SeekByTime act on a playback; a family whose library cannot
    // answers false, so that the dialog offers neither.
    virtual bool CanPauseAndSeek() const { return true; }
    // The speed the playback plays at, as the power of two of the normal speed (0 normal, 1
    // twice, -2 a quarter), as the engine's speed calls left it.
    virtual int PlaySpeedLevel() const { return playSpeedLevel_; }
    // Brings the channel's playback back to the normal speed. The base takes the steps back with
    // Slow and Fast, for a library that steps one doubling or halving per call.
    virtual void NormalSpeed(int channel);
    // The media time (ms since 1970) of the picture the playback of the channel shows now, as
    // the pictures themselves carry it; nothing before the first picture or where the
    // family's library cannot tell. A library that tells whole seconds gives whole seconds.
    virtual std::optional<std::int64_t> ShownPictureMs(int channel);

    static bool IsValidChannel(int channel) { return channel >= kMinChannel && channel <= kMaxChannel; }
    // -1 for a channel outside the table or one that plays nothing.
    int PlaybackHandle(int channel) const;
    // Whether the channel's playback opened: it holds a handle that plays, in the family's own
    // terms of a handle that plays nothing.
    virtual bool PlaybackOpened(int channel) const { return PlaybackHandle(channel) != kNoHandle; }
    int SessionHandle() const { return session_; }
    bool SoundOn() const { return soundOn_; }
    bool Paused() const { return paused_; }
    bool Searching() const { return searching_.load(); }
    int SearchChannel() const { return searchChannel_.load(); }

    // A recording as an SDK reports it, before its times are checked.
    struct FoundFile {
        const char* name = nullptr;  // the vendor's name field
        std::size_t nameField = 0;   // its size in bytes
        std::uint8_t channel = 0;
        std::uint8_t recordType = 0;
        kv::remote::CalendarTime start;
        kv::remote::CalendarTime end;
        std::uint32_t size = 0;
    };

protected:
    // False (nothing stored) for a channel outside the table.
    bool SetPlaybackHandle(int channel, int handle);
    void StorePair(const std::uint32_t* pair);
    // A speed step the library took (1 faster, -1 slower); the level stays within its bounds.
    void SpeedStepped(int by);

    // Builds the record of a found file and hands it to the file callback with the given
    // channel argument. A file whose times are not valid calendar fields, or whose end comes
    // before its start, is skipped and logged. True when the callback received the record.
    bool ReportFoundFile(const FoundFile& file, int callbackChannel);

    // The search thread: runs body once, with a flag that turns true when the engine asks it
    // to stop. False when a search thread runs already or cannot start. Searching is set while
    // it runs.
    bool StartSearchThread(std::function<void(const std::atomic<bool>& cancel)> body);
    // Asks the search thread to end and waits for it. Engines call it in their destructor, so
    // that the thread never outlives the fields it reads.
    void StopSearchThread();

    std::array<std::int32_t, 2> backupChannelTerms_{};  // their sum is the backed-up channel
    int session_ = kNoHandle;
    std::array<std::uint32_t, 2> pair_{};
    bool soundOn_ = false;
    bool paused_ = false;
    int playSpeedLevel_ = 0;  // of the playback, per engine like paused
    std::atomic<bool> downloading_{false};
    std::atomic<int> downloadHandle_{kNoHandle};
    bool saving_ = false;
    std::atomic<int> backupHandle_{kNoHandle};
    std::atomic<bool> backingUp_{false};
    // Backup period: start date, start time of day, end date, end time of day.
    std::array<std::int64_t, 4> backupPeriod_{};
    std::atomic<bool> searching_{false};
    std::atomic<int> searchFileType_{0};
    std::atomic<int> findHandle_{kNoHandle};
    std::atomic<int> searchChannel_{0};

private:
    std::array<std::int32_t, kMaxChannel + 1> playbackHandles_;
    mutable std::mutex callbackMutex_;
    RemoteFileCallback fileCallback_ = nullptr;
    void* callbackUser_ = nullptr;
    std::mutex searchMutex_;
    kv::WorkerThread searchThread_{"remote-search"};
    std::atomic<bool> searchCancel_{false};
};
