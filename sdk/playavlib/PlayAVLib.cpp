// Stand-in for the play library "PlayAVLib" (libPlayAVLib.so): recording files and streams of
// recording packets played through the suite's play library and video engine.
//
// Choices of this library: FastEx and SlowEx set the speed to 2^level and 2^-level (level 0
// to 5); SetPlayTime takes seconds from the file's first picture; CapturePicture takes the
// port and eight values, of which it reads the fifth as the picture format (0 BMP, 1 JPEG) and
// the sixth as the file path; SetDecoderMode chooses the stream mode (0 live, 1 file).
#include "sdk/playavlib/IPlayAVLib.h"

#include <climits>

#include "sdk/vendorplay/ExportCheck.h"
#include "sdk/vendorplay/VendorPlayer.h"

using kv::vendorplay::PictureFormat;
using kv::vendorplay::RgbPicture;
using kv::vendorplay::VendorPlayer;
using kv::vendorplay::YuvPicture;

namespace {

// One engine per loaded library, built on first use as a function-local static, so its
// construction is thread-safe under C++11. Every entry point here routes its port through this
// single instance.
VendorPlayer& Engine() {
    static VendorPlayer engine;
    return engine;
}

// Builds the 24-byte record for a picture. kind is fixed at 0; the rate and stamp are asked of the
// engine for this port at delivery time, with the stamp derived from the picture's pts.
PlayAVFrameInfo FrameInfo(int port, int width, int height, std::int64_t pts) {
    PlayAVFrameInfo info{};
    info.width = width;
    info.height = height;
    info.kind = 0;
    info.rate = Engine().FrameRate(port);
    info.stamp = Engine().StampMs(port, pts);
    return info;
}

// Adapts a C picture callback to the engine's RGB callback type. A null cb gives a null callback,
// so the engine clears the registration. port, cb and user are captured by value, and the record
// lives only for the call. Used by both the display and the RGB-decoded registrations.
kv::vendorplay::RgbCallback RgbTo(int port, PlayAVFrameCallBack cb, intptr_t user) {
    if (!cb) return nullptr;
    return [port, cb, user](const RgbPicture& picture) {
        PlayAVFrameInfo info = FrameInfo(port, picture.width, picture.height, picture.pts);
        cb(port, reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.data)), picture.size, &info, user);
    };
}

// Returned as-is by PlayAV_GetSdkVersion, independent of any port.
constexpr int kVersion = 0x0100;
// Upper bound for FastEx and SlowEx levels: level 5 means 2^5 = 32 times faster, or 1/32 of normal
// speed.
constexpr int kMaxLevel = 5;

}  // namespace

// Frees every port of this library's engine in one call, and returns the engine's result.
KV_PLAY_EXPORT int PlayAV_Destroy(void) {
    return Engine().FreeAllPorts();
}

KV_PLAY_EXPORT int PlayAV_GetPort(int* port) {
    return Engine().GetPort(port);
}

KV_PLAY_EXPORT int PlayAV_FreePort(int port) {
    return Engine().FreePort(port);
}

KV_PLAY_EXPORT int PlayAV_OpenFile(int port, const char* path) {
    return Engine().OpenFile(port, path);
}

KV_PLAY_EXPORT int PlayAV_CloseFile(int port) {
    return Engine().CloseFile(port);
}

KV_PLAY_EXPORT int PlayAV_Play(int port, void* window) {
    return Engine().Play(port, window);
}

KV_PLAY_EXPORT int PlayAV_Stop(int port) {
    return Engine().Stop(port);
}

KV_PLAY_EXPORT int PlayAV_Pause(int port, int pause) {
    // Any nonzero pause value pauses: both 1 and 2 become true, and 0 resumes.
    return Engine().Pause(port, pause != 0);
}

KV_PLAY_EXPORT int PlayAV_Fast(int port) {
    // Fast and Slow step the speed by one level up or down from the current one. FastEx and SlowEx
    // set an absolute level instead.
    return Engine().StepSpeed(port, 1);
}

