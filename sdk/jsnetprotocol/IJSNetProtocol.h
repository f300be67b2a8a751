#pragma once
// The calls the JS adapter makes into the vendor's network library ("JSNetProtocol.dll"), by
// role; the ordinal of each stays in its comment. Devices hold the table by reference, so tests
// can point them at a recording mock.
//
// Sessions are opened with the device's address and credentials (logging in does not contact a
// JS device). Callbacks run on threads of the library; once CloseSession returns, the session's
// callbacks are not running and are never called again, also when it is called from inside one.
#include <cstdint>

namespace kv::js {

// A window handle: a surface id of the media layer, 0 = no window.
using JSWindow = std::uint32_t;

// (unused, frame, length, frame description, user) -> 0. The description is five u32 words:
// [0] and [1] both 0 for an audio frame, [2] the frame's time stamp (ms), [4] nonzero for a key
// frame.
using FrameFunc = int (*)(int unused, const std::uint8_t* data, std::uint32_t length,
                          const std::uint32_t* description, void* user);
// (alarm type: 0 video loss, 1 motion, 2 sensor, others; 0-based channel; user)
using AlarmFunc = void (*)(int alarmType, int unused, void* user);
// (unused, report, unused, unused, user) -> 0
using StatusFunc = int (*)(int unused, int report, int a, int b, void* user);

// Where the LAN search posts its results: one call per found device with the device's text
// record (JSSearchText.h) under the message number given to Search.
using NotifyFunc = void (*)(void* window, std::uint32_t message, const char* text, std::uint32_t length);
struct JSNotifyWindow {
    NotifyFunc post = nullptr;
    void* window = nullptr;
};

constexpr std::uint32_t kDescriptionWords = 5;
constexpr int kEventLost = 4;  // the event number of a lost connection (SetEventMessage)

class IJSNetProtocol {
public:
    virtual ~IJSNetProtocol() = default;

    virtual int Startup() = 0;  // 2
    virtual int Release() = 0;  // 3
    // 0 on success, with the session handle in *handle.
    virtual int OpenSession(const char* address, const char* streamText, std::uint16_t port, int mode,
                            const char* user, const char* password, JSWindow window, JSWindow window2,
                            std::uint32_t* handle) = 0;  // 5
    virtual int CloseSession(std::uint32_t handle) = 0;  // 6
    // 0 on success.
    virtual int Snapshot(const char* path, int format, int quality, std::uint32_t handle) = 0;  // 7
    // 1 on success.
    virtual int Talk(int unused, int on, std::uint32_t handle) = 0;  // 16
    virtual int Sound(int on, std::uint32_t handle) = 0;             // 17
    // Report `event` to the status callback under the number `report`.
    virtual int SetEventMessage(int event, JSWindow window, int report, std::uint32_t handle) = 0;  // 19
    virtual int SetFrameCallback(FrameFunc func, void* user, std::uint32_t handle) = 0;             // 22
    virtual int Ptz(int direction, int action, int speed, std::uint32_t handle) = 0;                // 23
    virtual int Search(int on, JSNotifyWindow window, std::uint32_t message) = 0;                   // 24
    virtual int PresetSet(int preset, int unused, std::uint32_t handle) = 0;                        // 27
    virtual int PresetClear(int preset, std::uint32_t handle) = 0;                                  // 28
    virtual int PresetGo(int preset, std::uint32_t handle) = 0;                                     // 29
    virtual int QueryInfo(std::uint32_t* out1, std::uint32_t* out2, std::uint32_t handle) = 0;      // 30
    virtual int PatternRun(int pattern, std::uint32_t handle) = 0;                                  // 96
    virtual int SetAlarmCallback(AlarmFunc func, void* user, std::uint32_t handle) = 0;             // 118
    virtual int SetStatusCallback(StatusFunc func, void* user, std::uint32_t handle) = 0;           // 129
};

// The process's library.
IJSNetProtocol& DefaultJSNetProtocol();

}  // namespace kv::js
