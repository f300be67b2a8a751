// Stand-in for the play library "dhplay" (libdhplay.so): recording files and streams of
// recording packets played through the suite's play library and video engine. Times given to
// SetPlayedTimeEx are milliseconds from the file's first picture; the stream open mode is 0
// (live) or 1 (file); GetVolume answers the volume (0 to 0xFFFF).
#include "sdk/dhplay/IDhPlay.h"

#include "sdk/vendorplay/SharedEntryPoints.h"

using kv::vendorplay::PictureFormat;
using kv::vendorplay::RgbPicture;
using kv::vendorplay::VendorPlayer;
using kv::vendorplay::YuvPicture;

namespace {

// One engine for the whole library, built on first use. The entry points below and the shared ones
// forward to it by port.
VendorPlayer& Engine() {
    static VendorPlayer engine;
    return engine;
}

// Converts a picture's pts into the int milliseconds the callbacks carry, narrowing the result of
// StampMs.
int Stamp(int port, std::int64_t pts) {
    return static_cast<int>(Engine().StampMs(port, pts));
}

}  // namespace

KV_PLAY_EXPORT int PLAY_GetFreePort(int* port) {
    return Engine().GetPort(port);
}

KV_PLAY_EXPORT int PLAY_ReleasePort(int port) {
    return Engine().FreePort(port);
}

// A null callback clears the engine's handler for the port. Otherwise the wrapper keeps port, cb
// and user by value and calls cb with port and user.
KV_PLAY_EXPORT int PLAY_SetFileEndCallBack(int port, DhFileEndCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetFileEnd(port, nullptr);
    return Engine().SetFileEnd(port, [port, cb, user] { cb(port, user); });
}

// The engine's result is dropped, so a failed lookup answers 0, the starting value.
KV_PLAY_EXPORT int PLAY_GetVolume(int port) {
    unsigned short volume = 0;
    Engine().GetVolume(port, &volume);
    return volume;
}

KV_PLAY_EXPORT int PLAY_SetDisplayCallBack(int port, DhDisplayCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetDisplay(port, nullptr);
    // The engine's picture bytes are passed with const removed, and the type argument is always 0.
    return Engine().SetDisplay(port, [port, cb, user](const RgbPicture& picture) {
        cb(port, reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.data)), picture.size,
           picture.width, picture.height, Stamp(port, picture.pts), 0, user);
    });
}

KV_PLAY_EXPORT int PLAY_CatchPicEx(int port, const char* path, int format) {
    // Any format other than BMP or JPEG goes to Reject, and its answer is returned.
    if (format != DHPLAY_PICTURE_BMP && format != DHPLAY_PICTURE_JPEG) return Engine().Reject(port);
    return Engine().CaptureFile(port, path,
                                format == DHPLAY_PICTURE_JPEG ? PictureFormat::Jpeg : PictureFormat::Bmp);
}

KV_PLAY_EXPORT int PLAY_SetVisibleDecodeCallBack(int port, DhDecodeCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetDecoded(port, nullptr);
    return Engine().SetDecoded(port, [port, cb, user](const YuvPicture& picture) {
        // Zero-initialised, so the audio pointer stays null and audioLength stays 0 for every
        // video frame.
        DhDecodeInfo decode{};
        for (int p = 0; p < 3; ++p) {
            decode.plane[p] = const_cast<unsigned char*>(picture.plane[p]);
            decode.stride[p] = picture.stride[p];
        }
        DhFrameInfo frame{};
        frame.type = DHPLAY_FRAME_VIDEO;
        frame.width = picture.width;
        frame.height = picture.height;
        // The rate is asked from the engine at each picture, not cached.
        frame.rate = Engine().FrameRate(port);
        frame.stamp = Stamp(port, picture.pts);
        cb(port, &decode, &frame, user);
    });
}

KV_PLAY_EXPORT int PLAY_SetSourceBufCallBack(int port, unsigned int threshold, DhSourceBufCallBack cb,
                                             int value, intptr_t user) {
    // A null callback also resets the threshold to 0.
    if (!cb) return Engine().SetSourceBuffer(port, 0, nullptr);
    return Engine().SetSourceBuffer(port, threshold,
                                    [port, cb, value, user](int waiting) { cb(port, waiting, value, user); });
}

// Defines the remaining entry points of the shared list on this same engine.
KV_DEFINE_SHARED_PLAY_ENTRY_POINTS(PLAY_, Engine)

KV_DHPLAY_ENTRY_POINTS(KV_CHECK_ENTRY_POINT)
