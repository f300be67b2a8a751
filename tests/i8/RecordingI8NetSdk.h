/*
 * Each override appends one line to `log` and answers from the public fields, so a test sets those
 * fields before a call and reads `log` after it. `ok` drives failure for Login and RealPlay, which
 * then answer 0, and for most boolean calls. Init, Cleanup, SetReconnect, the discovery calls, the
 * callback setters and the key-frame requests return true whatever `ok` is, and StartVoiceCom and
 * ModifyIPC return their own fields. Each setter keeps one function and user pointer per kind,
 * overwritten by the next set, for the test to invoke.
 */
#pragma once
// A recording mock of the I8 library's call table: every call is logged with its arguments,
// answers come from settable fields, and registered callbacks are kept so a test can play the
// library's side.
#include <cstring>
#include <functional>

#include "VendorTestKit.h"
#include "sdk/i8netsdk/I8Records.h"
#include "sdk/i8netsdk/II8NetSdk.h"

namespace kvtest {

class RecordingI8NetSdk final : public kv::i8::II8NetSdk {
public:
    // The play-side mock in the engine tests is built on this same log, so calls to both mocks
    // land in one list in the order they happened.
    CallLog log;
    // The session id Login hands out while `ok` is set; the engine tests expect it as 7 in every
    // logged call.
    int nextLogin = 7;
    // The first RealPlay handle; each successful RealPlay takes the current value and then
    // advances it.
    int nextPlay = 40;
    int talkResult = 9;
    // When false, Login and RealPlay answer 0 and the calls that return `ok` report failure, but
    // every call is still logged.
    bool ok = true;
    int modifyResult = 1;
    // A copy of the last record passed to ModifyIPC, exactly I8ModifyRecord::kSize bytes.
    std::vector<std::uint8_t> lastModify;
    kv::i8::MessageFunc messageFunc = nullptr;
    void* messageUser = nullptr;
    kv::i8::ExceptionFunc exceptionFunc = nullptr;
    void* exceptionUser = nullptr;
    kv::i8::StandardDataFunc dataFunc = nullptr;
    void* dataUser = nullptr;
    kv::i8::DiscoveryFunc discoveryFunc = nullptr;
    void* discoveryUser = nullptr;

