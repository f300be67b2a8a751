#pragma once
// Remote playback by time for the maker's own devices, through its device library: the search
// hands the device's records to the file callback, a playback is the library's stream of one
// record fed into a stream port of the play library from its first key frame, and the
// controls are the library's play commands.
//
// The engine logs in under a temporary id of its own (TemporaryLoginId), which no listed device
// can have, so its logout never ends a device's session; its packets reach it through the
// device library's tap for that id. Channels: the dialog's numbers, counted from 1.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "sdk/klydecodekit/IKlyDecodeKit.h"

namespace kv {
// A new login id below every id the device list hands out (those are positive).
int TemporaryLoginId();
}  // namespace kv

class CKlyPlayRemoteTime : public CDlgPlayRemoteTime {
public:
    CKlyPlayRemoteTime();  // on the program's library
    explicit CKlyPlayRemoteTime(IKlyDecodeKit& kit);
    ~CKlyPlayRemoteTime() override;

    int Login(const char* user, const char* password, const char* address, std::uint16_t port,
              const char* deviceName) override;
    int Logout(int session) override;
    int FindFile(std::int64_t start, std::int64_t end, int channel, int recordTypeIndex) override;
    void PlayByTime(std::int64_t start, std::int64_t end, int channel, kv::SurfaceId window) override;
    void StopPlayBack(int channel) override;
    // Pausing sends the pause command; resuming sends play at the normal speed step.
    void PauseResume(int channel) override;
    void Fast(int channel) override;
    void Slow(int channel) override;
    // Play at the normal speed step (1), which also resumes a paused playback.
    void NormalSpeed(int channel) override;
    // The device's level of the speed step: each step from 1 doubles or halves the speed, within
    // the levels the device offers.
    int PlaySpeedLevel() const override;
    void SeekByTime(std::int64_t time, int channel, int percent) override;
    int CapturePicture(int channel, const char* path) override;
    int GetPlayPos(int channel) override;
    // The time of the picture the stream port shows, from the packets' seconds and
    // milliseconds.
    std::optional<std::int64_t> ShownPictureMs(int channel) override;
    // A download is the device's record stream under a second temporary login, kept as a
    // recording file beside the target and turned into an AVI file once the device ended it.
    int DownloadByTime(std::int64_t start, std::int64_t end, int channel, const char* path) override;
    int StopDownload(int channel) override;
    // Percent; 100 once the AVI file is written, -1 when the download failed.
    int GetDownloadPos(int channel) override;

    int LoginId() const { return id_; }
    int SpeedStep() const { return speedStep_; }
    // Whether the device ended the playback (to its end, or failed).
    bool PlaybackEnded() const;

private:
    static void OnData(std::uint8_t* packet, std::uint32_t length, void* user);
    static void OnMessage(std::uint16_t code, const char* text, std::uint16_t length, void* user);
    static void OnFile(const std::uint8_t* record, int last, void* user);
    int Command(std::uint32_t command, std::int32_t value = 0);
    // The record of the last search that a playback of this span names, as the device sent it.
    std::optional<KlyRecFile> FoundRecord(int channel, std::int64_t start, std::int64_t end) const;
    void ClosePort();
    static void OnDownloadData(std::uint8_t* packet, std::uint32_t length, void* user);
    static void OnDownloadMessage(std::uint16_t code, const char* text, std::uint16_t length, void* user);
    void EndDownloadLogin();

    IKlyDecodeKit& kit_;
    const int id_;
    const int downloadId_;
    // The device of the last login, for the download's own login.
    std::string user_, password_, address_, name_;
    std::uint16_t controlPort_ = 0;
    int speedStep_ = 1;
    int playingChannel_ = -1;
    // The device holds a transfer of the playback login (stopped ones too) until the end command.
    bool transferOpen_ = false;
    // The records of the last search, for the play request (the library's thread adds them).
    mutable std::mutex foundMutex_;
    std::vector<KlyRecFile> found_;

    // Shared with the library's data thread.
    mutable std::mutex streamMutex_;
    kv::SurfaceId window_ = 0;
    int port_ = -1;
    bool waitingForKey_ = true;
    std::int64_t start_ = 0, end_ = 0;
    std::int64_t lastTime_ = 0;  // of the newest picture fed
    bool ended_ = false;

    struct Download;
    std::mutex downloadMutex_;  // shared with the library's threads
    std::unique_ptr<Download> download_;
};
