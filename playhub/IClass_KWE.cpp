/*
 * Maps the PlayAVLib family's callback registrations and its teardown onto the library. The
 * library's frame record matches PlayFrameInfo in size and in the offsets of rate and stamp,
 * checked at compile time. Because of that match, the display and decoded-frame trampolines
 * reinterpret the record rather than copy it. Each registration hands the library a trampoline
 * with the facade port as user value, and the trampoline finds the caller's callback through
 * CFactoryManager::Dispatch. Only the RGB registration forwards the caller's function and user
 * value directly.
 */
#include "playhub/IClass_KWE.h"

#include <cstddef>

#include "playhub/FactoryManager.h"
#include "playhub/PlayTrampolines.h"

// The library's frame record is laid out like the caller's: it is handed on as it is.
static_assert(sizeof(PlayAVFrameInfo) == sizeof(PlayFrameInfo));
// Only the size and these two offsets are checked; the fields ahead of rate are not compared here.
static_assert(offsetof(PlayAVFrameInfo, rate) == offsetof(PlayFrameInfo, rate));
static_assert(offsetof(PlayAVFrameInfo, stamp) == offsetof(PlayFrameInfo, stamp));

namespace {

// The library's record is handed to the caller as its own record type, which the checks above
// allow; buffer and size pass unchanged.
void DisplayTrampoline(int, char* buffer, int size, PlayAVFrameInfo* frame, intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::display, [&](int port, const auto& cb) {
        cb.func(port, buffer, size, reinterpret_cast<PlayFrameInfo*>(frame), cb.user);
    });
}

void DecVideoTrampoline(int, char* buffer, int size, PlayAVFrameInfo* frame, intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::decVideo, [&](int port, const auto& cb) {
        cb.func(port, buffer, size, reinterpret_cast<PlayFrameInfo*>(frame), cb.user);
    });
}

// The library reports three values here, so this family keeps its own trampoline instead of the
// shared two-value one; a, b and c reach the caller in that order.
void SourceBufTrampoline(int, int a, int b, int c, intptr_t facadePort) {
    CFactoryManager::Dispatch(facadePort, &PlayPortInfo::sourceBuf,
                              [&](int port, const auto& cb) { cb.func(port, a, b, c, cb.user); });
}

}  // namespace

// The destructor body runs before sdk_ is released, so the library's Destroy is called while its
// wrapper and module still exist.
IClass_KWE::~IClass_KWE() {
    sdk_->PlayAV_Destroy();
}

int IClass_KWE::PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack, intptr_t facadePort) {
    return sdk_->PlayAV_SetFileEndCallBack(port, kv::playhub::FileEndTrampoline, facadePort);
}

int IClass_KWE::PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    return sdk_->PlayAV_SetDisplayCallBack(port, DisplayTrampoline, facadePort);
}

int IClass_KWE::PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack, intptr_t facadePort) {
    return sdk_->PlayAV_SetDecVideoCallBack(port, DecVideoTrampoline, facadePort);
}

int IClass_KWE::PlayAV_SetRGBDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) {
    // The caller's function and value as they are: the record types agree (above).
    return sdk_->PlayAV_SetRGBDecVideoCallBack(port, reinterpret_cast<PlayAVFrameCallBack>(callback), user);
}

int IClass_KWE::PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                            QUDA_SourceBufCallBack, int fourth, intptr_t facadePort) {
    return sdk_->PlayAV_SetSourceBufCallBack(port, threshold, second, SourceBufTrampoline, fourth,
                                             facadePort);
}
