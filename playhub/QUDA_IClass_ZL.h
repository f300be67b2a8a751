#pragma once
// The family of library type 4, over the play library "zlplaysdk". It offers no display,
// decoded-frame or source-buffer callbacks.
#include <memory>

#include "playhub/QUDA_Interface.h"
#include "playhub/SharedOperations.h"
#include "playhub/ZL_PlaySDK_Imp.h"

namespace _ZLPLAY {

class IClass_ZL final : public QUDA_Interface {
public:
    explicit IClass_ZL(std::unique_ptr<ZL_PlaySDK_Imp> sdk) : sdk_(std::move(sdk)) {}

    KV_PLAYHUB_SHARED_OPERATIONS(ZLPLAY_)

    int PlayAV_GetPort(int* port) override { return sdk_->ZLPLAY_GetFreePort(port); }
    int PlayAV_FreePort(int port) override { return sdk_->ZLPLAY_ReleasePort(port); }
    int PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack callback, intptr_t facadePort) override;
    // The library answers the volume; the caller's variable stays as it was.
    int PlayAV_GetVolume(int port, unsigned short*) override {
        return static_cast<unsigned short>(sdk_->ZLPLAY_GetVolume(port));
    }
    int PlayAV_SetDisplayCallBack(int, QUDA_FrameCallBack, intptr_t) override { return 0; }
    // The sixth value is the file path, the fifth the picture format.
    int PlayAV_CapturePicture(int port, const intptr_t (&v)[8]) override {
        return sdk_->ZLPLAY_CatchPicEx(port, reinterpret_cast<const char*>(v[5]), static_cast<int>(v[4]));
    }
    int PlayAV_SetDecVideoCallBack(int, QUDA_FrameCallBack, intptr_t) override { return 0; }
    int PlayAV_SetSourceBufCallBack(int, unsigned int, int, QUDA_SourceBufCallBack, int, intptr_t) override {
        return 0;
    }

private:
    std::unique_ptr<ZL_PlaySDK_Imp> sdk_;
};

}  // namespace _ZLPLAY
