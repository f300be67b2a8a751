// Stand-in for the play library "PlayCtrl" (libPlayCtrl.so): recording files and streams of
// recording packets played through the suite's play library and video engine. Times given to
// SetPlayedTimeEx are milliseconds from the file's first picture; the stream open mode is 0
// (live) or 1 (file).
#include "sdk/playctrl/IPlayCtrl.h"

#include "sdk/vendorplay/SharedEntryPoints.h"

using kv::vendorplay::PictureFormat;
using kv::vendorplay::RgbPicture;
using kv::vendorplay::VendorPlayer;
using kv::vendorplay::YuvPicture;

namespace {

// This library's own engine, separate from the one in PlayAVLib, so ports from the two libraries
// are not shared.
VendorPlayer& Engine() {
    static VendorPlayer engine;
    return engine;
}

// Narrows the engine's 64-bit millisecond stamp to the int stamp fields of both PlayM4 records.
int Stamp(int port, std::int64_t pts) {
    return static_cast<int>(Engine().StampMs(port, pts));
}

}  // namespace

KV_PLAY_EXPORT int PlayM4_GetPort(int* port) {
    return Engine().GetPort(port);
}

KV_PLAY_EXPORT int PlayM4_FreePort(int port) {
    return Engine().FreePort(port);
}

// A null cb clears the display callback. Otherwise each RGB picture is wrapped in a stack record
// marked RGB32, with the user value inside it, and that record is valid only during the call.
KV_PLAY_EXPORT int PlayM4_SetDisplayCallBackEx(int port, PlayM4DisplayCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetDisplay(port, nullptr);
    return Engine().SetDisplay(port, [port, cb, user](const RgbPicture& picture) {
        PlayM4DisplayInfo info{};
        info.buffer = reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.data));
        info.length = picture.size;
        info.width = picture.width;
        info.height = picture.height;
        info.stamp = Stamp(port, picture.pts);
        info.type = PLAYM4_TYPE_RGB32;
        info.user = user;
        cb(&info);
    });
}

// Copies a JPEG of the current picture into the caller's buffer of size bytes; the engine reports
// how many bytes it wrote through used.
KV_PLAY_EXPORT int PlayM4_GetJPEG(int port, unsigned char* buffer, unsigned int size, unsigned int* used) {
    return Engine().CaptureBuffer(port, PictureFormat::Jpeg, buffer, size, used);
}

KV_PLAY_EXPORT int PlayM4_GetBMP(int port, unsigned char* buffer, unsigned int size, unsigned int* used) {
    return Engine().CaptureBuffer(port, PictureFormat::Bmp, buffer, size, used);
}

// Each decoded YUV picture reaches the C callback as I420 with its packed buffer. The rate is read
// from the engine per picture, and reserved is always 0.
KV_PLAY_EXPORT int PlayM4_SetDecCallBackMend(int port, PlayM4DecCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetDecoded(port, nullptr);
    return Engine().SetDecoded(port, [port, cb, user](const YuvPicture& picture) {
        PlayM4FrameInfo info{};
        info.width = picture.width;
        info.height = picture.height;
        info.stamp = Stamp(port, picture.pts);
        info.type = PLAYM4_TYPE_I420;
        info.rate = Engine().FrameRate(port);
        cb(port, reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.packed)), picture.size, &info,
           user, 0);
    });
}

// A null cb clears the callback with threshold 0. Otherwise value and user are captured and passed
// back with each waiting count.
KV_PLAY_EXPORT int PlayM4_SetSourceBufCallBack(int port, unsigned int threshold, PlayM4SourceBufCallBack cb,
                                               int value, intptr_t user) {
    if (!cb) return Engine().SetSourceBuffer(port, 0, nullptr);
    return Engine().SetSourceBuffer(port, threshold,
                                    [port, cb, value, user](int waiting) { cb(port, waiting, value, user); });
}

// Defines the remaining PlayM4_ entry points from the shared macro, bound to this file's Engine.
KV_DEFINE_SHARED_PLAY_ENTRY_POINTS(PlayM4_, Engine)

KV_PLAYCTRL_ENTRY_POINTS(KV_CHECK_ENTRY_POINT)
