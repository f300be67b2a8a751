// Stand-in for the play library "zlplaysdk" (libzlplaysdk.so): recording files and streams of
// recording packets played through the suite's play library and video engine. Times given to
// SetPlayedTimeEx are milliseconds from the file's first picture; the stream open mode is 0
// (live) or 1 (file); GetVolume answers the volume (0 to 0xFFFF); pictures: 0 BMP, 1 JPEG.
#include "sdk/zlplaysdk/IZlPlaySdk.h"

#include "sdk/vendorplay/SharedEntryPoints.h"

using kv::vendorplay::PictureFormat;
using kv::vendorplay::VendorPlayer;

namespace {

VendorPlayer& Engine() {
    static VendorPlayer engine;
    return engine;
}

}  // namespace

KV_PLAY_EXPORT int ZLPLAY_GetFreePort(int* port) {
    return Engine().GetPort(port);
}

KV_PLAY_EXPORT int ZLPLAY_ReleasePort(int port) {
    return Engine().FreePort(port);
}

KV_PLAY_EXPORT int ZLPLAY_SetFileEndCallBack(int port, ZlFileEndCallBack cb, intptr_t user) {
    if (!cb) return Engine().SetFileEnd(port, nullptr);
    return Engine().SetFileEnd(port, [port, cb, user] { cb(port, user); });
}

KV_PLAY_EXPORT int ZLPLAY_GetVolume(int port) {
    unsigned short volume = 0;
    Engine().GetVolume(port, &volume);
    return volume;
}

KV_PLAY_EXPORT int ZLPLAY_CatchPicEx(int port, const char* path, int format) {
    if (format != 0 && format != 1) return Engine().Reject(port);
    return Engine().CaptureFile(port, path, format == 1 ? PictureFormat::Jpeg : PictureFormat::Bmp);
}

KV_DEFINE_SHARED_PLAY_ENTRY_POINTS(ZLPLAY_, Engine)

KV_ZLPLAYSDK_ENTRY_POINTS(KV_CHECK_ENTRY_POINT)