KV_PLAY_EXPORT int PlayAV_FastEx(int port, int level) {
    // Out-of-range levels go to the engine's Reject, and its value is returned. A valid level is
    // passed signed, so FastEx(3) sets 3 and SlowEx(3) sets -3.
    if (level < 0 || level > kMaxLevel) return Engine().Reject(port);
    return Engine().SetSpeed(port, level);
}

KV_PLAY_EXPORT int PlayAV_Slow(int port) {
    return Engine().StepSpeed(port, -1);
}

KV_PLAY_EXPORT int PlayAV_SlowEx(int port, int level) {
    if (level < 0 || level > kMaxLevel) return Engine().Reject(port);
    return Engine().SetSpeed(port, -level);
}

KV_PLAY_EXPORT int PlayAV_SetPlayPos(int port, float pos) {
    return Engine().SetPos(port, pos);
}

KV_PLAY_EXPORT float PlayAV_GetPlayedPos(int port) {
    return Engine().GetPos(port);
}

KV_PLAY_EXPORT int PlayAV_SetFileEndMsg(int port, void* window, unsigned int message) {
    return Engine().SetFileEndMsg(port, window, message);
}

KV_PLAY_EXPORT int PlayAV_SetFileEndCallBack(int port, PlayAVFileEndCallBack cb, intptr_t user) {
    // A null cb clears the end-of-file callback. Otherwise the lambda binds the port and user so
    // the C callback gets them back.
    if (!cb) return Engine().SetFileEnd(port, nullptr);
    return Engine().SetFileEnd(port, [port, cb, user] { cb(port, user); });
}

KV_PLAY_EXPORT int PlayAV_GetVolume(int port, unsigned short* volume) {
    return Engine().GetVolume(port, volume);
}

KV_PLAY_EXPORT int PlayAV_SetVolume(int port, unsigned short volume) {
    return Engine().SetVolume(port, volume);
}

KV_PLAY_EXPORT int PlayAV_SetAudioCompress(int port, int value) {
    return Engine().SetAudioCompress(port, value);
}

KV_PLAY_EXPORT int PlayAV_PlaySound(int port) {
    return Engine().PlaySound(port);
}

KV_PLAY_EXPORT int PlayAV_StopSound(int port) {
    return Engine().StopSound(port);
}

KV_PLAY_EXPORT int PlayAV_GetFileHeadLength(void) {
    // A library-wide constant from VendorPlayer; it needs no port.
    return VendorPlayer::kFileHeadLength;
}

// The buffer size and the fifth value are accepted and not used. Only the header and its length
// reach the engine.
KV_PLAY_EXPORT int PlayAV_OpenStream(int port, unsigned char* header, int length, int, int) {
    return Engine().OpenStream(port, header, length);
}

KV_PLAY_EXPORT int PlayAV_SetDecoderMode(int port, int mode) {
    return Engine().SetStreamMode(port, mode);
}

// The fourth value is accepted and not used.
KV_PLAY_EXPORT int PlayAV_InputData(int port, unsigned char* data, int length, int) {
    return Engine().InputData(port, data, length);
}

KV_PLAY_EXPORT int PlayAV_CloseStream(int port) {
    return Engine().CloseStream(port);
}

KV_PLAY_EXPORT int PlayAV_GetOpenStreamMode(int port, int* mode) {
    return Engine().GetStreamMode(port, mode);
}

KV_PLAY_EXPORT int PlayAV_GetFileTime(int port) {
    return Engine().FileTime(port);
}

KV_PLAY_EXPORT int PlayAV_GetPlayedTime(int port) {
    return Engine().PlayedTime(port);
}

KV_PLAY_EXPORT int PlayAV_GetFileTotalFramesNum(int port) {
    return Engine().TotalFrames(port);
}

KV_PLAY_EXPORT int PlayAV_GetPlayedFramesNum(int port) {
    return Engine().PlayedFrames(port);
}

KV_PLAY_EXPORT int PlayAV_GetCurrentFrameNum(int port) {
    return Engine().CurrentFrame(port);
}

