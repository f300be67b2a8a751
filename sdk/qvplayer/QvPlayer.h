#pragma once
// The stand-in for the QV family's player library: each player decodes the camera's Annex-B
// access units with the media engine into its window, plays G.711 or AAC sound, takes BMP
// snapshots of the last picture, records the video to a raw H.264 file and, for talk, hands the
// microphone to the caller as 40 ms G.711 A-law frames.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/SurfaceRegistry.h"
#include "media/audio/AudioInput.h"
#include "sdk/qvplayer/IQvPlayer.h"

namespace kv::qv {

class QvPlayer final : public IQvPlayer {
public:
    // Samples of one talk frame: 40 ms at 8 kHz, 320 bytes once encoded.
    static constexpr int kTalkFrameSamples = 320;

    struct Options {
        std::string audioInput;   // CreateAudioInput spec ("" = default, "null", "file:...")
        std::string audioOutput;  // CreateAudioOutput spec
        // Makes the microphone for a talk; empty = CreateAudioInput(audioInput).
        std::function<std::unique_ptr<AudioInput>()> makeAudioInput;
        SurfaceRegistry* registry = nullptr;  // null: the program's registry
    };

    QvPlayer();
    explicit QvPlayer(Options options);
    ~QvPlayer() override;

    int Initialize(QvPlayerHandle* handle) override;
    int Release(QvPlayerHandle handle) override;
    int SetDrawWnd(QvPlayerHandle handle, kv::SurfaceId window) override;
    int SetMediaAttr(QvPlayerHandle handle, int kind, const std::uint32_t* words) override;
    int Play(QvPlayerHandle handle, int mode) override;
    int Stop(QvPlayerHandle handle) override;
    int InputVideoData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                       std::uint32_t timestamp, int reserved) override;
    int InputAudioData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                       std::uint32_t timestamp, int reserved) override;
    int SnapBMP(QvPlayerHandle handle, std::uint8_t* buffer, std::uint32_t* size) override;
    int StartTalk(QvPlayerHandle handle, QvTalkCaptureFunc callback, void* user) override;
    int StopTalk(QvPlayerHandle handle) override;
    int StartRecord(QvPlayerHandle handle, const char* path, int format, int flag,
                    const std::uint32_t* videoWords, const std::uint32_t* audioWords) override;
    int StopRecord(QvPlayerHandle handle) override;

    // Inspection for tools and tests.
    struct Stats {
        std::uint64_t videoUnitsIn = 0;
        std::uint64_t audioFramesIn = 0;
        std::uint64_t framesPresented = 0;
        std::uint64_t recordedBytes = 0;
        std::uint64_t talkFramesOut = 0;
        bool playing = false;
    };
    Stats GetStats(QvPlayerHandle handle) const;
    bool WaitIdle(QvPlayerHandle handle, std::chrono::milliseconds timeout) const;
    std::size_t PlayerCount() const;

private:
    struct Player;
    struct Talk;
    std::shared_ptr<Player> Find(QvPlayerHandle handle) const;
    static void StopTalkOf(Player& player);
    SurfaceRegistry& Registry() const;

    Options options_;
    mutable std::mutex m_;
    std::map<QvPlayerHandle, std::shared_ptr<Player>> players_;
    QvPlayerHandle next_ = 1;
};

}  // namespace kv::qv
