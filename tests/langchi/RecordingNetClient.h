/*
 * Stands in for the LangChi network and search libraries in tests: each call is appended to a call
 * log with its arguments and answers with a settable or fixed result. OpenStream hands out rising
 * handles and records the client information under the handle. It reports the connection through
 * the client's status callback before it returns, and SetFrameCallbacks later fills the frame
 * callbacks into the same record. A mutex guards the stream records, since tests read them through
 * StreamInfo while the code under test opens streams. The search mock logs its calls and answers
 * network changes with modifyResult.
 */
#pragma once
// Recording mocks of the LangChi libraries' call tables: every call is logged with its
// arguments; the stream's status callback is answered at once with a settable connection
// result, as the library reports the connection of a new stream.
#include <functional>
#include <map>

#include "VendorTestKit.h"
#include "sdk/camsearch/ICamSearch.h"
#include "sdk/netclient/INetClient.h"

namespace kvtest {

class RecordingNetClient final : public kv::lc::INetClient {
public:
    CallLog log;
    // Handles start at 40 and rise by one per successful open; a failed open uses none.
    int nextStream = 40;
    bool openFails = false;
    int connectResult = 0;  // the connection report of a new stream; -1: none comes
    // LogOn and StartTalk return these as they stand.
    int logOnResult = 3;
    int talkResult = 12;
    // What one open stream was given: a copy of the client information with the user and password
    // kept as strings, and the frame callbacks once they are set.
    struct Open {
        kv::lc::LangChiClientInfo client;
        std::string user, password;
        kv::lc::FrameFunc video = nullptr, audio = nullptr;
        void* videoUser = nullptr;
        void* audioUser = nullptr;
    };
    std::mutex m;
    std::map<int, Open> streams;  // by handle
    std::function<void(int handle)> onOpen;
    // When set, the connection report of each new stream (in place of connectResult).
    std::function<int(const kv::lc::LangChiClientInfo&)> connectFor;

    // Reading through operator[] inserts an empty record for an unknown handle, so such a handle
    // gives null callbacks and empty strings.
    Open StreamInfo(int handle) {
        std::lock_guard l(m);
        return streams[handle];
    }