    // The comma operator logs first and then yields true as the return value; the same pattern is
    // used throughout.
    bool I8_NET_DVR_Init() override { return log.Add("Init"), true; }
    bool I8_NET_DVR_Cleanup() override { return log.Add("Cleanup"), true; }
    bool I8_NET_DVR_StopDiscoveryIPC() override { return log.Add("StopDiscoveryIPC"), true; }
    bool I8_NET_DVR_SetDiscoveryCallBack(kv::i8::DiscoveryFunc f, void* u) override {
        discoveryFunc = f;
        discoveryUser = u;
        // The log records only whether a callback was given, not its address, so expected log
        // lines stay the same from run to run.
        return log.Add("SetDiscoveryCallBack", f ? "cb" : "null"), true;
    }
    bool I8_NET_DVR_StartDiscoveryIPC() override { return log.Add("StartDiscoveryIPC"), true; }
    int I8_NET_DVR_ModifyIPC(const std::uint8_t* record) override {
        // The caller must pass at least kSize readable bytes; that many are always copied.
        lastModify.assign(record, record + kv::i8::I8ModifyRecord::kSize);
        log.Add("ModifyIPC");
        return modifyResult;
    }
    // The trailing output buffer is ignored and left untouched.
    int I8_NET_DVR_Login(const char* a, std::uint16_t port, const char* u, const char* p,
                         std::uint8_t*) override {
        log.Add("Login", a, port, u, p);
        // A refused login answers 0 and does not advance nextLogin, so the next successful login
        // still gets the same id.
        return ok ? nextLogin : 0;
    }
    bool I8_NET_DVR_SetReconnect(std::uint32_t i, int e) override {
        return log.Add("SetReconnect", i, e), true;
    }
    // Optional hook run by Logout before the call is logged, even when `ok` is false, so a test
    // can act while the session is still shown as open.
    std::function<void(int)> onLogout;
    bool I8_NET_DVR_Logout(int id) override {
        if (onLogout) onLogout(id);
        return log.Add("Logout", id), ok;
    }
    bool I8_NET_DVR_SetDVRMessageCallBack(kv::i8::MessageFunc f, void* u) override {
        messageFunc = f;
        messageUser = u;
        return log.Add("SetDVRMessageCallBack"), true;
    }
    // Only the mask and the window are logged; the callback and the user pointer are only stored.
    bool I8_NET_DVR_SetExceptionCallBack(std::uint32_t m, kv::i8::I8Window w, kv::i8::ExceptionFunc f,
                                         void* u) override {
        exceptionFunc = f;
        exceptionUser = u;
        return log.Add("SetExceptionCallBack", m, w), true;
    }
    int I8_NET_DVR_RealPlay(int id, const std::uint8_t* client, kv::i8::StandardDataFunc f, void*,
                            int b) override {
        // `client` must point at 16 readable bytes; the decoded channel, link mode and window go
        // into the log.
        const auto c = kv::i8::DecodeClientInfo(std::span<const std::uint8_t, 16>(client, 16));
        std::uint32_t last;
        // Bytes 12 to 15 are read as one host-order 32-bit value through memcpy, which needs no
        // alignment, and are logged after the decoded fields.
        std::memcpy(&last, client + 12, 4);
        log.Add("RealPlay", id, c.channel, c.linkMode, c.window, last, f ? "cb" : "null", b);
        // Successive starts get 40, 41, 42 and so on; a failed start returns 0 and leaves nextPlay
        // unchanged.
        return ok ? nextPlay++ : 0;
    }
    bool I8_NET_DVR_StopRealPlay(int h) override { return log.Add("StopRealPlay", h), ok; }
    // One callback pair is kept for all handles; `h` is only logged, and a later set for another
    // handle replaces the pair.
    bool I8_NET_DVR_SetStandardDataCallBack(int h, kv::i8::StandardDataFunc f, void* u) override {
        dataFunc = f;
        dataUser = u;
        return log.Add("SetStandardDataCallBack", h), true;
    }
    bool I8_NET_DVR_MakeKeyFrame(int h, int ch) override { return log.Add("MakeKeyFrame", h, ch), true; }
    bool I8_NET_DVR_MakeKeyFrameSub(int h, int ch) override {
        return log.Add("MakeKeyFrameSub", h, ch), true;
    }
    bool I8_NET_DVR_Volume(int h, std::uint16_t v) override { return log.Add("Volume", h, v), ok; }
    bool I8_NET_DVR_OpenSoundShare(int h) override { return log.Add("OpenSoundShare", h), ok; }
    bool I8_NET_DVR_CloseSoundShare(int h) override { return log.Add("CloseSoundShare", h), ok; }
    bool I8_NET_DVR_CapturePicture(int h, const char* p) override {
        return log.Add("CapturePicture", h, p), ok;
    }
    bool I8_NET_DVR_StartRealPlayZoom(int h, int l, int t, int w, int hh) override {
        return log.Add("StartRealPlayZoom", h, l, t, w, hh), ok;
    }
    bool I8_NET_DVR_StopRealPlayZoom(int h) override { return log.Add("StopRealPlayZoom", h), ok; }
    bool I8_NET_DVR_PTZControlWithSpeed(int h, std::uint32_t c, std::uint32_t s, std::uint32_t v) override {
        return log.Add("PTZControlWithSpeed", h, c, s, v), ok;
    }
    bool I8_NET_DVR_PTZControl_EX(int h, std::uint32_t c, std::uint32_t s) override {
        return log.Add("PTZControl_EX", h, c, s), ok;
    }
    bool I8_NET_DVR_PTZPreset_EX(int h, std::uint32_t c, std::uint32_t p) override {
        return log.Add("PTZPreset_EX", h, c, p), ok;
    }
    bool I8_NET_DVR_PTZTrack_EX(int h, std::uint32_t c) override { return log.Add("PTZTrack_EX", h, c), ok; }
    int I8_NET_DVR_StartVoiceCom(int id, int a, int b, int c, int d) override {
        log.Add("StartVoiceCom", id, a, b, c, d);
        return talkResult;
    }
    bool I8_NET_DVR_SetVoiceComClientVolume(int h, std::uint16_t v) override {
        return log.Add("SetVoiceComClientVolume", h, v), ok;
    }
    bool I8_NET_DVR_StopVoiceCom(int h) override { return log.Add("StopVoiceCom", h), ok; }
    bool I8_NET_DVR_RestoreConfig(int id) override { return log.Add("RestoreConfig", id), ok; }
    // The output buffer and the returned-size pointer are never written, so the caller keeps
    // whatever they held; only the id, command, channel and buffer size are logged.
    bool I8_NET_DVR_GetDVRConfig(int id, std::uint32_t c, int ch, void*, std::uint32_t n,
                                 std::uint32_t*) override {
        return log.Add("GetDVRConfig", id, c, ch, n), ok;
    }
    bool I8_NET_DVR_SetDVRConfig(int id, std::uint32_t c, int ch, const void*, std::uint32_t n) override {
        return log.Add("SetDVRConfig", id, c, ch, n), ok;
    }
    bool I8_NET_DVR_GetRtspConfig(int id, int ch, void*, std::uint32_t n) override {
        return log.Add("GetRtspConfig", id, ch, n), ok;
    }
    bool I8_NET_DVR_SetRtspConfig(int id, int ch, const void*, std::uint32_t n) override {
        return log.Add("SetRtspConfig", id, ch, n), ok;
    }
    bool I8_NET_DVR_RebootDVR(int id) override { return log.Add("RebootDVR", id), ok; }
    bool I8_NET_DVR_SetVideoEffectV3(int id, int ch, std::uint32_t b, std::uint32_t c, std::uint32_t s,
                                     std::uint32_t h) override {
        return log.Add("SetVideoEffectV3", id, ch, b, c, s, h), ok;
    }
    // All four pointers must be valid: fixed values are written before the call is logged, even
    // when `ok` makes the call report failure.
    bool I8_NET_DVR_GetVideoEffectV3(int id, int ch, std::uint32_t* b, std::uint32_t* c, std::uint32_t* s,
                                     std::uint32_t* h) override {
        *b = 10, *c = 20, *s = 30, *h = 40;
        return log.Add("GetVideoEffectV3", id, ch), ok;
    }
};

}  // namespace kvtest
