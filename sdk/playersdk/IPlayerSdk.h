#pragma once
// The calls the LangChi remote playback engine makes into the vendor's player library
// ("PlayerSDK.dll"), by role; the ordinal of each stays in its comment. The library keeps no
// session: every search, playback and download carries the device's address, user name,
// password and port. The engine holds the table by reference, so tests can point it at a
// recording mock.
//
// The library is started and released by every user; it counts them, and only the last release
// ends what is left. Search results arrive on a thread of the library; once CloseSearch returns,
// that search's callback is not running and is never called again.
#include <cstdint>

namespace kv::lc {

// A window handle: a surface id of the media layer, 0 = no window.
using PlayerWindow = std::uint32_t;

// (found-file record of LcFoundFile::kSize bytes, user); the record lives for the call.
using RecordFoundFunc = void (*)(const std::uint8_t* record, void* user);

class IPlayerSdk {
public:
    virtual ~IPlayerSdk() = default;

    virtual int Start(int value) = 0;                                  // 1: nonzero on success
    virtual int Release() = 0;                                         // 2
    virtual int StopPlay(int playHandle) = 0;                          // 6
    virtual int Faster(int playHandle) = 0;                            // 8
    virtual int Slower(int playHandle) = 0;                            // 9
    virtual double PlayPosition(int playHandle) = 0;                   // 12: fraction 0.0-1.0
    virtual int CapturePicture(int playHandle, const char* path) = 0;  // 23
    virtual int CloseSearch(int searchHandle) = 0;                     // 31
    virtual int StopDownload(int downloadHandle) = 0;                  // 33
    virtual int DownloadPosition(int downloadHandle) = 0;              // 34: percent, -1 when it failed
    // request: LcSearchRequest::kSize bytes. The search handle, -1 on failure.
    virtual int SearchRecords(const char* address, const char* user, const char* password,
                              const std::uint8_t* request, RecordFoundFunc func, void* funcUser,
                              std::uint16_t port) = 0;  // 41
    // start, end: LcTime::kSize bytes each; the channel is the dialog's list index, counted from
    // 0. The download handle, -1 on failure.
    virtual int DownloadByTime(const char* address, const char* user, const char* password, int channel,
                               const std::uint8_t* start, const std::uint8_t* end, const char* path,
                               std::uint16_t port, int a, int b, int c, int d) = 0;  // 42
    // start, end: LcTime::kSize bytes each; the channel counts from 1. The playback handle, 0 on
    // failure.
    virtual int PlayByTime(const char* address, const char* user, const char* password, int channel,
                           const std::uint8_t* start, const std::uint8_t* end, PlayerWindow window,
                           std::uint16_t port, int a, int b, int c) = 0;  // 43
};

// The process's library.
IPlayerSdk& DefaultPlayerSdk();

}  // namespace kv::lc
