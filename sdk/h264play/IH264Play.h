#pragma once
// The calls the XiongMai adapter makes into the vendor's player library ("H264Play.dll"), by
// role; the ordinal of each stays in its comment. Devices hold the table by reference, so tests
// can point them at a recording mock. Ports are small integers; port 499 always exists and is
// the family's talk playback port.
#include <cstdint>

namespace kv::xm {

// A window handle: a surface id of the media layer, 0 = no window.
using XmWindow = std::uint32_t;

// Microphone blocks: 16-bit PCM bytes, on the capture thread.
using CapturedAudioFunc = void (*)(const std::uint8_t* pcm, std::uint32_t length, void* user);

struct XmRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

constexpr int kTalkPort = 499;
constexpr std::uint32_t kStreamBufferSize = 2560000;

class IH264Play {
public:
    virtual ~IH264Play() = default;

    virtual bool GetFreePort(int* port) = 0;  // 90
    virtual bool FreePort(int port) = 0;      // 91
    virtual bool OpenStream(int port, const std::uint8_t* header, std::uint32_t headerLength,
                            std::uint32_t bufferSize) = 0;                                 // 17
    virtual bool SetStreamOpenMode(int port, int mode) = 0;                                // 33
    virtual bool SetPortSetting(int port, int value) = 0;                                  // 50
    virtual bool Play(int port, XmWindow window) = 0;                                      // 3
    virtual bool Stop(int port) = 0;                                                       // 4
    virtual bool InputData(int port, const std::uint8_t* data, std::uint32_t length) = 0;  // 18
    virtual bool CloseStream(int port) = 0;                                                // 19
    virtual bool PlaySound(int port) = 0;                                                  // 40
    virtual bool StopSound(int port) = 0;                                                  // 41
    virtual bool GetPictureSize(int port, int* width, int* height) = 0;                    // 38
    // (port, region, rect or null, window, enable): null rect / enable 0 shows the whole picture.
    virtual bool SetDisplayRegion(int port, int region, const XmRect* rect, XmWindow window,
                                  int enable) = 0;                                        // 61
    virtual bool SetColor(int port, int region, int v1, int v2, int v3, int v4) = 0;      // 77
    virtual bool GetColor(int port, int region, int* v1, int* v2, int* v3, int* v4) = 0;  // 78
    virtual bool CatchPicture(int port, const char* path, int format) = 0;                // 82
    virtual bool StartCapture(CapturedAudioFunc func, int bitsPerSample, int sampleRate, int blockBytes,
                              void* user) = 0;  // 88
    virtual bool StopCapture() = 0;             // 89
};

// The process's player library.
IH264Play& DefaultH264Play();

}  // namespace kv::xm
