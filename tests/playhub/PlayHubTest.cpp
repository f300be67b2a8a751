// The facade against scriptable play libraries (StubPlayLib.cpp): forwarding per family and
// export, loading, port numbers, trampolines across threads, clean-up while ports play, bad
// input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "playhub/FactoryManager.h"
#include "playhub/PlayHubDebug.h"
#include "playhub/quda_playhub.h"
#include "support/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// One library file per family, indexed 0..3 in the order of the Forward table's columns and of the
// unload flags further down.
const char* const kLibraries[] = {"libPlayAVLib.so", "libPlayCtrl.so", "libdhplay.so", "libzlplaysdk.so"};

// The stub's file for a library type.
std::string StubPath(int type) {
    // Types 0 and 1 share family 0's file, and types 2, 3 and 4 map to families 1, 2 and 3.
    // Example: StubPath(3) is KV_PLAYHUB_STUB_DIR + "/" + kLibraries[2]. Only types 0..4 are valid
    // arguments.
    static const int family[] = {0, 0, 1, 2, 3};
    return std::string(KV_PLAYHUB_STUB_DIR) + "/" + kLibraries[family[type]];
}

// A stub library loaded by the facade, reached by its own extra functions.
struct Stub {
    // RTLD_NOLOAD never loads the library. The handle is set only when the facade already has the
    // library mapped, and it then holds one more reference until the destructor runs.
    void* handle = nullptr;
    const char* (*takeLog)() = nullptr;
    void (*setResult)(const char*, double) = nullptr;
    void (*fire)(const char*, int, int) = nullptr;
    void (*fireAsync)(const char*, int, int) = nullptr;
    void (*setUnloadFlag)(int*) = nullptr;

    explicit Stub(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return;
        // These are the stub's extra entry points. When the library is not loaded, every pointer
        // stays null.
        takeLog = reinterpret_cast<const char* (*)()>(dlsym(handle, "stub_take_log"));
        setResult = reinterpret_cast<void (*)(const char*, double)>(dlsym(handle, "stub_set_result"));
        fire = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(handle, "stub_fire"));
        fireAsync = reinterpret_cast<void (*)(const char*, int, int)>(dlsym(handle, "stub_fire_async"));
        setUnloadFlag = reinterpret_cast<void (*)(int*)>(dlsym(handle, "stub_set_unload_flag"));
    }
    // Drops this object's reference. The library stays mapped while the facade or another Stub
    // still holds it.
    ~Stub() {
        if (handle) dlclose(handle);
    }
    // No copies, so each handle is closed exactly once.
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;
    // Takes the stub's log as a string. Calling it and discarding the result empties the log.
    std::string Log() { return takeLog(); }
};

// Probes whether the library is mapped without loading it, then returns the reference the probe
// took.
bool Loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// What the caller's callbacks saw.
struct Seen {
    // Filled from whatever thread the library calls back on, and emptied by the test.
    std::mutex m;
    std::vector<std::string> calls;
    void Add(std::string s) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(std::move(s));
    }
    // Returns every call recorded so far and leaves the list empty in one locked step, so no call
    // is lost or seen twice.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> l(m);
        return std::exchange(calls, {});
    }
};
// Global because the callbacks are plain functions that receive only the port and the caller's
// value.
Seen gSeen;

// Writes a frame's details in the form the expected lines use, or "null" when the library passes
// none.
std::string FrameText(const PlayFrameInfo* f) {
    if (!f) return "null";
    return std::to_string(f->width) + "x" + std::to_string(f->height) + " kind " + std::to_string(f->kind) +
           " rate " + std::to_string(f->rate) + " stamp " + std::to_string(f->stamp);
}

void OnEnd(int port, intptr_t user) {
    gSeen.Add("end " + std::to_string(port) + " " + std::to_string(user));
}
// Records the first six bytes of the buffer; the expected lines show the word "pixels" there.
void OnFrame(int port, char* buffer, int size, PlayFrameInfo* frame, intptr_t user) {
    gSeen.Add("frame " + std::to_string(port) + " " + (buffer ? std::string(buffer, 6) : "null") + " " +
              std::to_string(size) + " " + FrameText(frame) + " " + std::to_string(user));
}
void OnSource(int port, int a, int b, int c, intptr_t user) {
    gSeen.Add("source " + std::to_string(port) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
              std::to_string(c) + " " + std::to_string(user));
}

class PlayHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes the first port number repeatable, which
        // PortsCountOnFromARandomStartAndAreNotReused relies on. TearDown puts the default back.
        CFactoryManager::SeedPortNumbers(7);
        ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
        // Type 1 also serves type 0, so loading types 1 to 4 loads all four files.
        for (int type : {1, 2, 3, 4})
            ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(type, StubPath(type).c_str()), 0);
        // Drops callbacks left over from an earlier test.
        gSeen.Take();
    }
    void TearDown() override {
        // The result is not checked, since some tests have already cleaned up.
        QUDA_PLAY_CleanUp();
        CFactoryManager::SeedPortNumbers(std::nullopt);
    }

    // A facade port of `type` and the stub behind it, its log emptied.
    int Port(int type) {
        int port = 0;
        EXPECT_EQ(QUDA_PLAY_GetPort(type, &port), 1);
        // A short-lived Stub empties the log, so GetPort's own entry stays out of what the test
        // expects next.
        Stub(StubPath(type)).Log();
        return port;
    }
};

// --- Forwarding: every export, per family, with the families' differences ---

struct Forward {
    const char* name;
    // Returns double so that a call can pack its result and the values it reads back into one
    // number.
    std::function<double(int port)> call;
    // Per family (PlayAVLib, PlayCtrl, dhplay, zlplaysdk): the stub's log ("V" stands for the
    // library's port; empty: no call), and the facade's result.
    const char* log[4];
    // The expected facade results, in the same family order as log.
    double result[4];
};

