#pragma once
// Remote playback by time for XiongMai devices (type 5), through the vendor's network library:
// a synchronous search of up to 100 files, playback drawn by the library into the caller's
// window, one shared speed level for both directions, download to the path as given.
//
// Channel numbers: the engine speaks the dialog's numbers, counted from 1, for the search and
// every per-channel call, and files playbacks under them; the library counts from 0, so a found
// file of library channel c is reported as channel c + 1 and played on library channel c.
// Downloads take the dialog's list index, counted from 0, which is the library's number.
//
// The library is started and released once per engine; it counts its users, so releasing it
// here never ends the sessions of live devices.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "sdk/netsdk/INetSdk.h"
#include "sdk/netsdk/XmPlayRecords.h"

class CXMPlayRemoteTime : public CDlgPlayRemoteTime {
public:
    struct Timing {
        int findWaitMs = 5000;  // the longest a search may take
    };

    CXMPlayRemoteTime();
    explicit CXMPlayRemoteTime(kv::xm::INetSdk& sdk);
    CXMPlayRemoteTime(kv::xm::INetSdk& sdk, Timing timing);
    ~CXMPlayRemoteTime() override;

    void PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) override;
    void Slow(int channel) override;
    void Fast(int channel) override;
    void NormalSpeed(int channel) override;
    int CapturePicture(int channel, const char* path) override;
    void ToggleSound(int channel) override;
    int DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) override;
    int StopDownload(int channel) override;
    void PauseResume(int channel) override;
    void SeekByTime(std::int64_t time, int channel, int percent) override;
    int Login(const char* user, const char* password, const char* address, std::uint16_t port,
              const char* deviceName) override;
    int Logout(int session) override;
    int FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) override;
    void StopPlayBack(int channel) override;
    void SetPair(const std::uint32_t* pair, std::uint32_t unused) override;
    int GetPlayPos(int channel) override;
    // The OSD time of the picture on screen (whole seconds).
    std::optional<std::int64_t> ShownPictureMs(int channel) override;
    int GetDownloadPos(int channel) override;

    // A file the device found, as the dialog lists it (its name points into `d`); empty for a
    // channel the dialog has no row for.
    static std::optional<FoundFile> FoundFileOf(const kv::xm::XmFileData& d);

    bool LoggedIn() const { return session_ != kNoHandle; }
    int SpeedLevel() const { return speedLevel_; }

private:
    // One search of the library for one file type (0: every type); false when it refused.
    bool SearchFiles(const kv::xm::XmTime& from, const kv::xm::XmTime& to, int channel, int fileType,
                     std::vector<kv::xm::XmFileData>* out);
    // Starts the channel's playback of a span into a window; false when the library refuses.
    bool StartPlayback(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window);
    void StepSpeed(int channel, int action);

    kv::xm::INetSdk& sdk_;
    const Timing timing_;
    bool initialised_ = false;
    int speedLevel_ = 0;
    // What each channel plays, so that a seek can start it again from another time.
    struct Span {
        std::int64_t end = 0;
        kv::SurfaceId window = 0;
    };
    std::array<Span, kMaxChannel + 1> spans_{};
    // Login and Logout against the download worker, which reads the session.
    std::mutex sessionMutex_;
    std::atomic<int> lastDownloadResult_{-1};  // 100 once the last download completed
};