    // Each method logs and then returns its result through the comma operator.
    int Startup(int a, int b, int c, int d, int e) override { return log.Add("Startup", a, b, c, d, e), 1; }
    int Configure(int a, int b) override { return log.Add("Configure", a, b), 1; }
    int Cleanup() override { return log.Add("Cleanup"), 1; }
    int LogOn(const char* n, const char* a, const char* u, const char* p, std::uint16_t port) override {
        log.Add("LogOn", n, a, u, p, port);
        return logOnResult;
    }
    int LogOff(int h) override { return log.Add("LogOff", h), 1; }
    int ExtraCommand(int h, int a, int b, int c, int d, int e) override {
        return log.Add("ExtraCommand", h, a, b, c, d, e), 5;
    }
    int DisableReconnect(int v) override { return log.Add("DisableReconnect", v), 1; }
    int CloseAllStreams() override { return log.Add("CloseAllStreams"), 1; }
    int OpenStream(const char* address, const kv::lc::LangChiClientInfo* c, std::uint16_t port,
                   int stream) override {
        log.Add("OpenStream", address, int(c->channel), c->window, port, stream, c->user, c->password,
                c->value12, c->value14, c->value32, c->statusFunc ? "cb" : "null");
        // A refused open returns -1 before a handle is taken, and no status report is made.
        if (openFails) return -1;
        int h;
        {
            std::lock_guard l(m);
            h = nextStream++;
            streams[h] = Open{*c, c->user, c->password};
        }
        // The hook runs after the record exists, outside the lock and before the connection
        // report, so it can call SetFrameCallbacks or StreamInfo.
        if (onOpen) onOpen(h);
        const int result = connectFor ? connectFor(*c) : connectResult;
        // The report runs on the opening thread before OpenStream returns, so the caller does not
        // yet hold the handle. A negative result sends no report, as a connectResult of -1 does.
        if (result >= 0) c->statusFunc(h, kv::lc::kStatusConnection, result, c->statusUser);
        return h;
    }
    int StreamOpened(int h) override { return log.Add("StreamOpened", h), 1; }
    int DropStream(int h, int r) override { return log.Add("DropStream", h, r), 1; }
    int CloseStream(int h) override { return log.Add("CloseStream", h), 1; }
    int SetFrameCallbacks(int h, kv::lc::FrameFunc v, void* vu, kv::lc::FrameFunc a, void* au) override {
        {
            std::lock_guard l(m);
            auto& s = streams[h];
            s.video = v;
            s.videoUser = vu;
            s.audio = a;
            s.audioUser = au;
        }
        return log.Add("SetFrameCallbacks", h), 1;
    }
    int MovePicture(int h, kv::lc::LcWindow w) override { return log.Add("MovePicture", h, w), 1; }
    int SoundOn(int h) override { return log.Add("SoundOn", h), 1; }
    int SoundOff(int h) override { return log.Add("SoundOff", h), 1; }
    // Reports a 1280 by 720 picture for any handle.
    int PictureSize(int h, int* w, int* hh) override {
        *w = 1280;
        *hh = 720;
        return log.Add("PictureSize", h), 1;
    }
    int Snapshot(int h, const char* p) override { return log.Add("Snapshot", h, p), 1; }
    int Ptz(int h, int c, int v, int a, int b, int d) override { return log.Add("Ptz", h, c, v, a, b, d), 1; }
    int SetPictureValues(int h, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) override {
        return log.Add("SetPictureValues", h, int(a), int(b), int(c), int(d)), 1;
    }
    int GetPictureValues(const char* a, const char* a2, std::uint8_t ch, const char* u, const char* p,
                         std::uint8_t* v, std::uint16_t port) override {
        // Fills four distinct fixed values, 1 to 4, so tests can tell the slots apart.
        v[0] = 1, v[1] = 2, v[2] = 3, v[3] = 4;
        return log.Add("GetPictureValues", a, a2, int(ch), u, p, port), 1;
    }
    int StartFileRecord(int h, const char* p) override { return log.Add("StartFileRecord", h, p), 1; }
    int StopFileRecord(int h) override { return log.Add("StopFileRecord", h), 1; }
    int DigitalZoom(int h, const kv::lc::LcRect* r, int on) override {
        if (r) return log.Add("DigitalZoom", h, r->left, r->top, r->right, r->bottom, on), 1;
        return log.Add("DigitalZoom", h, "null", on), 1;
    }
    int StartTalk(const char* a, const char* u, const char* p, std::uint16_t port, int x, const std::uint8_t*,
                  int rate, int y) override {
        log.Add("StartTalk", a, u, p, port, x, rate, y);
        return talkResult;
    }
    int StopTalk(int h) override { return log.Add("StopTalk", h), 1; }
};

class RecordingCamSearch final : public kv::lc::ICamSearch {
public:
    CallLog log;
    int modifyResult = 1;
    int Init() override { return log.Add("Init"), 1; }
    int Release() override { return log.Add("Release"), 1; }
    int Search(int w, kv::lc::SearchFunc f, int flag) override {
        return log.Add("Search", w, f ? "cb" : "null", flag), 1;
    }
    int SearchAgain(int w, kv::lc::SearchFunc f, int flag) override {
        return log.Add("SearchAgain", w, f ? "cb" : "null", flag), 1;
    }
    int ModifyNetParam(const std::uint8_t* mac, const char* id, const char* ip, const char* mask,
                       const char* gw, const char* textB, const char* textA, std::uint16_t port2,
                       std::uint16_t port, std::uint16_t value, int flag) override {
        char m[24];
        // The six MAC bytes are logged as twelve upper-case hex digits so tests can compare them
        // as a string.
        std::snprintf(m, sizeof m, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                      mac[5]);
        log.Add("ModifyNetParam", m, id, ip, mask, gw, textB, textA, port2, port, value, flag);
        return modifyResult;
    }
};

}  // namespace kvtest