TEST_F(PlayHubTest, EveryExportForwardsAsItsFamilyMapsIt) {
    // Static so that the captureless lambdas in the table can reach them.
    static char path[] = "/tmp/x.bmp";
    static unsigned short volume = 77;
    static int mode = 5, w = 0, h = 0;
    // The path pointer travels as an intptr_t. The expected log writes it as P6, which is replaced
    // below by its number.
    const auto cap = [](int p) {
        return QUDA_PLAY_CapturePicture(p, 1, 2, 3, 4, 0, reinterpret_cast<intptr_t>(path), 7, 8);
    };
    const std::vector<Forward> table = {
        {"OpenFile",
         [](int p) { return QUDA_PLAY_OpenFile(p, "a.H264"); },
         {"PlayAV_OpenFile(V,\"a.H264\")=1", "PlayM4_OpenFile(V,\"a.H264\")=1",
          "PLAY_OpenFile(V,\"a.H264\")=1", "ZLPLAY_OpenFile(V,\"a.H264\")=1"},
         {1, 1, 1, 1}},
        {"Play",
         [](int p) { return QUDA_PLAY_Play(p, nullptr); },
         {"PlayAV_Play(V,null)=1", "PlayM4_Play(V,null)=1", "PLAY_Play(V,null)=1", "ZLPLAY_Play(V,null)=1"},
         {1, 1, 1, 1}},
        {"Pause",
         [](int p) { return QUDA_PLAY_Pause(p, 1); },
         {"PlayAV_Pause(V,1)=1", "PlayM4_Pause(V,1)=1", "PLAY_Pause(V,1)=1", "ZLPLAY_Pause(V,1)=1"},
         {1, 1, 1, 1}},
        {"FastEx",
         [](int p) { return QUDA_PLAY_FastEx(p, 3); },
         {"PlayAV_FastEx(V,3)=1", "PlayM4_Fast(V)=1", "PLAY_Fast(V)=1", "ZLPLAY_Fast(V)=1"},
         {1, 1, 1, 1}},
        {"SlowEx",
         [](int p) { return QUDA_PLAY_SlowEx(p, 2); },
         {"PlayAV_SlowEx(V,2)=1", "PlayM4_Slow(V)=1", "PLAY_Slow(V)=1", "ZLPLAY_Slow(V)=1"},
         {1, 1, 1, 1}},
        {"SetPlayPos",
         [](int p) { return QUDA_PLAY_SetPlayPos(p, 0.25f); },
         {"PlayAV_SetPlayPos(V,0.25)=1", "PlayM4_SetPlayPos(V,0.25)=1", "PLAY_SetPlayPos(V,0.25)=1",
          "ZLPLAY_SetPlayPos(V,0.25)=1"},
         {1, 1, 1, 1}},
        {"GetPlayedPos",
         [](int p) { return QUDA_PLAY_GetPlayedPos(p); },
         {"PlayAV_GetPlayedPos(V)=1", "PlayM4_GetPlayPos(V)=1", "PLAY_GetPlayPos(V)=1",
          "ZLPLAY_GetPlayPos(V)=1"},
         {1, 1, 1, 1}},
        {"SetFileEndMsg",
         [](int p) { return QUDA_PLAY_SetFileEndMsg(p, nullptr, 1234); },
         {"PlayAV_SetFileEndMsg(V,null,1234)=1", "PlayM4_SetFileEndMsg(V,null,1234)=1",
          "PLAY_SetFileEndMsg(V,null,1234)=1", "ZLPLAY_SetFileEndMsg(V,null,1234)=1"},
         {1, 1, 1, 1}},
        {"SetFileEndCallBack",
         [](int p) { return QUDA_PLAY_SetFileEndCallBack(p, OnEnd, 5); },
         {"PlayAV_SetFileEndCallBack(V,ptr,P)=1", "", "PLAY_SetFileEndCallBack(V,ptr,P)=1",
          "ZLPLAY_SetFileEndCallBack(V,ptr,P)=1"},
         {1, 0, 1, 1}},
        {"GetVolume",
         [](int p) {
             // Resetting to 77 shows whether the facade wrote the variable. result * 100000 +
             // volume gives 104321 when the library reported 4321, 100077 when the variable was
             // left alone, and 100000 when it was set to 0.
             volume = 77;
             const int r = QUDA_PLAY_GetVolume(p, &volume);
             return r * 100000.0 + volume;  // the result and what the variable holds
         },
         {"PlayAV_GetVolume(V,ptr)=1", "", "PLAY_GetVolume(V)=1", "ZLPLAY_GetVolume(V)=1"},
         {100000 + 4321, 100000 + 0, 100000 + 77, 100000 + 77}},
        {"SetVolume",
         [](int p) { return QUDA_PLAY_SetVolume(p, 65535); },
         {"PlayAV_SetVolume(V,65535)=1", "PlayM4_SetVolume(V,65535)=1", "PLAY_SetVolume(V,65535)=1",
          "ZLPLAY_SetVolume(V,65535)=1"},
         {1, 1, 1, 1}},
        {"SetAudioCompress",
         [](int p) { return QUDA_PLAY_SetAudioCompress(p, 9); },
         {"PlayAV_SetAudioCompress(V,9)=1", "", "", ""},
         {0, 1, 1, 1}},
        {"StopSound",
         [](int p) { return QUDA_PLAY_StopSound(p); },
         {"PlayAV_StopSound(V)=1", "PlayM4_StopSound()=1", "PLAY_StopSound()=1", "ZLPLAY_StopSound()=1"},
         {1, 1, 1, 1}},
        {"OpenStream",
         [](int p) { return QUDA_PLAY_OpenStream(p, nullptr, 512, 4096, 6); },
         {"PlayAV_OpenStream(V,null,512,4096,6)=1", "PlayM4_OpenStream(V,null,512,4096)=1",
          "PLAY_OpenStream(V,null,512,4096)=1", "ZLPLAY_OpenStream(V,null,512,4096)=1"},
         {1, 1, 1, 1}},
        {"SetStreamOpenMode",
         [](int p) { return QUDA_PLAY_SetStreamOpenMode(p, 1); },
         {"PlayAV_SetDecoderMode(V,1)=1", "PlayM4_SetStreamOpenMode(V,1)=1", "PLAY_SetStreamOpenMode(V,1)=1",
          "ZLPLAY_SetStreamOpenMode(V,1)=1"},
         {1, 1, 1, 1}},
        {"SetDecoderMode",
         [](int p) { return QUDA_PLAY_SetDecoderMode(p, 0); },
         {"PlayAV_SetDecoderMode(V,0)=1", "PlayM4_SetStreamOpenMode(V,0)=1", "PLAY_SetStreamOpenMode(V,0)=1",
          "ZLPLAY_SetStreamOpenMode(V,0)=1"},
         {1, 1, 1, 1}},
        {"InputData",
         [](int p) { return QUDA_PLAY_InputData(p, nullptr, 100, 3); },
         {"PlayAV_InputData(V,null,100,3)=1", "PlayM4_InputData(V,null,100)=1",
          "PLAY_InputData(V,null,100)=1", "ZLPLAY_InputData(V,null,100)=1"},
         {1, 1, 1, 1}},
        {"GetOpenStreamMode",
         [](int p) {
             // Packs the result and the mode: 1 * 10 + 1 = 11 means the call succeeded and the
             // mode read back is 1.
             mode = 5;
             return QUDA_PLAY_GetOpenStreamMode(p, &mode) * 10 + mode;
         },
         {"PlayAV_GetOpenStreamMode(V,ptr)=1", "PlayM4_GetStreamOpenMode(V)=1", "PLAY_GetStreamOpenMode(V)=1",
          "ZLPLAY_GetStreamOpenMode(V)=1"},
         {11, 11, 11, 11}},
        {"GetFileTotalFramesNum",
         [](int p) { return QUDA_PLAY_GetFileTotalFramesNum(p); },
         {"PlayAV_GetFileTotalFramesNum(V)=1", "PlayM4_GetFileTotalFrames(V)=1",
          "PLAY_GetFileTotalFrames(V)=1", "ZLPLAY_GetFileTotalFrames(V)=1"},
         {1, 1, 1, 1}},
        {"SetPlayTime",
         [](int p) { return QUDA_PLAY_SetPlayTime(p, 1500); },
         {"PlayAV_SetPlayTime(V,1500)=1", "PlayM4_SetPlayedTimeEx(V,1500)=1",
          "PLAY_SetPlayedTimeEx(V,1500)=1", "ZLPLAY_SetPlayedTimeEx(V,1500)=1"},
         {1, 1, 1, 1}},
        {"SetDisplayCallBack",
         [](int p) { return QUDA_PLAY_SetDisplayCallBack(p, OnFrame, 5); },
         {"PlayAV_SetDisplayCallBack(V,ptr,P)=1", "PlayM4_SetDisplayCallBackEx(V,ptr,P)=1",
          "PLAY_SetDisplayCallBack(V,ptr,P)=1", ""},
         {1, 1, 1, 0}},
        {"CapturePicture",
         cap,
         // PlayCtrl reads width 3, height 4 and format 7 (JPEG); the stub's 100 bytes overflow.
         {"PlayAV_CapturePicture(V,1,2,3,4,0,P6,7,8)=1", "PlayM4_GetJPEG(V,ptr,24,ptr)=1",
          "PLAY_CatchPicEx(V,\"/tmp/x.bmp\",0)=1", "ZLPLAY_CatchPicEx(V,\"/tmp/x.bmp\",0)=1"},
         {1, 0, 1, 1}},
        {"SetDecVideoCallBack",
         [](int p) { return QUDA_PLAY_SetDecVideoCallBack(p, OnFrame, 5); },
         {"PlayAV_SetDecVideoCallBack(V,ptr,P)=1", "PlayM4_SetDecCallBackMend(V,ptr,P)=1",
          "PLAY_SetVisibleDecodeCallBack(V,ptr,P)=1", ""},
         {1, 1, 1, 0}},
        {"SetRGBDecVideoCallBack",
         [](int p) { return QUDA_PLAY_SetRGBDecVideoCallBack(p, OnFrame, 5); },
         {"PlayAV_SetRGBDecVideoCallBack(V,ptr,5)=1", "", "", ""},
         {1, 0, 0, 0}},
        {"SetDisplayBuffNum",
         [](int p) { return QUDA_PLAY_SetDisplayBuffNum(p, 4); },
         {"PlayAV_SetDisplayBuffNum(V,4)=1", "PlayM4_SetDisplayBuf(V,4)=1", "PLAY_SetDisplayBuf(V,4)=1",
          "ZLPLAY_SetDisplayBuf(V,4)=1"},
         {1, 1, 1, 1}},
        {"GetPictureSize",
         [](int p) {
             // Packs the result, the width and the height: 1 * 10000000 + 704 * 1000 + 576 =
             // 10704576.
             w = h = 0;
             return QUDA_PLAY_GetPictureSize(p, &w, &h) * 10000000.0 + w * 1000 + h;
         },
         {"PlayAV_GetPictureSize(V,ptr,ptr)=1", "PlayM4_GetPictureSize(V,ptr,ptr)=1",
          "PLAY_GetPictureSize(V,ptr,ptr)=1", "ZLPLAY_GetPictureSize(V,ptr,ptr)=1"},
         {10704576, 10704576, 10704576, 10704576}},
        {"SetSourceBufCallBack",
         [](int p) { return QUDA_PLAY_SetSourceBufCallBack(p, 1000, 2, OnSource, 4, 5); },
         {"PlayAV_SetSourceBufCallBack(V,1000,2,ptr,4,P)=1", "PlayM4_SetSourceBufCallBack(V,1000,ptr,4,P)=1",
          "PLAY_SetSourceBufCallBack(V,1000,ptr,4,P)=1", ""},
         {1, 1, 1, 0}},
        {"StopSoundShare",
         [](int p) { return QUDA_PLAY_StopSoundShare(p); },
         {"PlayAV_StopSoundShare(V)=1", "PlayM4_StopSoundShare(V)=1", "PLAY_StopSoundShare(V)=1",
          "ZLPLAY_StopSoundShare(V)=1"},
         {1, 1, 1, 1}},
    };
    // The facade types whose stubs fill the four columns. Type 1 is left out since it reaches the
    // same library as type 0.
    const int types[4] = {0, 2, 3, 4};
    for (int f = 0; f < 4; ++f) {
        const int port = Port(types[f]);
        // The port record gives the library's own port number, which the logs show in place of V.
        auto rec = CFactoryManager::Current()->FindPort(port);
        ASSERT_NE(rec, nullptr);
        // Opened after Port, whose short-lived Stub has already emptied the log.
        Stub stub(StubPath(types[f]));
        for (const Forward& row : table) {
            SCOPED_TRACE(std::string(row.name) + " on type " + std::to_string(types[f]));
            // The rows run in table order on one port, and each call's log is taken right after
            // it.
            const double r = row.call(port);
            EXPECT_NEAR(r, row.result[f], 1e-6);
            std::string want = row.log[f];
            // Replaces every occurrence, resuming after the inserted text so that a replacement
            // containing the pattern is not scanned again.
            auto put = [&](const std::string& from, const std::string& to) {
                for (auto at = want.find(from); at != std::string::npos; at = want.find(from, at + to.size()))
                    want.replace(at, from.size(), to);
            };
            // P6 becomes the path's address, "(V" the library's port and ",P)" the facade port.
            // The rgb row keeps a literal 5 because that callback and its value reach the library
            // as the caller gave them.
            put("P6", std::to_string(reinterpret_cast<intptr_t>(path)));
            put("(V", "(" + std::to_string(rec->vendorPort));
            put(",P)", "," + std::to_string(port) + ")");
            // Each library call logs one line ending in a newline. An empty entry means the facade
            // must not call the library at all.
            EXPECT_EQ(stub.Log(), want.empty() ? "" : want + "\n");
        }
    }
}

