/*
 * Adapts the dhplay callbacks to the facade. Each registration hands the library a trampoline,
 * with the facade port as its user value. The caller's callback argument is ignored here, because
 * the trampoline dispatches to the callback stored in that port's slot. Frame trampolines repack
 * the library's arguments into a PlayFrameInfo.
 */
#include "playhub/IClass_DH.h"

#include "playhub/FactoryManager.h"
#include "playhub/PlayTrampolines.h"

namespace dahua {
namespace {

constexpr int kDisplayRate = 25;

void DisplayTrampoline(int, char* buffer, int size, int width, int height, int stamp, int,
                       intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::display, [&](int port, const auto& cb) {
        PlayFrameInfo frame{};
        frame.width = width;
        frame.height = height;
        frame.kind = 0;
        // The display callback carries no frame rate, so a fixed 25 is reported.
        frame.rate = kDisplayRate;
        frame.stamp = stamp;
        cb.func(port, buffer, size, &frame, cb.user);
    });
}

void DecodeTrampoline(int, const DhDecodeInfo* decode, const DhFrameInfo* info, intptr_t facadePort) {
    // Only video and audio frames reach the caller; other types, or a call without decode or frame
    // info, are dropped before the port is looked up.
    if (!decode || !info || (info->type != DHPLAY_FRAME_VIDEO && info->type != DHPLAY_FRAME_AUDIO)) return;
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::decVideo, [&](int port, const auto& cb) {
        PlayFrameInfo frame{};
        frame.width = info->width;
        frame.height = info->height;
        frame.kind = info->type;
        frame.rate = info->rate;
        frame.stamp = info->stamp;
        // Video passes the first plane with size 0; audio passes its buffer and its length.
        if (info->type == DHPLAY_FRAME_VIDEO)
            cb.func(port, reinterpret_cast<char*>(decode->plane[0]), 0, &frame, cb.user);
        else
            cb.func(port, reinterpret_cast<char*>(decode->audio), decode->audioLength, &frame, cb.user);
    });
}

}  // namespace

int IClass_DH::PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack, intptr_t facadePort) {
    return sdk_->PLAY_SetFileEndCallBack(port, kv::playhub::FileEndTrampoline, facadePort);
}

int IClass_DH::PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    return sdk_->PLAY_SetDisplayCallBack(port, DisplayTrampoline, facadePort);
}

int IClass_DH::PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    return sdk_->PLAY_SetVisibleDecodeCallBack(port, DecodeTrampoline, facadePort);
}

int IClass_DH::PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int, QUDA_SourceBufCallBack,
                                           int fourth, intptr_t facadePort) {
    return sdk_->PLAY_SetSourceBufCallBack(port, threshold, kv::playhub::SourceBufTrampoline, fourth,
                                           facadePort);
}

}  // namespace dahua
