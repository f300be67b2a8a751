#pragma once
// The calls the LangChi adapter makes into the vendor's network library ("NetClient.dll"), by
// role; the ordinal of each stays in its comment. Devices hold the table by reference, so tests
// can point them at a recording mock.
//
// Handles are -1 on failure. Callbacks run on threads of the library; once CloseStream returns,
// the stream's callbacks are not running and are never called again, also when CloseStream is
// called from inside one of them.
#include <cstdint>

namespace kv::lc {

// A window handle: a surface id of the media layer, 0 = no window.
using LcWindow = std::uint32_t;

// (stream handle, message type, value, user)
using StatusFunc = void (*)(int streamHandle, int type, int value, void* user);
// (frame, unused, length, the library's 16-bit stamp, key-frame flag, user)
using FrameFunc = void (*)(const std::uint8_t* data, int unused, std::uint32_t length, std::uint16_t stamp,
                           int keyFlag, void* user);

// Status message types.
constexpr int kStatusConnection = 1;  // value 0 connected; 2 and 3 connection lost
constexpr int kStatusVideoLoss = 2;
constexpr int kStatusMotion = 3;
constexpr int kStatusSensor = 4;
constexpr int kConnected = 0;
constexpr int kConnectionLost = 2;
constexpr int kConnectionBroken = 3;

// The client record handed to OpenStream. In the vendor's 32-bit layout it is 92 bytes (user
// name pointer at 4, password pointer at 8, u16 3 at 12, u16 1 at 14, channel at 16, window at
// 20, u32 50 at 32, status callback at 84, its user value at 88); pointers keep their native
// size here, since only our adapter and our stand-in exchange it.
struct LangChiClientInfo {
    const char* user = nullptr;
    const char* password = nullptr;
    std::uint16_t value12 = 3;
    std::uint16_t value14 = 1;
    std::uint8_t channel = 0;
    LcWindow window = 0;
    std::uint32_t value32 = 50;
    StatusFunc statusFunc = nullptr;
    void* statusUser = nullptr;
};

struct LcRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class INetClient {
public:
    virtual ~INetClient() = default;

    virtual int Startup(int port, int a, int b, int c, int d) = 0;  // 1: start the library
    virtual int Configure(int a, int b) = 0;                        // 3
    virtual int Cleanup() = 0;                                      // 4: release the library
    virtual int LogOn(const char* name, const char* address, const char* user, const char* password,
                      std::uint16_t port) = 0;                                         // 124: login handle
    virtual int LogOff(int loginHandle) = 0;                                           // 125
    virtual int ExtraCommand(int loginHandle, int a, int b, int c, int d, int e) = 0;  // 126
    virtual int DisableReconnect(int value) = 0;                                       // 233
    virtual int CloseAllStreams() = 0;                                                 // 187

    virtual int OpenStream(const char* address, const LangChiClientInfo* client, std::uint16_t port,
                           int stream) = 0;                    // 5: stream handle
    virtual int StreamOpened(int streamHandle) = 0;            // 183
    virtual int DropStream(int streamHandle, int reason) = 0;  // 141
    virtual int CloseStream(int streamHandle) = 0;             // 6: nonzero on success
    virtual int SetFrameCallbacks(int streamHandle, FrameFunc video, void* videoUser, FrameFunc audio,
                                  void* audioUser) = 0;                                  // 78
    virtual int MovePicture(int streamHandle, LcWindow window) = 0;                      // 9
    virtual int SoundOn(int streamHandle) = 0;                                           // 16
    virtual int SoundOff(int streamHandle) = 0;                                          // 17
    virtual int PictureSize(int streamHandle, int* width, int* height) = 0;              // 18
    virtual int Snapshot(int streamHandle, const char* path) = 0;                        // 19
    virtual int Ptz(int streamHandle, int command, int value, int a, int b, int c) = 0;  // 20
    // Brightness, contrast, saturation, hue (0-255), in that order.
    virtual int SetPictureValues(int streamHandle, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3,
                                 std::uint8_t v4) = 0;  // 21
    // Reads the four picture values of a channel over a connection of its own.
    virtual int GetPictureValues(const char* address, const char* address2, std::uint8_t channel,
                                 const char* user, const char* password, std::uint8_t* values4,
                                 std::uint16_t port) = 0;                       // 54
    virtual int StartFileRecord(int streamHandle, const char* path) = 0;        // 111
    virtual int StopFileRecord(int streamHandle) = 0;                           // 112
    virtual int DigitalZoom(int streamHandle, const LcRect* rect, int on) = 0;  // 219

    virtual int StartTalk(const char* address, const char* user, const char* password, std::uint16_t port,
                          int a, const std::uint8_t* reserved32, int sampleRate,
                          int b) = 0;          // 27: talk handle
    virtual int StopTalk(int talkHandle) = 0;  // 28
};

// The process's library.
INetClient& DefaultNetClient();

}  // namespace kv::lc