// The families that only lack an entry point in this build answer 0 without a call (each stub
// leaves one out), while the load itself succeeds and reports the missing name.
TEST_F(PlayHubTest, MissingEntryPointsAnswerZeroAndAreReported) {
    std::vector<std::string> lines;
    std::mutex m;
    // Collects the facade's debug lines while type 3 reloads. The lock serialises the sink in case
    // it is called from more than one thread.
    kv::playhub::SetDebugSink([&](const std::string& s) {
        std::lock_guard<std::mutex> l(m);
        lines.push_back(s);
    });
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(3, StubPath(3).c_str()), 0);
    // Detached before `lines` and `m` go out of scope, since the sink holds references to them.
    kv::playhub::SetDebugSink(nullptr);
    // The load reports the entry point it could not find, yet still ends with its success line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Get Address of PLAY_GetPlayedFrames failure\n"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "begin dahua SDK initial OK\n"), lines.end());

    struct Row {
        int type;
        std::function<int(int)> call;
    };
    // One entry point each stub lacks, one row per type.
    const Row rows[] = {
        {0, [](int p) { return QUDA_PLAY_OneByOneBack(p); }},
        {2, [](int p) { return QUDA_PLAY_GetCurrentFrameRate(p); }},
        {3, [](int p) { return QUDA_PLAY_GetPlayedFramesNum(p); }},
        {4, [](int p) { return QUDA_PLAY_GetFileTime(p); }},
    };
    for (const Row& row : rows) {
        const int port = Port(row.type);
        // Each call answers 0 and leaves the stub's log empty, so no library call was made.
        EXPECT_EQ(row.call(port), 0) << "type " << row.type;
        EXPECT_EQ(Stub(StubPath(row.type)).Log(), "") << "type " << row.type;
    }
}

