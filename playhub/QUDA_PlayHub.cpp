// The 52 exports of libQUDA_PlayHub.so (see quda_playhub.h).
#include "playhub/quda_playhub.h"

#include "playhub/FactoryManager.h"

// extern "C" keeps the names unmangled, and default visibility exports them even when the rest is
// built with hidden visibility.
#define QUDA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs `op(record)` for an open facade port; 0 (of op's type) for a port of 0 or less, a port
// that is not open, or before initialisation. The library call runs outside every lock.
template <class Op>
auto OnPort(int port, Op op) -> decltype(op(std::declval<PlayPortInfo&>())) {
    using Result = decltype(op(std::declval<PlayPortInfo&>()));
    // Ports of 0 or less are refused before the manager is looked at.
    if (port <= 0) return Result();
    // These local shared_ptrs keep the manager and, below, the port record alive until op returns,
    // even if another thread drops its own references meanwhile.
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    if (!m || !m->Initialised()) return Result();
    std::shared_ptr<PlayPortInfo> rec = m->FindPort(port);
    if (!rec) return Result();
    return op(*rec);
}

// A result the caller asked to have written somewhere: a null place is refused.
bool Refuse(const void* out) {
    if (out) return false;
    // Records a parameter error; the caller then returns 0 without calling the family.
    CFactoryManager::SetLastError(QUDA_PLAY_ERR_PARAM);
    return true;
}

}  // namespace

QUDA_EXPORT int QUDA_PLAY_InitLib(void) {
    return CFactoryManager::InitLib();
}

QUDA_EXPORT int QUDA_PLAY_CleanUp(void) {
    return CFactoryManager::CleanUp();
}

QUDA_EXPORT int QUDA_PLAY_SetFactorySDKFile(int type, const char* path) {
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    // Without a manager, this export records "not initialised" and returns -1, where most exports
    // return 0.
    if (!m) {
        CFactoryManager::SetLastError(QUDA_PLAY_ERR_NOT_INIT);
        return -1;
    }
    return m->SetFactorySDKFile(type, path);
}

QUDA_EXPORT int QUDA_PLAY_GetPort(int type, int* port) {
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    if (!m) {
        // With no manager, QUDA_PLAY_OK is recorded instead of an error, and 0 is returned with
        // *port untouched.
        CFactoryManager::SetLastError(QUDA_PLAY_OK);
        return 0;
    }
    return m->GetPort(type, port);
}

QUDA_EXPORT int QUDA_PLAY_FreePort(int port) {
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    // A missing manager or a nonpositive port gives 0 without any lookup.
    if (!m || port <= 0) return 0;
    return m->FreePort(port);
}

// Takes a library type, not a port, so it goes to the manager and not through OnPort.
QUDA_EXPORT int QUDA_PLAY_GetFileHeadLength(int type) {
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    return m ? m->GetFileHeadLength(type) : 0;
}

// Always 0; no family is asked for its version.
QUDA_EXPORT int QUDA_PLAY_GetSdkVersion(void) {
    return 0;
}

QUDA_EXPORT int QUDA_PLAY_Destroy(void) {
    std::shared_ptr<CFactoryManager> m = CFactoryManager::Current();
    // Nothing is destroyed: this reports 1 only while a manager exists and is initialised, else 0.
    return m && m->Initialised() ? 1 : 0;
}

QUDA_EXPORT int QUDA_PLAY_OpenFile(int port, const char* path) {
    // Each pass-through export swaps the facade port for the record's library port and calls the
    // record's family with the caller's other arguments.
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_OpenFile(r.vendorPort, path); });
}

QUDA_EXPORT int QUDA_PLAY_CloseFile(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_CloseFile(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_Play(int port, void* window) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_Play(r.vendorPort, window); });
}

QUDA_EXPORT int QUDA_PLAY_Stop(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_Stop(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_Pause(int port, int pause) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_Pause(r.vendorPort, pause); });
}

QUDA_EXPORT int QUDA_PLAY_Fast(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_Fast(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_FastEx(int port, int level) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_FastEx(r.vendorPort, level); });
}

QUDA_EXPORT int QUDA_PLAY_Slow(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_Slow(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_SlowEx(int port, int level) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_SlowEx(r.vendorPort, level); });
}

QUDA_EXPORT int QUDA_PLAY_SetPlayPos(int port, float position) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_SetPlayPos(r.vendorPort, position); });
}

QUDA_EXPORT float QUDA_PLAY_GetPlayedPos(int port) {
    // Result is float here, so a refused port gives 0.0f.
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetPlayedPos(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_SetFileEndMsg(int port, void* window, unsigned int message) {
    return OnPort(
        port, [&](PlayPortInfo& r) { return r.family->PlayAV_SetFileEndMsg(r.vendorPort, window, message); });
}

QUDA_EXPORT int QUDA_PLAY_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t user) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // Stored in the record first; the family then gets r.port, the facade port, as the user
        // value its trampoline hands back to Dispatch. The stored callback stays even if the
        // library refuses.
        r.fileEnd.Set({callback, user});
        return r.family->PlayAV_SetFileEndCallBack(r.vendorPort, callback, r.port);
    });
}

QUDA_EXPORT int QUDA_PLAY_GetVolume(int port, unsigned short* volume) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // A null volume pointer records a parameter error, and the family is not called.
        if (Refuse(volume)) return 0;
        return r.family->PlayAV_GetVolume(r.vendorPort, volume);
    });
}

