#pragma once
// The entry points of the play library "zlplaysdk", resolved by name at run time (see
// PlaySdkModule.h). Every call but those of ZLPLAY_InputData is reported on the debug output
// before it is made, or reported as missing.
#include "playhub/PlaySdkModule.h"
#include "sdk/zlplaysdk/IZlPlaySdk.h"

#define KV_PLAYHUB_ZL_ENTRY(ret, name, params, args)                         \
    ret(*p_##name) params = nullptr;                                         \
    ret name params const {                                                  \
        return Announce(p_##name != nullptr, #name) ? p_##name args : ret(); \
    }

class ZL_PlaySDK_Imp : public kv::playhub::PlaySdkModule {
public:
    bool Load(const std::string& path);

    KV_ZLPLAYSDK_ENTRY_POINTS(KV_PLAYHUB_ZL_ENTRY)

private:
    // Reports the call about to be made (or the missing entry point); true when it exists.
    static bool Announce(bool present, const char* name);
};
