#pragma once
// The family of library type 3, over the play library "dhplay".
#include <memory>

#include "playhub/DH_PlaySDK_Imp.h"
#include "playhub/QUDA_Interface.h"
#include "playhub/SharedOperations.h"

namespace dahua {

class IClass_DH final : public QUDA_Interface {
public:
    explicit IClass_DH(std::unique_ptr<DH_PlaySDK_Imp> sdk) : sdk_(std::move(sdk)) {}

    KV_PLAYHUB_SHARED_OPERATIONS(PLAY_)

    int PlayAV_GetPort(int* port) override { return sdk_->PLAY_GetFreePort(port); }
    int PlayAV_FreePort(int port) override { return sdk_->PLAY_ReleasePort(port); }
    int PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t facadePort) override;
    // The library answers the volume; the caller's variable stays as it was.
    int PlayAV_GetVolume(int port, unsigned short*) override {
        return static_cast<unsigned short>(sdk_->PLAY_GetVolume(port));
    }
    int PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    // The sixth value is the file path, the fifth the picture format.
    int PlayAV_CapturePicture(int port, const intptr_t (&v)[8]) override {
        return sdk_->PLAY_CatchPicEx(port, reinterpret_cast<const char*>(v[5]), static_cast<int>(v[4]));
    }
    int PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    int PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                    QUDA_SourceBufCallBack callback, int fourth,
                                    intptr_t facadePort) override;

private:
    std::unique_ptr<DH_PlaySDK_Imp> sdk_;
};

}  // namespace dahua
