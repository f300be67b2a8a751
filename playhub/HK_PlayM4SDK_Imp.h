#pragma once
// The entry points of the play library "PlayCtrl", resolved by name at run time (see
// PlaySdkModule.h).
#include "playhub/PlaySdkModule.h"
#include "sdk/playctrl/IPlayCtrl.h"

class HK_PlayM4SDK_Imp : public kv::playhub::PlaySdkModule {
public:
    // Loads the library file and resolves its entry points; false when the file cannot be
    // loaded (missing entry points only leave their pointers null).
    bool Load(const std::string& path);

    KV_PLAYCTRL_ENTRY_POINTS(KV_PLAYHUB_ENTRY)
};
