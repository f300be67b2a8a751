#pragma once
// The entry points of the play library "PlayAVLib", resolved by name at run time (see
// PlaySdkModule.h).
#include "playhub/PlaySdkModule.h"
#include "sdk/playavlib/IPlayAVLib.h"

class TZ_PlayAVSDK_Imp : public kv::playhub::PlaySdkModule {
public:
    // Loads the library file and resolves its entry points; false when the file cannot be
    // loaded (missing entry points only leave their pointers null).
    bool Load(const std::string& path);

    KV_PLAYAVLIB_ENTRY_POINTS(KV_PLAYHUB_ENTRY)
};