TEST_F(PlayHubTest, ZlplaysdkCallsAreAnnouncedButStreamData) {
    const int port = Port(4);
    std::vector<std::string> lines;
    // Type 4 announces its calls through the debug sink. The sink stays set only around the three
    // calls.
    kv::playhub::SetDebugSink([&](const std::string& s) { lines.push_back(s); });
    QUDA_PLAY_Stop(port);
    QUDA_PLAY_InputData(port, nullptr, 0, 0);
    QUDA_PLAY_GetFileTime(port);  // left out of this build
    kv::playhub::SetDebugSink(nullptr);
    // Two lines for three calls: Stop and the missing GetFileTime are announced, but InputData is
    // not.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(",fnZLPLAY_Stop will be called\n"), std::string::npos) << lines[0];
    // rfind from position 0 is a starts-with test on the line's prefix.
    EXPECT_EQ(lines[0].rfind("File-.\\ZL_PlaySDK_Imp Line-", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find(",fnZLPLAY_GetFileTime is NULL\n"), std::string::npos) << lines[1];
}

// --- PlayCtrl's own picture capture ---

TEST_F(PlayHubTest, PlayCtrlCaptureSizesTheBufferByFormatAndWritesWhatTheLibraryGives) {
    kvtest::TempDir dir;
    // Type 2 captures through the library into a buffer, and the facade writes the file itself.
    const int port = Port(2);
    Stub stub(StubPath(2));
    const std::string bmp = (dir.path() / "a.bmp").string();
    const std::string jpg = (dir.path() / "a.jpg").string();
    auto capture = [&](intptr_t w, intptr_t h, const std::string& path, intptr_t format) {
        return QUDA_PLAY_CapturePicture(port, 0, 0, w, h, 0, reinterpret_cast<intptr_t>(path.c_str()), format,
                                        0);
    };
    const std::string v = std::to_string(CFactoryManager::Current()->FindPort(port)->vendorPort);

    // Format 0 is BMP, sized at 4 bytes per pixel plus a 54-byte header: 4 * 704 * 576 + 54 =
    // 1622070 bytes.
    EXPECT_EQ(capture(704, 576, bmp, 0), 1);
    EXPECT_EQ(stub.Log(), "PlayM4_GetBMP(" + v + ",ptr," + std::to_string(4 * 704 * 576 + 54) + ",ptr)=1\n");
    // The file holds exactly the 100 bytes the stub returns.
    EXPECT_EQ(kvtest::ReadFile(bmp),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"
              "ABCDEFGHIJKLMNOPQRSTUV");

    // The stub reports only 10 bytes used, so only those 10 are written.
    stub.setResult("PlayM4_GetJPEG.used", 10);
    EXPECT_EQ(capture(352, 288, jpg, 1), 1);
    // Format 1 is JPEG, sized 2 * 352 * 288 = 202752 bytes.
    EXPECT_EQ(stub.Log(), "PlayM4_GetJPEG(" + v + ",ptr," + std::to_string(2 * 352 * 288) + ",ptr)=1\n");
    EXPECT_EQ(kvtest::ReadFile(jpg), "ABCDEFGHIJ");

    // The library's failure, a size that cannot be, a file that cannot be written: 0.
    stub.setResult("PlayM4_GetBMP", 0);
    EXPECT_EQ(capture(704, 576, bmp, 0), 0);
    stub.setResult("PlayM4_GetBMP", 1);
    // A zero width, a negative height and 2^20 by 2^20, whose buffer size cannot be, each answer
    // 0.
    EXPECT_EQ(capture(0, 576, bmp, 0), 0);
    EXPECT_EQ(capture(704, -1, bmp, 0), 0);
    EXPECT_EQ(capture(1 << 20, 1 << 20, bmp, 0), 0);
    // Empties the log before the last case, which fails on the missing directory.
    stub.Log();
    EXPECT_EQ(capture(704, 576, (dir.path() / "no" / "such" / "a.bmp").string(), 0), 0);
}

// --- Loading ---

TEST_F(PlayHubTest, AMissingLibraryLoadsOnceItIsThere) {
    kvtest::TempDir dir;
    // No file exists at this path yet.
    const std::string path = (dir.path() / "libdhplay.so").string();
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(3, path.c_str()), 0);  // the failed load does not fail the call
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_ERR_LOAD);
    EXPECT_EQ(CFactoryManager::ErrorText(CFactoryManager::LastError()), "Load dll failure");
    // A failed GetPort leaves the caller's variable untouched.
    int port = 42;
    EXPECT_EQ(QUDA_PLAY_GetPort(3, &port), 0);
    EXPECT_EQ(port, 42);
    EXPECT_EQ(QUDA_PLAY_GetFileHeadLength(3), 0);

    // Once the file exists, the next GetPort loads it and the last error returns to OK.
    fs::copy_file(StubPath(3), path);
    EXPECT_EQ(QUDA_PLAY_GetPort(3, &port), 1);
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_OK);
    EXPECT_TRUE(Loaded(path));
}

