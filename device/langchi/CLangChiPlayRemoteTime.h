#pragma once
// Remote playback by time for LangChi devices (type 2), through the vendor's player library.
// The library keeps no session: Login only keeps the device's address, port, user name,
// password and name, and every search, playback and download hands them over again. Found
// files arrive on a thread of the library, one call per file; the engine turns each into a
// found record for the file callback. Pause, seek, sound, saving and backup do nothing here.
//
// The engine starts the library once when it is made and releases it once when it goes away,
// after it closed its search (which waits for the library's search thread) and ended its
// playbacks and download; the library counts its users, so live devices keep it.
#include <atomic>
#include <mutex>
#include <string>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "sdk/playersdk/IPlayerSdk.h"
#include "sdk/playersdk/PlayerRecords.h"

class CLangChiPlayRemoteTime : public CDlgPlayRemoteTime {
public:
    // A playback handle of 0 (or the table's -1) plays nothing.
    static constexpr int kNoPlayback = 0;

    CLangChiPlayRemoteTime();
    explicit CLangChiPlayRemoteTime(kv::lc::IPlayerSdk& sdk);
    ~CLangChiPlayRemoteTime() override;

    void PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) override;
    void Stop(int channel) override;
    void StopPlayBack(int channel) override;
    void Slow(int channel) override;
    void Fast(int channel) override;
    int CapturePicture(int channel, const char* path) override;
    int DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) override;
    int StopDownload(int channel) override;
    int Login(const char* user, const char* password, const char* address, std::uint16_t port,
              const char* deviceName) override;
    int Logout(int session) override;
    int FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) override;
    void SetPair(const std::uint32_t* pair, std::uint32_t unused) override;
    int GetPlayPos(int channel) override;
    // The running download's percent; with none running, 100 when the last one completed and
    // -1 when it failed or never started, which ends the dialog's progress loop.
    int GetDownloadPos(int channel) override;

    // Whether Login kept a device to talk to: Login answers -1 (no session) in every case, so
    // the dialog asks here to tell the operator that there is nothing to log in to.
    bool LoggedIn() const;
    // Nothing holds a session here, so "logged in" means a device was kept to talk to.
    bool LoginSucceeded() const override { return LoggedIn(); }
    bool CanPauseAndSeek() const override { return false; }
    bool PlaybackOpened(int channel) const override {
        const int h = PlaybackHandle(channel);
        return h != kNoHandle && h != kNoPlayback;
    }
    bool Started() const { return started_; }
    int SearchConnection() const { return searchConnection_.load(); }

    // The library's search callback: (found-file record, the engine).
    static void OnRecordFound(const std::uint8_t* record, void* user);

private:
    void HandleFound(const std::uint8_t* record);
    void CloseSearch();
    bool HasPlayback(int channel) const;

    kv::lc::IPlayerSdk& sdk_;
    bool started_ = false;
    // Kept by Login, read by the download worker.
    mutable std::mutex paramsMutex_;
    std::string user_;
    std::string password_;
    std::string address_;
    std::string deviceName_;
    std::uint32_t port_ = 0;
    std::atomic<int> searchConnection_{0};
    std::atomic<int> lastDownloadResult_{-1};  // 100 once the last download completed
    std::mutex searchMutex_;                   // one search start or close at a time
};
