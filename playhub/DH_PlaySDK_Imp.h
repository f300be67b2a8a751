#pragma once
// The entry points of the play library "dhplay", resolved by name at run time (see
// PlaySdkModule.h).
#include "playhub/PlaySdkModule.h"
#include "sdk/dhplay/IDhPlay.h"

class DH_PlaySDK_Imp : public kv::playhub::PlaySdkModule {
public:
    // Loads the library file and resolves its entry points; false when the file cannot be
    // loaded (missing entry points only leave their pointers null).
    bool Load(const std::string& path);

    KV_DHPLAY_ENTRY_POINTS(KV_PLAYHUB_ENTRY)
};
