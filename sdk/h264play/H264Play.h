#pragma once
// The stand-in for the XiongMai player library: each port decodes the family's stream items
// with the media engine into its window, plays their A-law sound, and the capture hands
// microphone blocks of a fixed size to the caller.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/SurfaceRegistry.h"
#include "media/audio/AudioInput.h"
#include "sdk/h264play/IH264Play.h"

namespace kv::xm {

class H264Play final : public IH264Play {
public:
    struct Options {
        std::string audioInput;               // CreateAudioInput spec ("" = default, "null", "file:...")
        std::string audioOutput;              // CreateAudioOutput spec
        SurfaceRegistry* registry = nullptr;  // null: the program's registry
        int maxPorts = 128;                   // ports 1..maxPorts-1 are handed out
    };

    H264Play();
    explicit H264Play(Options options);
    ~H264Play() override;

    bool GetFreePort(int* port) override;
    bool FreePort(int port) override;
    bool OpenStream(int port, const std::uint8_t* header, std::uint32_t headerLength,
                    std::uint32_t bufferSize) override;
    bool SetStreamOpenMode(int port, int mode) override;
    bool SetPortSetting(int port, int value) override;
    bool Play(int port, XmWindow window) override;
    bool Stop(int port) override;
    bool InputData(int port, const std::uint8_t* data, std::uint32_t length) override;
    bool CloseStream(int port) override;
    bool PlaySound(int port) override;
    bool StopSound(int port) override;
    bool GetPictureSize(int port, int* width, int* height) override;
    bool SetDisplayRegion(int port, int region, const XmRect* rect, XmWindow window, int enable) override;
    bool SetColor(int port, int region, int v1, int v2, int v3, int v4) override;
    bool GetColor(int port, int region, int* v1, int* v2, int* v3, int* v4) override;
    bool CatchPicture(int port, const char* path, int format) override;
    bool StartCapture(CapturedAudioFunc func, int bitsPerSample, int sampleRate, int blockBytes,
                      void* user) override;
    bool StopCapture() override;

    // Inspection for tools and tests.
    struct PortStats {
        std::uint64_t picturesIn = 0;
        std::uint64_t audioBytesIn = 0;
        std::uint64_t badItems = 0;
        std::uint64_t framesPresented = 0;
    };
    PortStats Stats(int port) const;
    // Ports handed out and not freed (the talk port left out).
    int PortsInUse() const;
    bool WaitIdle(int port, std::chrono::milliseconds timeout) const;

private:
    struct Port;
    std::shared_ptr<Port> Find(int port) const;

    Options options_;
    mutable std::mutex m_;
    std::map<int, std::shared_ptr<Port>> ports_;  // taken ports and the talk port

    std::mutex captureMutex_;
    std::unique_ptr<AudioInput> capture_;
};

}  // namespace kv::xm
