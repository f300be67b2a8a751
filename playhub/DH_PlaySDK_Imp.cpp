/*
 * Opens the dhplay library file, then resolves each entry point listed by KV_DHPLAY_ENTRY_POINTS
 * through the resolve macro, logging the steps.
 */
#include "playhub/DH_PlaySDK_Imp.h"

using kv::playhub::DebugLine;

bool DH_PlaySDK_Imp::Load(const std::string& path) {
    if (!Open(path)) {
        DebugLine(" File-%s Line-%d LoadLib-%s  failure\n", ".\\DH_PlaySDK_Imp", __LINE__, path.c_str());
        return false;
    }
    DebugLine("begin Load dahua SDK functions ...\n");
    KV_DHPLAY_ENTRY_POINTS(KV_PLAYHUB_RESOLVE)
    DebugLine("begin Load dahua SDK functions over\n");
    DebugLine("begin dahua SDK initial OK\n");
    return true;
}
