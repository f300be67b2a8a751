/*
 * Test doubles for the JS network and decoder interfaces. Each override appends its name and
 * arguments to a CallLog, then returns either a constant or a result the test sets in a public
 * field. OpenSession hands out handles counting up from nextHandle. The frame, alarm and status
 * setters keep their function and user pointer, so a test can later invoke them as the library
 * would. The mutex guards the handle counter and these stored pairs.
 */
#pragma once
// Recording mocks of the JS libraries' call tables: every call is logged with its arguments;
// the session's callbacks are kept so a test can play the library's side.
#include "VendorTestKit.h"
#include "sdk/jsdec/IJSDec.h"
#include "sdk/jsnetprotocol/IJSNetProtocol.h"

namespace kvtest {

class RecordingJSNet final : public kv::js::IJSNetProtocol {
public:
    // Ordered record of every call. Most overrides log and then return through the comma operator,
    // which discards Add's own result.
    CallLog log;
    std::uint32_t nextHandle = 70;
    // With 0, OpenSession succeeds and assigns a handle; any other value is returned as is and
    // leaves *handle untouched.
    int openResult = 0;
    // Snapshot returns this unchanged, as Talk does with talkResult.
    int snapshotResult = 0;
    int talkResult = 1;
    std::mutex m;
    kv::js::FrameFunc frameFunc = nullptr;
    void* frameUser = nullptr;
    kv::js::AlarmFunc alarmFunc = nullptr;
    void* alarmUser = nullptr;
    kv::js::StatusFunc statusFunc = nullptr;
    void* statusUser = nullptr;

    int Startup() override { return log.Add("Startup"), 1; }
    int Release() override { return log.Add("Release"), 1; }
    // Logs before checking openResult, so refused opens still appear in the log. Example: two
    // successful opens get handles 70 and 71.
    int OpenSession(const char* a, const char* text, std::uint16_t port, int mode, const char* u,
                    const char* p, kv::js::JSWindow w, kv::js::JSWindow w2, std::uint32_t* handle) override {
        log.Add("OpenSession", a, text, port, mode, u, p, w, w2);
        if (openResult != 0) return openResult;
        std::lock_guard l(m);
        *handle = nextHandle++;
        return 0;
    }
    // Success for OpenSession and CloseSession is 0 here, while the other fixed results are 1.
    int CloseSession(std::uint32_t h) override { return log.Add("CloseSession", h), 0; }
    int Snapshot(const char* path, int f, int q, std::uint32_t h) override {
        return log.Add("Snapshot", path, f, q, h), snapshotResult;
    }
    int Talk(int x, int on, std::uint32_t h) override { return log.Add("Talk", x, on, h), talkResult; }
    int Sound(int on, std::uint32_t h) override { return log.Add("Sound", on, h), 1; }
    int SetEventMessage(int e, kv::js::JSWindow w, int r, std::uint32_t h) override {
        return log.Add("SetEventMessage", e, w, r, h), 1;
    }
    int SetFrameCallback(kv::js::FrameFunc f, void* u, std::uint32_t h) override {
        std::lock_guard l(m);
        frameFunc = f;
        frameUser = u;
        return log.Add("SetFrameCallback", h), 1;
    }
    int Ptz(int d, int a, int s, std::uint32_t h) override { return log.Add("Ptz", d, a, s, h), 1; }
    // The notify window is neither logged nor stored, so a test cannot post search results through
    // this double.
    int Search(int on, kv::js::JSNotifyWindow, std::uint32_t msg) override {
        return log.Add("Search", on, msg), 1;
    }
    int PresetSet(int n, int x, std::uint32_t h) override { return log.Add("PresetSet", n, x, h), 1; }
    int PresetClear(int n, std::uint32_t h) override { return log.Add("PresetClear", n, h), 1; }
    int PresetGo(int n, std::uint32_t h) override { return log.Add("PresetGo", n, h), 1; }
    int QueryInfo(std::uint32_t* a, std::uint32_t* b, std::uint32_t h) override {
        *a = *b = 0;
        return log.Add("QueryInfo", h), 1;
    }
    int PatternRun(int n, std::uint32_t h) override { return log.Add("PatternRun", n, h), 1; }
    int SetAlarmCallback(kv::js::AlarmFunc f, void* u, std::uint32_t h) override {
        std::lock_guard l(m);
        alarmFunc = f;
        alarmUser = u;
        return log.Add("SetAlarmCallback", h), 1;
    }
    int SetStatusCallback(kv::js::StatusFunc f, void* u, std::uint32_t h) override {
        std::lock_guard l(m);
        statusFunc = f;
        statusUser = u;
        return log.Add("SetStatusCallback", h), 1;
    }
};

// Decoder double that only logs Startup with its flags and Release, returning 1 for each.
class RecordingJSDec final : public kv::js::IJSDec {
public:
    CallLog log;
    int Startup(int flags) override { return log.Add("Startup", flags), 1; }
    int Release() override { return log.Add("Release"), 1; }
};

}  // namespace kvtest