TEST_F(PlayHubTest, TypeOneNamesTheLibraryOfTypesZeroAndOne) {
    kvtest::TempDir dir;
    const std::string path = (dir.path() / "libPlayAVLib.so").string();
    // A copy under a new path, so that the unloading of the former file can be seen.
    fs::copy_file(StubPath(0), path);
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(1, path.c_str()), 0);
    // kKWE is the slot that type 1 fills, and the path recorded there serves type 0 as well.
    EXPECT_EQ(CFactoryManager::Current()->LibraryPath(CFactoryManager::kKWE), path);
    int a = 0, b = 0;
    EXPECT_EQ(QUDA_PLAY_GetPort(0, &a), 1);
    EXPECT_EQ(QUDA_PLAY_GetPort(1, &b), 1);
    EXPECT_TRUE(Loaded(path));
    EXPECT_FALSE(Loaded(StubPath(0)));  // the former file is unloaded
    Stub stub(path);
    // Both ports, of types 0 and 1, came from the new file, hence two GetPort lines.
    EXPECT_EQ(stub.Log(), "PlayAV_GetPort(ptr)=1\nPlayAV_GetPort(ptr)=1\n");
}

TEST_F(PlayHubTest, ReplacingALibraryEndsItsPortsFirst) {
    const int kept = Port(2);
    const int port = Port(3);
    int unloaded = 0;
    {
        Stub stub(StubPath(3));
        stub.setUnloadFlag(&unloaded);
    }
    // Reloading type 3, even from the same path, first ends its ports and unloads the library.
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(3, StubPath(3).c_str()), 0);
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(QUDA_PLAY_Stop(port), 0);  // the port went with its library
    EXPECT_EQ(QUDA_PLAY_Stop(kept), 1);  // another family's port stays
}

// --- Port numbers ---

