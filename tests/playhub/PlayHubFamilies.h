#pragma once
// What the tests playing through the real stand-in libraries share: loading a library type into
// the facade and taking a port of it for a fresh recording of a clip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "playhub/quda_playhub.h"
#include "record/support/RecordingFixture.h"

namespace kvtest {

// The program folder with a trailing slash (where the stand-in libraries lie).
inline std::string PlayBinDir() {
    const char* dir = std::getenv("KV_BIN_DIR");
    return dir ? std::string(dir) + "/" : std::string();
}

// Initialises the facade, loads library type `type` (0..4) from the program folder, writes
// `clip` as the recording `recording` and takes a port of the type into `port`.
inline void StartFamily(int type, const std::string& recording, const ClipSpec& clip, int* port) {
    ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
    static const char* const files[] = {"libPlayAVLib.so", "libPlayAVLib.so", "libPlayCtrl.so",
                                        "libdhplay.so", "libzlplaysdk.so"};
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(type, (PlayBinDir() + files[type]).c_str()), 0);
    WriteRecording(recording, CachedClip(clip));
    ASSERT_EQ(QUDA_PLAY_GetPort(type, port), 1);
}

}  // namespace kvtest
