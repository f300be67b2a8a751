/*
 * Loads the PlayAVLib library file and resolves its entry points by name, logging errno when
 * loading fails, or else the start and end of resolution.
 */
#include "playhub/TZ_PlayAVSDK_Imp.h"

#include <cerrno>

using kv::playhub::DebugLine;

bool TZ_PlayAVSDK_Imp::Load(const std::string& path) {
    if (!Open(path)) {
        DebugLine("File-%s Line-%d load lib failure errorid=%d\n", ".\\TZ_PlayAVSDK_Imp", __LINE__, errno);
        return false;
    }
    DebugLine("begin Load QUD_SDK functions ...\n");
    KV_PLAYAVLIB_ENTRY_POINTS(KV_PLAYHUB_RESOLVE)
    DebugLine("begin Load QUD_SDK functions over\n");
    DebugLine("begin QUD_SDK initial OK\n");
    return true;
}