KV_PLAY_EXPORT int PlayAV_GetCurrentFrameRate(int port) {
    return Engine().FrameRate(port);
}

KV_PLAY_EXPORT int PlayAV_SetPlayTime(int port, int time) {
    // Seconds become milliseconds. The bound INT_MAX / 1000 = 2147483 keeps time * 1000 within int
    // (at most 2147483000); for example, 90 becomes 90000.
    if (time < 0 || time > INT_MAX / 1000) return Engine().Reject(port);
    return Engine().SetPlayedTimeMs(port, time * 1000);
}

KV_PLAY_EXPORT int PlayAV_OneByOne(int port) {
    return Engine().OneByOne(port);
}

KV_PLAY_EXPORT int PlayAV_OneByOneBack(int port) {
    return Engine().OneByOneBack(port);
}

KV_PLAY_EXPORT int PlayAV_SetDisplayCallBack(int port, PlayAVFrameCallBack cb, intptr_t user) {
    return Engine().SetDisplay(port, RgbTo(port, cb, user));
}

KV_PLAY_EXPORT int PlayAV_CapturePicture(int port, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t format,
                                         intptr_t path, intptr_t, intptr_t) {
    // Only the fifth and sixth values are read: format 1 gives JPEG and every other value, 0
    // included, gives BMP. The sixth is reinterpreted as a C string path.
    return Engine().CaptureFile(port, reinterpret_cast<const char*>(path),
                                format == 1 ? PictureFormat::Jpeg : PictureFormat::Bmp);
}

KV_PLAY_EXPORT int PlayAV_SetDecVideoCallBack(int port, PlayAVFrameCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetDecoded(port, nullptr);
    // The YUV picture's packed buffer and size go to the same callback shape as RGB pictures, with
    // a record built by FrameInfo.
    return Engine().SetDecoded(port, [port, cb, user](const YuvPicture& picture) {
        PlayAVFrameInfo info = FrameInfo(port, picture.width, picture.height, picture.pts);
        cb(port, reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.packed)), picture.size, &info,
           user);
    });
}

KV_PLAY_EXPORT int PlayAV_SetRGBDecVideoCallBack(int port, PlayAVFrameCallBack cb, intptr_t user) {
    return Engine().SetRgbDecoded(port, RgbTo(port, cb, user));
}

KV_PLAY_EXPORT int PlayAV_SetDisplayBuffNum(int port, int count) {
    return Engine().SetDisplayBuffers(port, count);
}

KV_PLAY_EXPORT int PlayAV_GetDisplayBuffNum(int port) {
    return Engine().GetDisplayBuffers(port);
}

KV_PLAY_EXPORT int PlayAV_GetSdkVersion(void) {
    return kVersion;
}

KV_PLAY_EXPORT int PlayAV_GetLastError(int port) {
    return Engine().LastError(port);
}

KV_PLAY_EXPORT int PlayAV_GetPictureSize(int port, int* width, int* height) {
    return Engine().PictureSize(port, width, height);
}

KV_PLAY_EXPORT int PlayAV_PlaySoundShare(int port) {
    return Engine().PlaySoundShare(port);
}

KV_PLAY_EXPORT int PlayAV_StopSoundShare(int port) {
    // Maps to the same engine call as PlayAV_StopSound; there is no separate shared-sound stop.
    return Engine().StopSound(port);
}

KV_PLAY_EXPORT int PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                               PlayAVSourceBufCallBack cb, int fourth, intptr_t user) {
    // A null cb clears the callback with threshold 0. Otherwise second and fourth are captured at
    // registration and passed back on every call, after the waiting count.
    if (!cb) return Engine().SetSourceBuffer(port, 0, nullptr);
    return Engine().SetSourceBuffer(port, threshold, [port, cb, second, fourth, user](int waiting) {
        cb(port, waiting, second, fourth, user);
    });
}

// Applies KV_CHECK_ENTRY_POINT to every entry of the shared list, so each listed signature is
// checked against the definitions above.
KV_PLAYAVLIB_ENTRY_POINTS(KV_CHECK_ENTRY_POINT)
