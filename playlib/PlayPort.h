#pragma once
// One port of the play library: a recording file (FilePlayer) or a live packet stream
// (StreamPlayer) drawing into one window. Operations a kind of port does not support answer 0.
// Every member is safe to call from any thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "media/MediaTypes.h"
#include "playlib/PlayAudio.h"

namespace kv {

using PlayOsdFunc = void (*)(void* dc, int width, int height, void* user);

class PlayPort {
public:
    explicit PlayPort(int port, SurfaceId window) : port_(port), window_(window) {}
    virtual ~PlayPort() = default;
    PlayPort(const PlayPort&) = delete;
    PlayPort& operator=(const PlayPort&) = delete;

    int Port() const { return port_; }
    SurfaceId Window() const { return window_; }
    virtual bool IsStream() const = 0;
    virtual std::string FilePath() const { return {}; }

    virtual int Play() { return 0; }
    virtual int Pause(bool /*pause*/) { return 0; }
    virtual int Stop() { return 0; }
    virtual int SetSpeedLevel(int /*level*/) { return 0; }
    virtual int StepSpeed(int /*delta*/) { return 0; }
    virtual int OneByOne() { return 0; }
    virtual int OneByOneBack() { return 0; }
    // Seconds since 1970 of the picture on screen; 0 when none.
    virtual std::int64_t PlayTime() const { return 0; }
    virtual int SeekTime(std::int64_t /*seconds*/) { return 0; }
    virtual int SetPos(int /*percent*/) { return 0; }
    virtual int GetPos() const { return 0; }
    virtual int CapturePicture(const std::string& /*path*/) { return 0; }
    virtual int InputData(const std::uint8_t* /*data*/, std::size_t /*size*/) { return 0; }
    // Ends every activity of the port; nothing of it runs afterwards.
    virtual void Close() = 0;

    PlayAudio& Audio() { return audio_; }

    void SetFileEndMsg(std::uint32_t window, std::uint32_t message);
    void SetOsd(PlayOsdFunc func, void* user);
    // Runs the drawing callback for a picture of the port's window; false without one.
    bool DrawOsd(void* dc, int width, int height);

protected:
    // Posts the end-of-file message when one was set.
    void PostFileEnd();

private:
    const int port_;
    const SurfaceId window_;
    PlayAudio audio_;
    std::mutex hookM_;
    std::uint32_t endWindow_ = 0;
    std::uint32_t endMessage_ = 0;
    bool endSet_ = false;
    PlayOsdFunc osd_ = nullptr;
    void* osdUser_ = nullptr;
};

}  // namespace kv
