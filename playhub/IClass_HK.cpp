/*
 * Maps the PlayCtrl family's callback registrations and picture capture onto the library. Each
 * registration drops the caller's function and gives the library a trampoline, with the facade
 * port as its user value. When the library fires, the trampoline passes that port to
 * CFactoryManager::Dispatch, which hands the lambda a port and a callback record holding func and
 * user. The trampoline then rebuilds the library's frame record as a PlayFrameInfo and calls the
 * caller's function. CapturePicture sizes a buffer from the caller's picture dimensions, has the
 * library fill it as JPEG or BMP, and writes the used bytes to the caller's path.
 */
#include "playhub/IClass_HK.h"

#include <memory>
#include <new>

#include "playhub/CLogFile.h"
#include "playhub/FactoryManager.h"
#include "playhub/PlayTrampolines.h"

namespace hikvision {
namespace {

// Pictures wider or higher than this are refused (the buffer would not fit 32 bits).
constexpr intptr_t kMaxSide = 16384;

// The facade port travels inside the library's record (its user field), so a null record leaves no
// way to find a callback and nothing is called.
void DisplayTrampoline(const PlayM4DisplayInfo* info) {
    if (!info) return;
    CFactoryManager::Dispatch(info->user, &PlayPortInfo::display, [&](int port, const auto& cb) {
        // Value-initialised, so any field the display record lacks, such as the rate, reaches the
        // caller as zero.
        PlayFrameInfo frame{};
        frame.width = info->width;
        frame.height = info->height;
        frame.kind = info->type;
        frame.rate = 0;
        frame.stamp = info->stamp;
        // The library's buffer and length go on unchanged; only the frame record is rebuilt.
        cb.func(port, info->buffer, info->length, &frame, cb.user);
    });
}

// The fifth argument is the facade port given at registration; the library's own port and the last
// value are ignored.
void DecVideoTrampoline(int, char* buffer, int size, PlayM4FrameInfo* info, intptr_t facadePort, intptr_t) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::decVideo, [&](int port, const auto& cb) {
        PlayFrameInfo frame{};
        // A null record still reaches the caller, with an all-zero frame.
        if (info) {
            frame.width = info->width;
            frame.height = info->height;
            frame.kind = info->type;
            frame.rate = info->rate;
            frame.stamp = info->stamp;
        }
        cb.func(port, buffer, size, &frame, cb.user);
    });
}

}  // namespace

int IClass_HK::PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    // The caller's function is not forwarded: QUDA_PLAY_SetDisplayCallBack has already stored it
    // under the facade port, where the trampoline finds it.
    return sdk_->PlayM4_SetDisplayCallBackEx(port, DisplayTrampoline, facadePort);
}

int IClass_HK::PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    return sdk_->PlayM4_SetDecCallBackMend(port, DecVideoTrampoline, facadePort);
}

int IClass_HK::PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int, QUDA_SourceBufCallBack,
                                           int fourth, intptr_t facadePort) {
    // The shared two-value trampoline is used, so the caller always gets 0 as the third value; the
    // second argument and the callback are not forwarded.
    return sdk_->PlayM4_SetSourceBufCallBack(port, threshold, kv::playhub::SourceBufTrampoline, fourth,
                                             facadePort);
}

int IClass_HK::PlayAV_CapturePicture(int port, const intptr_t (&v)[8]) {
    const intptr_t width = v[2];
    const intptr_t height = v[3];
    const auto* path = reinterpret_cast<const char*>(v[5]);
    const bool jpeg = v[6] != 0;
    // Nonpositive or oversized sides, or a null path, give 0 without any library call.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !path) return 0;
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // JPEG gets two bytes a pixel, BMP four a pixel plus 54; 640 x 480 gives 614400 or 1228854
    // bytes, and at 16384 x 16384 the BMP size is 1073741878, still within unsigned int.
    const std::size_t size = jpeg ? 2 * n : 4 * n + 54;
    // With nothrow new, a failed allocation gives null and a return of 0 instead of an exception.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) return 0;
    unsigned int used = 0;
    const int ok = jpeg ? sdk_->PlayM4_GetJPEG(port, buffer.get(), static_cast<unsigned int>(size), &used)
                        : sdk_->PlayM4_GetBMP(port, buffer.get(), static_cast<unsigned int>(size), &used);
    // A used count larger than the buffer would make the write read past its end, so the capture
    // is refused.
    if (!ok || used > size) return 0;
    CLogFile file;
    // A picture that did not reach its file is no capture.
    const bool written = file.SetPath(path) && file.Write(buffer.get(), used);
    // Runs on both paths, also when SetPath failed and Write was skipped.
    file.Close();
    return written ? 1 : 0;
}

}  // namespace hikvision
