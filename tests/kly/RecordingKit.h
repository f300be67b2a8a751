/*
 * Each override saves any callback it is handed in a public field and then passes its name,
 * integer arguments, pointers and a copy of the record it reads to Record. Record formats the
 * text, appends a Call while holding the mutex and returns either the front of `script` or
 * `result`. Calls and Texts hand tests copies of the log, and Clear empties it. Because the log is
 * read and written only under the lock, a test can read it while other threads are still calling
 * in.
 */
#pragma once
// A recording double of the maker's device library: every KLYVS_ call is kept as its name and
// arguments ("KLYVS_SetVolume(7,3,4660)"), with the pointers it was given and the bytes of the
// records it reads, and answers `result`. Callbacks are stored so a test can play the
// library's threads.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/klydecodekit/IKlyDecodeKit.h"
#include "sdk/klydecodekit/KlyRecords.h"
#include "wire/DeviceLoginInfo.h"
#include "wire/NetDeviceAddr.h"

namespace klytest {

// One logged call: the formatted text, the pointer arguments in the order they were passed, and a
// copy of the record bytes. The copy is empty for calls that read no record or that were given
// null.
struct Call {
    std::string text;
    std::vector<const void*> pointers;
    std::vector<std::uint8_t> bytes;  // the record the call reads, when it reads one
};

class RecordingKit final : public IKlyDecodeKit {
public:
    // Returned by every call once `script` is used up. It is 1 unless a test changes it.
    int result = 1;
    // Results of the next calls, in order, before `result` applies again.
    std::vector<int> script;

    // Copies the log under the lock, so the caller gets a snapshot that later calls do not change.
    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Only the texts, for comparing against a list of expected strings.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& c : Calls())
            out.push_back(c.text);
        return out;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Set by the Register overrides and by QueryRecInfo. A test calls them with the stored user
    // pointer to play the library's threads.
    KlyMessageCallBack messageFunc = nullptr;
    void* messageUser = nullptr;
    KlyRealDataCallBack dataFunc = nullptr;
    void* dataUser = nullptr;
    KlySearchCallBack searchFunc = nullptr;
    void* searchUser = nullptr;

    // A Register call logs only the user pointer. The function pointer is kept in its field but
    // does not appear in the log.
    int KLYVS_RegisterMessageCallBack(KlyMessageCallBack f, void* u) override {
        messageFunc = f;
        messageUser = u;
        return Record("KLYVS_RegisterMessageCallBack", {}, {u});
    }
    int KLYVS_RegisterRealDataCallBack(KlyRealDataCallBack f, void* u) override {
        dataFunc = f;
        dataUser = u;
        return Record("KLYVS_RegisterRealDataCallBack", {}, {u});
    }
    int KLYVS_RegisterSearchCallBack(KlySearchCallBack f, void* u) override {
        searchFunc = f;
        searchUser = u;
        return Record("KLYVS_RegisterSearchCallBack", {}, {u});
    }
    int KLYVS_Init() override { return Record("KLYVS_Init", {}); }
    int KLYVS_UnInit() override { return Record("KLYVS_UnInit", {}); }
    int KLYVS_Search() override { return Record("KLYVS_Search", {}); }
    int KLYVS_StopSearch() override { return Record("KLYVS_StopSearch", {}); }
    // The address record is copied at its fixed size, so a non-null pointer must reach at least
    // _stNetDeviceAddr::kSize bytes.
    int KLYVS_ModifyNetPara(const std::uint8_t* r) override {
        return Record("KLYVS_ModifyNetPara", {}, {r}, Bytes(r, _stNetDeviceAddr::kSize));
    }

