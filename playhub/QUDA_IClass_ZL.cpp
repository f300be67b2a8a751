/*
 * Gives zlplaysdk the shared end-of-file trampoline, with the facade port as user value, in place
 * of the caller's function.
 */
#include "playhub/QUDA_IClass_ZL.h"

#include "playhub/PlayTrampolines.h"

namespace _ZLPLAY {

int IClass_ZL::PlayAV_SetFileEndCallBack(int port, QUDA_FileEndCallBack, intptr_t facadePort) {
    return sdk_->ZLPLAY_SetFileEndCallBack(port, kv::playhub::FileEndTrampoline, facadePort);
}

}  // namespace _ZLPLAY
