#pragma once
// One channel's live video in the maker's library stand-in: its own media connection to the
// device, the packets it hands to the data callback, and the picture it decodes and draws
// into the request's window. Sound of the channel goes to a local output when opened.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/VideoStream.h"
#include "media/audio/AudioOutput.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "sdk/sim/SimClient.h"
#include "wire/DeviceTypes.h"

class KlySession;

// Made by make_shared: the media connection's callbacks hold the channel while they run, so a
// channel stopped from inside its own data callback stays whole until that callback returns.
class KlyLiveChannel : public std::enable_shared_from_this<KlyLiveChannel> {
public:
    KlyLiveChannel(KlySession& session, const KlyRealPlayRequest& request);
    ~KlyLiveChannel();
    KlyLiveChannel(const KlyLiveChannel&) = delete;
    KlyLiveChannel& operator=(const KlyLiveChannel&) = delete;

    // Connects to the request's address and media port, logs in and starts the stream.
    bool Open(std::string* error);
    // Ends the media connection; the picture and the settings stay for a later Open.
    void Close();
    // Closes for good: later Open calls fail. The session retires its channels before it ends.
    void Retire();

    std::uint8_t Channel() const { return request_.channel; }
    // Switches between main (0) and sub (1) stream: the stream is started again.
    bool SetStreamType(int stream, std::string* error);
    void ChangeWindow(kv::SurfaceId window);
    void Show(bool visible);
    bool SetSourceRect(const kv::DeviceRect* rect);
    bool GetSourceRect(kv::DeviceRect* rect) const;
    bool Snapshot(const std::string& path);
    void SetSoundVoice(bool on) { soundVoice_ = on; }
    bool OpenSound(const std::string& backend);
    void CloseSound();
    void SetVolume(std::uint16_t volume);
    void SetMute(bool mute);

private:
    void OnStream(const kv::sim::StreamData& data);
    void OnVideo(const kv::sim::StreamData& data);
    void OnAudio(const kv::sim::StreamData& data);

    KlySession& session_;
    mutable std::mutex mutex_;  // request, client, window, sound output
    KlyRealPlayRequest request_;
    kv::SurfaceId window_ = 0;
    bool shown_ = true;
    bool retired_ = false;
    std::shared_ptr<kv::sim::SimClient> client_;
    std::uint32_t streamId_ = 0;
    std::unique_ptr<kv::VideoStream> video_;
    std::unique_ptr<kv::AudioOutput> sound_;
    std::atomic<bool> soundVoice_{false};
    std::atomic<bool> mute_{false};
    std::atomic<std::uint16_t> volume_{0xFFFF};
    // Built and handed on by the media connection's thread only.
    std::vector<std::uint8_t> packet_;
    std::vector<std::int16_t> pcm_;
};