    int KLYVS_Login(const std::uint8_t* r) override {
        return Record("KLYVS_Login", {}, {r}, Bytes(r, _stDeviceLoginInfo::kSize));
    }
    int KLYVS_Logout(int id, int flag) override { return Record("KLYVS_Logout", {id, flag}); }
    KlyFileCallBack fileFunc = nullptr;
    void* fileUser = nullptr;
    // Keeps the file callback the way the Register calls do, and logs both the search record and
    // the user pointer. Only the search record's bytes are copied.
    int KLYVS_QueryRecInfo(int id, const std::uint8_t* search, KlyFileCallBack f, void* u) override {
        fileFunc = f;
        fileUser = u;
        return Record("KLYVS_QueryRecInfo", {id}, {search, u}, Bytes(search, KlyRecSearch::kSize));
    }
    int KLYVS_PlayRecInfo(int id, const std::uint8_t* r) override {
        // Copies kPlayBufferSize bytes, so the caller's buffer must be at least that long.
        return Record("KLYVS_PlayRecInfo", {id}, {r}, Bytes(r, KlyRecFile::kPlayBufferSize));
    }
    int KLYVS_PlayContorl(int id, const std::uint8_t* c) override {
        return Record("KLYVS_PlayContorl", {id}, {c}, Bytes(c, KlyPlayCommand::kSize));
    }
    int KLYVS_RealPlay(int id, const std::uint8_t* req) override {
        return Record("KLYVS_RealPlay", {id}, {req}, Bytes(req, KlyRealPlayRequest::kSize));
    }
    int KLYVS_StopRealPlay(int id, std::uint8_t ch) override {
        return Record("KLYVS_StopRealPlay", {id, ch});
    }
    int KLYVS_StopRealPlayEx(int id, std::uint8_t ch, int flag) override {
        return Record("KLYVS_StopRealPlayEx", {id, ch, flag});
    }
    int KLYVS_ShowPlay(int id, std::uint8_t ch) override { return Record("KLYVS_ShowPlay", {id, ch}); }
    int KLYVS_HidePlay(int id, std::uint8_t ch) override { return Record("KLYVS_HidePlay", {id, ch}); }
    int KLYVS_ChangeWindow(int id, std::uint8_t ch, kv::SurfaceId w, int flag) override {
        // The surface id is widened to long long so it formats like the other integer arguments.
        return Record("KLYVS_ChangeWindow", {id, ch, static_cast<long long>(w), flag});
    }
    int KLYVS_SetStreamType(int id, std::uint8_t ch, int s) override {
        return Record("KLYVS_SetStreamType", {id, ch, s});
    }
    // Rectangles are logged by pointer only. GetSrcRect leaves the caller's rectangle as it was.
    int KLYVS_SetSrcRect(int a, int b, const kv::DeviceRect* c) override {
        return Record("KLYVS_SetSrcRect", {a, b}, {c});
    }
    int KLYVS_GetSrcRect(int a, int b, kv::DeviceRect* c) override {
        return Record("KLYVS_GetSrcRect", {a, b}, {c});
    }
    int KLYVS_SetVolume(int id, std::uint8_t ch, std::uint16_t v) override {
        return Record("KLYVS_SetVolume", {id, ch, v});
    }
    int KLYVS_SetMute(int id, std::uint8_t ch, int m) override {
        return Record("KLYVS_SetMute", {id, ch, m});
    }
    int KLYVS_OpenSound(int id, std::uint8_t ch) override { return Record("KLYVS_OpenSound", {id, ch}); }
    int KLYVS_CloseSound(int id, std::uint8_t ch) override { return Record("KLYVS_CloseSound", {id, ch}); }
    int KLYVS_OpenSoundVoice(int id, std::uint8_t ch, int on) override {
        return Record("KLYVS_OpenSoundVoice", {id, ch, on});
    }
    int KLYVS_CapturePicture(int id, std::uint8_t ch, const char* path) override {
        return Record("KLYVS_CapturePicture", {id, ch}, {path});
    }

// Bodies for the parameter calls listed by the KLY_PARAM_CALLS_* macros of the interface header.
// They come in three forms: no channel, a byte channel, or a 32-bit channel. Both get and set log
// the buffer pointer without copying it, and get never writes into the buffer.
#define KLYTEST_NO_CHANNEL(get, set, type)            \
    int get(int id, std::uint8_t* b) override {       \
        return Record(#get, {id}, {b});               \
    }                                                 \
    int set(int id, const std::uint8_t* b) override { \
        return Record(#set, {id}, {b});               \
    }
#define KLYTEST_BYTE_CHANNEL(get, set, type)                           \
    int get(int id, std::uint8_t ch, std::uint8_t* b) override {       \
        return Record(#get, {id, ch}, {b});                            \
    }                                                                  \
    int set(int id, std::uint8_t ch, const std::uint8_t* b) override { \
        return Record(#set, {id, ch}, {b});                            \
    }
#define KLYTEST_WORD_CHANNEL(get, set, type)                            \
    int get(int id, std::uint32_t ch, std::uint8_t* b) override {       \
        return Record(#get, {id, ch}, {b});                             \
    }                                                                   \
    int set(int id, std::uint32_t ch, const std::uint8_t* b) override { \
        return Record(#set, {id, ch}, {b});                             \
    }
    // Each list expands the macro once per get/set pair. The macros are undefined right afterwards
    // so the helper names stay inside this class.
    KLY_PARAM_CALLS_NO_CHANNEL(KLYTEST_NO_CHANNEL)
    KLY_PARAM_CALLS_BYTE_CHANNEL(KLYTEST_BYTE_CHANNEL)
    KLY_PARAM_CALLS_WORD_CHANNEL(KLYTEST_WORD_CHANNEL)
#undef KLYTEST_NO_CHANNEL
#undef KLYTEST_BYTE_CHANNEL
#undef KLYTEST_WORD_CHANNEL
    int KLYVS_SetDefaultParam(int id, int type) override {
        return Record("KLYVS_SetDefaultParam", {id, type});
    }
    int KLYVS_ResetParam(int id) override {
        return Record("KLYVS_ResetParam", {id});
    }

    int KLYVS_PTZControl(int id, std::uint8_t ch, std::uint8_t code, std::uint8_t p1,
                         std::uint8_t p2) override {
        return Record("KLYVS_PTZControl", {id, ch, code, p1, p2});
    }
    int KLYVS_StartTalk(int id) override {
        return Record("KLYVS_StartTalk", {id});
    }
    int KLYVS_SetTalkVolume(int id, std::uint16_t v) override {
        return Record("KLYVS_SetTalkVolume", {id, v});
    }
    int KLYVS_StopTalk(int id) override {
        return Record("KLYVS_StopTalk", {id});
    }
    int KLYVS_RebootDevice(int id) override {
        return Record("KLYVS_RebootDevice", {id});
    }
    int KLYVS_GetLog(int id, char* buffer) override {
        return Record("KLYVS_GetLog", {id}, {buffer});
    }
    int KLYVS_UpdateRequest(int id, int a, const std::uint8_t* req) override {
        return Record("KLYVS_UpdateRequest", {id, a}, {req}, Bytes(req, KlyUpdateRequest::kSize));
    }
    int KLYVS_UpdateFile(int id, int a, const std::uint8_t* header, const std::uint8_t* data) override {
        // Only the piece header is copied. The data pointer is logged, but its bytes are not.
        return Record("KLYVS_UpdateFile", {id, a}, {header, data}, Bytes(header, KlyPieceHeader::kSize));
    }
    int KLYVS_ClearAlarm(int a, int b, const std::uint8_t* c) override {
        // One byte is copied here, and two for the remote record start and stop calls.
        return Record("KLYVS_ClearAlarm", {a, b}, {c}, Bytes(c, 1));
    }
    int KLYVS_StartRemoteManRecord(int a, int b, const std::uint8_t* c) override {
        return Record("KLYVS_StartRemoteManRecord", {a, b}, {c}, Bytes(c, 2));
    }
    int KLYVS_StopRemoteManRecord(int a, int b, const std::uint8_t* c) override {
        return Record("KLYVS_StopRemoteManRecord", {a, b}, {c}, Bytes(c, 2));
    }

private:
    // A null pointer gives an empty copy and no read. Otherwise exactly n bytes are read from p.
    static std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) {
        return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{};
    }
    int Record(const char* name, std::vector<long long> args, std::vector<const void*> pointers = {},
               std::vector<std::uint8_t> bytes = {}) {
        // The text is built before taking the lock: the name, then the arguments joined by commas
        // with no spaces. An empty argument list gives "KLYVS_Init()".
        std::string text = std::string(name) + "(";
        for (std::size_t i = 0; i < args.size(); ++i)
            text += (i ? "," : "") + std::to_string(args[i]);
        text += ")";
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(text), std::move(pointers), std::move(bytes)});
        // A scripted result is taken from the front. With script {0, 1}, the next two calls return
        // 0 and then 1, and later calls return `result`.
        if (!script.empty()) {
            const int r = script.front();
            script.erase(script.begin());
            return r;
        }
        return result;
    }

    // Mutable so that the const Calls can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace klytest