TEST_F(PlayHubTest, PortsCountOnFromARandomStartAndAreNotReused) {
    // Numbers count on across types from one start: a, then a + 1. The freed a + 1 is not handed
    // out again, so the next is a + 2.
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(QUDA_PLAY_GetPort(0, &a), 1);
    ASSERT_EQ(QUDA_PLAY_GetPort(3, &b), 1);
    EXPECT_GE(a, 1001);
    EXPECT_LE(a, 1100);
    EXPECT_EQ(b, a + 1);
    ASSERT_EQ(QUDA_PLAY_FreePort(b), 1);
    ASSERT_EQ(QUDA_PLAY_GetPort(3, &c), 1);
    EXPECT_EQ(c, a + 2);

    // The same seed, the same first port: the start comes from the manager's own generator.
    QUDA_PLAY_CleanUp();
    ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(0, StubPath(0).c_str()), 0);
    int again = 0;
    ASSERT_EQ(QUDA_PLAY_GetPort(0, &again), 1);
    // SeedPortNumbers(7) from SetUp still holds, so the restart begins at the same number.
    EXPECT_EQ(again, a);
}

TEST_F(PlayHubTest, UnknownTypesAndPortsReachNoLibrary) {
    int port = 99;
    // Type 7 is unknown, so the call answers 0, leaves the variable untouched and sets the
    // parameter error.
    EXPECT_EQ(QUDA_PLAY_GetPort(7, &port), 0);
    EXPECT_EQ(port, 99);
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_ERR_PARAM);
    EXPECT_EQ(CFactoryManager::ErrorText(QUDA_PLAY_ERR_PARAM), "Invalid paramter");
    EXPECT_EQ(CFactoryManager::ErrorText(QUDA_PLAY_ERR_PARAM, true), "无效参数");
    EXPECT_EQ(QUDA_PLAY_GetFileHeadLength(-1), 0);

    const int live = Port(2);
    ASSERT_EQ(QUDA_PLAY_FreePort(live), 1);
    // The log is emptied after Port, so only calls made by the loop could show.
    Stub stub(StubPath(2));
    stub.Log();
    // Zero, negative, freed and never-issued port numbers: none may reach the stub, so its log
    // stays empty.
    for (int p : {0, -1, live, live + 500}) {
        EXPECT_EQ(QUDA_PLAY_Play(p, nullptr), 0) << p;
        EXPECT_EQ(QUDA_PLAY_GetPlayedPos(p), 0.0f) << p;
        EXPECT_EQ(QUDA_PLAY_FreePort(p), 0) << p;
        EXPECT_EQ(QUDA_PLAY_SetFileEndCallBack(p, OnEnd, 1), 0) << p;
    }
    EXPECT_EQ(stub.Log(), "");
}

TEST_F(PlayHubTest, AFailedReleaseKeepsThePort) {
    // The stub answers 0 to the release, so the facade must keep the port and Stop still works.
    // Once the release succeeds, the port is gone and Stop answers 0.
    const int port = Port(0);
    Stub stub(StubPath(0));
    stub.setResult("PlayAV_FreePort", 0);
    EXPECT_EQ(QUDA_PLAY_FreePort(port), 0);
    EXPECT_EQ(QUDA_PLAY_Stop(port), 1);
    stub.setResult("PlayAV_FreePort", 1);
    EXPECT_EQ(QUDA_PLAY_FreePort(port), 1);
    EXPECT_EQ(QUDA_PLAY_Stop(port), 0);
}

// --- Bad input ---

TEST(PlayHubLifeTest, CallsOutsideTheLibraryLifeAndNullPointers) {
    // There is no fixture, so CleanUp first makes sure the library is not initialised, whatever
    // ran before.
    QUDA_PLAY_CleanUp();
    // Destroy answers 1 only while the library is initialised, so here it answers 0.
    EXPECT_EQ(QUDA_PLAY_Destroy(), 0);
    // Before InitLib, the call answers -1 and sets the not-initialised error.
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(0, "libPlayAVLib.so"), -1);
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_ERR_NOT_INIT);
    int port = 5;
    EXPECT_EQ(QUDA_PLAY_GetPort(0, &port), 0);
    EXPECT_EQ(port, 5);
    EXPECT_EQ(QUDA_PLAY_Play(1001, nullptr), 0);
    EXPECT_EQ(QUDA_PLAY_GetFileHeadLength(0), 0);
    EXPECT_EQ(QUDA_PLAY_CleanUp(), 0);

    ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
    EXPECT_EQ(QUDA_PLAY_Destroy(), 1);
    EXPECT_EQ(CFactoryManager::ErrorText(QUDA_PLAY_ERR_NOT_INIT), "Lib not initialized");
    EXPECT_EQ(CFactoryManager::ErrorText(QUDA_PLAY_OK), "OK");
    const std::string tooLong(QUDA_PLAY_MAX_PATH, 'a');
    // A null path, a path of QUDA_PLAY_MAX_PATH characters and type 5 are all parameter errors.
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(2, nullptr), QUDA_PLAY_ERR_PARAM);
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(2, tooLong.c_str()), QUDA_PLAY_ERR_PARAM);
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(5, "x"), QUDA_PLAY_ERR_PARAM);
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_ERR_PARAM);
    // Accepted even though no such file exists, as failed loads do not fail the call.
    EXPECT_EQ(QUDA_PLAY_SetFactorySDKFile(2, tooLong.substr(1).c_str()), 0);  // 259 is accepted

    ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(2, StubPath(2).c_str()), 0);
    // A null out pointer fails GetPort with a parameter error.
    EXPECT_EQ(QUDA_PLAY_GetPort(2, nullptr), 0);
    EXPECT_EQ(CFactoryManager::LastError(), QUDA_PLAY_ERR_PARAM);
    ASSERT_EQ(QUDA_PLAY_GetPort(2, &port), 1);
    // Null out pointers fail before any library call is made, so the log shows only GetPort.
    EXPECT_EQ(QUDA_PLAY_GetVolume(port, nullptr), 0);
    EXPECT_EQ(QUDA_PLAY_GetOpenStreamMode(port, nullptr), 0);
    int w = 0;
    EXPECT_EQ(QUDA_PLAY_GetPictureSize(port, &w, nullptr), 0);
    EXPECT_EQ(QUDA_PLAY_GetPictureSize(port, nullptr, &w), 0);
    EXPECT_EQ(Stub(StubPath(2)).Log(), "PlayM4_GetPort(ptr)=1\n");

    // After clean-up the port is gone and Destroy reports 0.
    EXPECT_EQ(QUDA_PLAY_CleanUp(), 0);
    EXPECT_EQ(QUDA_PLAY_Destroy(), 0);
    EXPECT_EQ(QUDA_PLAY_Stop(port), 0);
    EXPECT_EQ(CFactoryManager::ErrorText(QUDA_PLAY_OK), "");  // the texts go with the library
}

