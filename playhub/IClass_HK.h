#pragma once
// The family of library type 2, over the play library "PlayCtrl". The library offers no
// end-of-file callback and no volume reading.
#include <memory>

#include "playhub/HK_PlayM4SDK_Imp.h"
#include "playhub/QUDA_Interface.h"
#include "playhub/SharedOperations.h"

namespace hikvision {

class IClass_HK final : public QUDA_Interface {
public:
    explicit IClass_HK(std::unique_ptr<HK_PlayM4SDK_Imp> sdk) : sdk_(std::move(sdk)) {}

    KV_PLAYHUB_SHARED_OPERATIONS(PlayM4_)

    int PlayAV_GetPort(int* port) override { return sdk_->PlayM4_GetPort(port); }
    int PlayAV_FreePort(int port) override { return sdk_->PlayM4_FreePort(port); }
    int PlayAV_SetFileEndCallBack(int, QUDA_FileEndCallBack, intptr_t) override { return 0; }
    int PlayAV_GetVolume(int, unsigned short* volume) override {
        *volume = 0;
        return 1;
    }
    int PlayAV_SetDisplayCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    // Reads the third value as the picture width, the fourth as the height, the sixth as the
    // file path and the seventh as the format (nonzero JPEG, else BMP).
    int PlayAV_CapturePicture(int port, const intptr_t (&values)[8]) override;
    int PlayAV_SetDecVideoCallBack(int port, QUDA_FrameCallBack callback, intptr_t facadePort) override;
    int PlayAV_SetSourceBufCallBack(int port, unsigned int threshold, int second,
                                    QUDA_SourceBufCallBack callback, int fourth,
                                    intptr_t facadePort) override;

private:
    std::unique_ptr<HK_PlayM4SDK_Imp> sdk_;
};

}  // namespace hikvision
