#pragma once
// The calls the QV adapter makes into the vendor's player library ("QVPlayer.dll"), by role;
// the vendor's export name of each stays in its comment. Devices hold the table by reference,
// so tests can point them at a recording mock. A player handle is a small positive integer
// (0 = none); a handle that was released simply fails every call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/MediaTypes.h"

namespace kv::qv {

using QvPlayerHandle = std::int32_t;

// One encoded microphone frame (G.711 A-law), with a 64-bit capture time in microseconds split
// into two halves; on the player's capture thread.
using QvTalkCaptureFunc = int (*)(const std::uint8_t* frame, std::uint32_t length, std::uint32_t timeLow,
                                  std::uint32_t timeHigh, void* user);

enum QvAttrKind : int { kQvVideoAttr = 0, kQvAudioAttr = 2 };
constexpr int kQvVideoAttrWords = 5;  // codec, height, width, bit rate, frame rate
constexpr int kQvAudioAttrWords = 9;  // codec, bit rate, bytes per sample, sample rate, channels, ...
// Audio codec word: 1 = G.711 A-law, 2 = G.711 mu-law, 7 = AAC; other codecs (5 = any other)
// are not played. G.711 is played as 8 kHz mono whatever the other words say. For AAC, words 3
// and 4 are the sample rate and channels, word 5 the length of the decoder configuration (the
// AudioSpecificConfig, at most 12 bytes) and words 6 to 8 its bytes, four to a word, the first
// byte highest; each audio frame handed in is then one AAC-hbr RTP payload (AU headers, AUs).
enum : std::uint32_t { kQvAudioALaw = 1, kQvAudioMuLaw = 2, kQvAudioOther = 5, kQvAudioAac = 7 };
constexpr std::size_t kQvAacConfigMax = 12;

using QvAudioAttr = std::array<std::uint32_t, kQvAudioAttrWords>;
// AAC's words; a configuration longer than kQvAacConfigMax gives the words of an unplayed codec.
inline QvAudioAttr QvAacAudioAttr(std::uint32_t sampleRate, std::uint32_t channels,
                                  const std::uint8_t* config, std::size_t length) {
    QvAudioAttr words{};
    if (length > kQvAacConfigMax) {
        words[0] = kQvAudioOther;
        return words;
    }
    words = {kQvAudioAac, 0, 2, sampleRate, channels, static_cast<std::uint32_t>(length), 0, 0, 0};
    for (std::size_t i = 0; i < length; ++i)
        words[6 + i / 4] |= static_cast<std::uint32_t>(config[i]) << (24 - 8 * (i % 4));
    return words;
}
// The AAC decoder configuration the words carry (empty when they carry none).
inline std::vector<std::uint8_t> QvAacConfigOf(const QvAudioAttr& words) {
    std::vector<std::uint8_t> config;
    if (words[0] != kQvAudioAac || words[5] > kQvAacConfigMax) return config;
    for (std::size_t i = 0; i < words[5]; ++i)
        config.push_back(static_cast<std::uint8_t>(words[6 + i / 4] >> (24 - 8 * (i % 4))));
    return config;
}
// Every call answers 0 on success and a negative value on failure.
enum : int { kQvPlayerOk = 0, kQvPlayerBadHandle = -1, kQvPlayerBadArg = -2, kQvPlayerFailed = -3 };

class IQvPlayer {
public:
    virtual ~IQvPlayer() = default;

    virtual int Initialize(QvPlayerHandle* handle) = 0;  // QV_PLAYER_Initialize
    // Ends a player (stops it, its recording and its talk capture) and frees the handle.
    virtual int Release(QvPlayerHandle handle) = 0;                           // QV_PLAYER_Release
    virtual int SetDrawWnd(QvPlayerHandle handle, kv::SurfaceId window) = 0;  // QV_PLAYER_SetDrawWnd
    // `words` holds kQvVideoAttrWords or kQvAudioAttrWords values by kind.
    virtual int SetMediaAttr(QvPlayerHandle handle, int kind,
                             const std::uint32_t* words) = 0;  // QV_PLAYER_SetMediaAttr
    virtual int Play(QvPlayerHandle handle, int mode) = 0;     // QV_PLAYER_Play
    virtual int Stop(QvPlayerHandle handle) = 0;               // QV_PLAYER_Stop
    // Whole Annex-B access units of the stream and encoded audio frames.
    virtual int InputVideoData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                               std::uint32_t timestamp, int reserved) = 0;  // QV_PLAYER_InputVideoData
    virtual int InputAudioData(QvPlayerHandle handle, const std::uint8_t* data, std::uint32_t length,
                               std::uint32_t timestamp, int reserved) = 0;  // QV_PLAYER_InputAudioData
    // A 24-bit BMP of the last picture into buffer; *size is the capacity in, the bitmap's
    // size out. Fails (and writes nothing) without a picture or when the buffer is too small.
    virtual int SnapBMP(QvPlayerHandle handle, std::uint8_t* buffer,
                        std::uint32_t* size) = 0;  // QV_PLAYER_SnapBMP
    virtual int StartTalk(QvPlayerHandle handle, QvTalkCaptureFunc callback,
                          void* user) = 0;  // QV_PLAYER_StartTalk
    // Returns only once the capture callback can no longer be called.
    virtual int StopTalk(QvPlayerHandle handle) = 0;  // QV_PLAYER_StopTalk
    virtual int StartRecord(QvPlayerHandle handle, const char* path, int format, int flag,
                            const std::uint32_t* videoWords,
                            const std::uint32_t* audioWords) = 0;  // QV_PLAYER_StartRecord
    virtual int StopRecord(QvPlayerHandle handle) = 0;             // QV_PLAYER_StopRecord
};

// The process's player library.
IQvPlayer& DefaultQvPlayer();

}  // namespace kv::qv