// --- Trampolines ---

TEST_F(PlayHubTest, CallbacksGetTheFacadePortAndTheCallersValueFromAnyThread) {
    struct Row {
        int type;
        const char* kind;
        std::function<int(int port)> registration;
        const char* seen;  // "F" stands for the facade port
    };
    // One row per callback kind each type supports. The source arguments 9, 22 and 33 arrive as 11
    // 22 33 for type 0 and as 11 33 0 for types 2 and 3. Type 2's decoded-null case passes zeroed
    // frame details rather than none.
    const Row rows[] = {
        {0, "fileend", [](int p) { return QUDA_PLAY_SetFileEndCallBack(p, OnEnd, 41); }, "end F 41"},
        {0, "display", [](int p) { return QUDA_PLAY_SetDisplayCallBack(p, OnFrame, 42); },
         "frame F pixels 16 704x576 kind 0 rate 25 stamp -5 42"},
        {0, "decoded", [](int p) { return QUDA_PLAY_SetDecVideoCallBack(p, OnFrame, 43); },
         "frame F pixels 16 704x576 kind 0 rate 25 stamp -5 43"},
        {0, "source", [](int p) { return QUDA_PLAY_SetSourceBufCallBack(p, 9, 22, OnSource, 33, 44); },
         "source F 11 22 33 44"},
        {2, "display", [](int p) { return QUDA_PLAY_SetDisplayCallBack(p, OnFrame, 45); },
         "frame F pixels 16 704x576 kind 7 rate 0 stamp -5 45"},
        {2, "decoded", [](int p) { return QUDA_PLAY_SetDecVideoCallBack(p, OnFrame, 46); },
         "frame F pixels 16 704x576 kind 3 rate 25 stamp -5 46"},
        {2, "decoded-null", [](int p) { return QUDA_PLAY_SetDecVideoCallBack(p, OnFrame, 47); },
         "frame F pixels 16 0x0 kind 0 rate 0 stamp 0 47"},
        {2, "source", [](int p) { return QUDA_PLAY_SetSourceBufCallBack(p, 9, 22, OnSource, 33, 48); },
         "source F 11 33 0 48"},
        {3, "fileend", [](int p) { return QUDA_PLAY_SetFileEndCallBack(p, OnEnd, 49); }, "end F 49"},
        {3, "display", [](int p) { return QUDA_PLAY_SetDisplayCallBack(p, OnFrame, 50); },
         "frame F pixels 16 704x576 kind 0 rate 25 stamp -5 50"},
        {3, "decoded", [](int p) { return QUDA_PLAY_SetDecVideoCallBack(p, OnFrame, 51); },
         "frame F pixels 0 704x576 kind 0 rate 25 stamp -5 51"},
        {3, "source", [](int p) { return QUDA_PLAY_SetSourceBufCallBack(p, 9, 22, OnSource, 33, 52); },
         "source F 11 33 0 52"},
        {4, "fileend", [](int p) { return QUDA_PLAY_SetFileEndCallBack(p, OnEnd, 53); }, "end F 53"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " on type " + std::to_string(row.type));
        const int port = Port(row.type);
        // The stub fires by the library's own port number, which the facade must map back to its
        // own.
        const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
        ASSERT_EQ(row.registration(port), 1);
        Stub stub(StubPath(row.type));
        std::string want = row.seen;
        // Each expected string holds 'F' once, and "frame" is lowercase, so the first 'F' is the
        // placeholder.
        want.replace(want.find('F'), 1, std::to_string(port));
        // fromThread 0 fires on the calling thread and 1 from another thread. In both cases the
        // test takes the recorded call right after fire returns.
        for (int fromThread : {0, 1}) {
            stub.fire(row.kind, vendor, fromThread);
            EXPECT_EQ(gSeen.Take(), std::vector<std::string>{want});
        }
        // After FreePort the library may still fire, but the facade must pass nothing on.
        ASSERT_EQ(QUDA_PLAY_FreePort(port), 1);
        stub.fire(row.kind, vendor, 1);
        EXPECT_TRUE(gSeen.Take().empty()) << "a callback after FreePort";
    }
}

TEST_F(PlayHubTest, DhplayDecodedSoundIsPassedOnAndOtherFrameTypesAreNot) {
    const int port = Port(3);
    const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
    ASSERT_EQ(QUDA_PLAY_SetDecVideoCallBack(port, OnFrame, 7), 1);
    Stub stub(StubPath(3));
    // decoded.type sets the kind of frame the stub reports: type 1 is passed on with 8 bytes and
    // kind 1, while type 2 is dropped.
    stub.setResult("decoded.type", 1);
    stub.fire("decoded", vendor, 0);
    EXPECT_EQ(gSeen.Take(), std::vector<std::string>{"frame " + std::to_string(port) +
                                                     " pixels 8 704x576 kind 1 rate 25 stamp -5 7"});
    stub.setResult("decoded.type", 2);
    stub.fire("decoded", vendor, 0);
    EXPECT_TRUE(gSeen.Take().empty());
}