QUDA_EXPORT int QUDA_PLAY_SetVolume(int port, unsigned short volume) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_SetVolume(r.vendorPort, volume); });
}

QUDA_EXPORT int QUDA_PLAY_SetAudioCompress(int port, int value) {
    return OnPort(port,
                  [&](PlayPortInfo& r) { return r.family->PlayAV_SetAudioCompress(r.vendorPort, value); });
}

QUDA_EXPORT int QUDA_PLAY_PlaySound(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_PlaySound(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_StopSound(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_StopSound(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_OpenStream(int port, unsigned char* header, int length, int bufferSize, int value) {
    return OnPort(port, [&](PlayPortInfo& r) {
        return r.family->PlayAV_OpenStream(r.vendorPort, header, length, bufferSize, value);
    });
}

QUDA_EXPORT int QUDA_PLAY_SetStreamOpenMode(int port, int mode) {
    return OnPort(port,
                  [&](PlayPortInfo& r) { return r.family->PlayAV_SetStreamOpenMode(r.vendorPort, mode); });
}

QUDA_EXPORT int QUDA_PLAY_SetDecoderMode(int port, int mode) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_SetDecoderMode(r.vendorPort, mode); });
}

QUDA_EXPORT int QUDA_PLAY_InputData(int port, unsigned char* data, int length, int value) {
    return OnPort(
        port, [&](PlayPortInfo& r) { return r.family->PlayAV_InputData(r.vendorPort, data, length, value); });
}

QUDA_EXPORT int QUDA_PLAY_CloseStream(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_CloseStream(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetOpenStreamMode(int port, int* mode) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // A null mode pointer is refused the same way as a null volume.
        if (Refuse(mode)) return 0;
        return r.family->PlayAV_GetOpenStreamMode(r.vendorPort, mode);
    });
}

QUDA_EXPORT int QUDA_PLAY_GetFileTime(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetFileTime(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetPlayedTime(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetPlayedTime(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetFileTotalFramesNum(int port) {
    return OnPort(port,
                  [&](PlayPortInfo& r) { return r.family->PlayAV_GetFileTotalFramesNum(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetPlayedFramesNum(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetPlayedFramesNum(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetCurrentFrameNum(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetCurrentFrameNum(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetCurrentFrameRate(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetCurrentFrameRate(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_SetPlayTime(int port, int time) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_SetPlayTime(r.vendorPort, time); });
}

QUDA_EXPORT int QUDA_PLAY_OneByOne(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_OneByOne(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_OneByOneBack(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_OneByOneBack(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // Same order as the end-of-file registration: stored first, then registered with the
        // facade port.
        r.display.Set({callback, user});
        return r.family->PlayAV_SetDisplayCallBack(r.vendorPort, callback, r.port);
    });
}

QUDA_EXPORT int QUDA_PLAY_CapturePicture(int port, intptr_t value1, intptr_t value2, intptr_t value3,
                                         intptr_t value4, intptr_t value5, intptr_t value6, intptr_t value7,
                                         intptr_t value8) {
    // Packed into an array so each family reads the values by index: PlayCtrl uses indices 2, 3, 5
    // and 6, zlplaysdk 4 and 5, and PlayAVLib all eight.
    const intptr_t values[8] = {value1, value2, value3, value4, value5, value6, value7, value8};
    return OnPort(port,
                  [&](PlayPortInfo& r) { return r.family->PlayAV_CapturePicture(r.vendorPort, values); });
}

QUDA_EXPORT int QUDA_PLAY_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) {
    return OnPort(port, [&](PlayPortInfo& r) {
        r.decVideo.Set({callback, user});
        return r.family->PlayAV_SetDecVideoCallBack(r.vendorPort, callback, r.port);
    });
}

QUDA_EXPORT int QUDA_PLAY_SetRGBDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t user) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // Nothing is stored in the record, so Dispatch never sees this callback; the family gets
        // the caller's own user value.
        return r.family->PlayAV_SetRGBDecVideoCallBack(r.vendorPort, callback, user);
    });
}

QUDA_EXPORT int QUDA_PLAY_SetDisplayBuffNum(int port, int count) {
    return OnPort(port,
                  [&](PlayPortInfo& r) { return r.family->PlayAV_SetDisplayBuffNum(r.vendorPort, count); });
}

QUDA_EXPORT int QUDA_PLAY_GetDisplayBuffNum(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetDisplayBuffNum(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetLastError(int port) {
    // Returns the library's error for its port, not the error that Refuse or the manager record.
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_GetLastError(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_GetPictureSize(int port, int* width, int* height) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // Both outputs must be non-null; the first null found records the parameter error.
        if (Refuse(width) || Refuse(height)) return 0;
        return r.family->PlayAV_GetPictureSize(r.vendorPort, width, height);
    });
}

QUDA_EXPORT int QUDA_PLAY_PlaySoundShare(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_PlaySoundShare(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_StopSoundShare(int port) {
    return OnPort(port, [&](PlayPortInfo& r) { return r.family->PlayAV_StopSoundShare(r.vendorPort); });
}

QUDA_EXPORT int QUDA_PLAY_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                               QUDA_SourceBufCallBack callback, int fourth, intptr_t user) {
    return OnPort(port, [&](PlayPortInfo& r) {
        // Kept in the record even for a family that ignores the registration and returns 0, such
        // as zlplaysdk.
        r.sourceBuf.Set({callback, user});
        return r.family->PlayAV_SetSourceBufCallBack(r.vendorPort, threshold, second, callback, fourth,
                                                     r.port);
    });
}