TEST_F(PlayHubTest, TheRgbCallbackIsTheCallersOwn) {
    const int port = Port(0);
    const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
    ASSERT_EQ(QUDA_PLAY_SetRGBDecVideoCallBack(port, OnFrame, 8), 1);
    // The rgb callback receives the library's port, not the facade's, together with the caller's
    // value 8 unchanged.
    Stub(StubPath(0)).fire("rgb", vendor, 1);
    EXPECT_EQ(gSeen.Take(), std::vector<std::string>{"frame " + std::to_string(vendor) +
                                                     " pixels 16 704x576 kind 0 rate 25 stamp -5 8"});
}

// A callback may give its own port back.
std::atomic<int> gFreedInside{0};
// Counts only the frees that succeed from inside the callback.
void FreeItself(int port, intptr_t) {
    if (QUDA_PLAY_FreePort(port) == 1) ++gFreedInside;
}

TEST_F(PlayHubTest, ACallbackFreesItsOwnPort) {
    gFreedInside = 0;
    const int port = Port(3);
    const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
    ASSERT_EQ(QUDA_PLAY_SetFileEndCallBack(port, FreeItself, 0), 1);
    // Fired from another thread, so the free happens while the facade is delivering the callback.
    Stub(StubPath(3)).fire("fileend", vendor, 1);
    EXPECT_EQ(gFreedInside, 1);
    // The port is gone afterwards.
    EXPECT_EQ(QUDA_PLAY_Stop(port), 0);
}

// --- Clean-up while ports play, under ThreadSanitizer too ---

std::atomic<bool> gCleanedUp{false};
// Counts callbacks that arrive after CleanUp has returned; the test requires none.
std::atomic<int> gLate{0};
void Count(int, char*, int, PlayFrameInfo*, intptr_t) {
    if (gCleanedUp) ++gLate;
}
void CountEnd(int port, intptr_t user) {
    if (gCleanedUp) ++gLate;
    // User value 1 marks the ports that free themselves while clean-up may be running.
    if (user == 1) QUDA_PLAY_FreePort(port);  // some ports end themselves meanwhile
}

TEST_F(PlayHubTest, CleanUpStopsEveryPortWaitsForItsCallbacksAndUnloads) {
    // Each round loads and unloads four libraries and runs a dozen firing threads, slow under
    // ThreadSanitizer: a few rounds of each kind keep the test well inside its time-out on
    // loaded cores.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Round 0 uses the fixture's loading. Later rounds reinitialise because the previous round
        // cleaned up.
        if (round > 0) {
            ASSERT_EQ(QUDA_PLAY_InitLib(), 0);
            for (int type : {1, 2, 3, 4})
                ASSERT_EQ(QUDA_PLAY_SetFactorySDKFile(type, StubPath(type).c_str()), 0);
        }
        gCleanedUp = false;
        // One unload flag per library file, in kLibraries order.
        int unloaded[4] = {0, 0, 0, 0};
        std::vector<int> ports;
        for (int type : {0, 2, 3, 4}) {
            Stub stub(StubPath(type));
            // Type 0 uses flag 0, and types 2..4 use flags 1..3.
            stub.setUnloadFlag(&unloaded[type == 0 ? 0 : type - 1]);
            for (int i = 0; i < 2; ++i) {
                int port = 0;
                ASSERT_EQ(QUDA_PLAY_GetPort(type, &port), 1);
                const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
                // Pictures keep coming until the port ends; on odd rounds one port per library
                // gives itself back from its end-of-file callback.
                if (type != 4) {
                    // Type 4 takes no display callback and type 2 no end-of-file callback, so
                    // those registrations are skipped.
                    QUDA_PLAY_SetDisplayCallBack(port, Count, 0);
                    stub.fireAsync("display", vendor, 1000);
                }
                if (type != 2) {
                    // User value 1 is given only to the second port, and only on odd rounds.
                    QUDA_PLAY_SetFileEndCallBack(port, CountEnd, i == 1 && round % 2 ? 1 : 0);
                    stub.fireAsync("fileend", vendor, i == 1 ? 1 : 1000);
                }
                ports.push_back(port);
            }
            // Empties the log so it does not grow. The Stub then goes out of scope, leaving the
            // facade's reference as the only one, so clean-up can unload the library.
            stub.Log();
        }
        // The library is still initialised before clean-up.
        EXPECT_EQ(QUDA_PLAY_Destroy(), 1);
        ASSERT_EQ(QUDA_PLAY_CleanUp(), 0);
        // Set only after CleanUp returns, so any callback counted from now on is late.
        gCleanedUp = true;
        EXPECT_EQ(QUDA_PLAY_Destroy(), 0);
        // Each library must have unloaded exactly once, even though its callbacks were still
        // firing.
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(unloaded[f], 1) << kLibraries[f];
        for (int type : {0, 2, 3, 4})
            EXPECT_FALSE(Loaded(StubPath(type)));
        // Every port, including the self-freed ones, is unknown after clean-up.
        for (int port : ports)
            EXPECT_EQ(QUDA_PLAY_Stop(port), 0);
        EXPECT_EQ(gLate, 0);
        // Stops after the first failing round instead of repeating the same failure.
        if (HasFailure()) break;
    }
}

TEST_F(PlayHubTest, CleanUpStopsClosesAndReleasesEachPortInOrder) {
    const int port = Port(3);
    const int vendor = CFactoryManager::Current()->FindPort(port)->vendorPort;
    Stub stub(StubPath(3));  // keeps the library mapped, so its log outlives the clean-up
    // Cleans up with one type 3 port open.
    ASSERT_EQ(QUDA_PLAY_CleanUp(), 0);
    const std::string v = std::to_string(vendor);
    // The port is stopped, its file and stream are closed, and it is then released, in that order,
    // each time by the library's port number.
    EXPECT_EQ(stub.Log(), "PLAY_Stop(" + v + ")=1\nPLAY_CloseFile(" + v + ")=1\nPLAY_CloseStream(" + v +
                              ")=1\nPLAY_ReleasePort(" + v + ")=1\n");
}

}  // namespace
