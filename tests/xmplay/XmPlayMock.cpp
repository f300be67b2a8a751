/*
 * Each override first appends one line of text built from its arguments and then returns the
 * matching scripted field. Callback and user pointers appear only as "func", "user" or "null", and
 * find conditions are decoded into their fields. FindFile and GetDownloadPos also produce data:
 * the first encodes scripted file records into the caller's buffer, the second consumes a queue of
 * progress values. Add and Take share one mutex, so lines can be added from any thread.
 */
#include "XmPlayMock.h"

#include <cstdio>

using namespace kv::xm;

namespace xmplaytest {

namespace {
// Takes long long so ints, handles and the uint16 port all print through one helper.
std::string S(long long v) {
    return std::to_string(v);
}
// cond must point to at least XmFindCond::kSize bytes. Prints channel, type, both times, name and
// window in that order, e.g. "ch=2,type=3,2026-12-14 08:00:00,2026-12-15 07:59:59,name=,wnd=0".
std::string Cond(const std::uint8_t* cond) {
    const XmFindCond c =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize));
    return "ch=" + S(c.channel) + ",type=" + S(c.fileType) + "," + Text(c.start) + "," + Text(c.end) +
           ",name=" + c.fileName + ",wnd=" + S(c.window);
}
}  // namespace

// Fixed width with zero padding: {2026,12,14,8,0,0} prints as "2026-12-14 08:00:00", so lines
// compare as exact strings.
std::string Text(const XmTime& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return b;
}

void MockXmPlaySdk::Add(std::string line) {
    std::lock_guard l(m_);
    calls_.push_back(std::move(line));
}

// Swaps the list out under the lock, so the journal is left empty and the next Take returns only
// calls made after this one.
std::vector<std::string> MockXmPlaySdk::Take() {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
}

bool MockXmPlaySdk::Init(DisconnectFunc func, void* user) {
    Add(std::string("Init(") + (func ? "func" : "null") + "," + (user ? "user" : "null") + ")");
    return true;
}
bool MockXmPlaySdk::Cleanup() {
    Add("Cleanup()");
    return true;
}
int MockXmPlaySdk::Login(const char* address, std::uint16_t port, const char* user, const char* password,
                         std::uint8_t* info, int* error, int socketType) {
    Add("Login(" + std::string(address) + "," + S(port) + "," + user + "," + password + "," +
        (info ? "info" : "null") + "," + (error ? "error" : "null") + "," + S(socketType) + ")");
    // Written only when a pointer is given: 0 for a positive result, -11 for zero or below.
    if (error) *error = loginResult > 0 ? 0 : -11;
    return loginResult;
}
bool MockXmPlaySdk::Logout(int loginId) {
    Add("Logout(" + S(loginId) + ")");
    return true;
}
bool MockXmPlaySdk::OpenSound(int playHandle) {
    Add("OpenSound(" + S(playHandle) + ")");
    return soundResult;
}
int MockXmPlaySdk::FindFile(int loginId, const std::uint8_t* cond, std::uint8_t* out, int maxCount,
                            int* count, int waitMs) {
    Add("FindFile(" + S(loginId) + "," + Cond(cond) + "," + S(maxCount) + "," + S(waitMs) + ")");
    const int type =
        DecodeFindCond(std::span<const std::uint8_t, XmFindCond::kSize>(cond, XmFindCond::kSize)).fileType;
    // With filesByType empty, every type searches files. Otherwise operator[] inserts an empty
    // list for an unscripted type, so that search finds nothing.
    const std::vector<XmFileData>& source = filesByType.empty() ? files : filesByType[type];
    // At most maxCount records are written, each at offset i * kSize, so out must hold maxCount
    // records.
    const std::size_t n = std::min(source.size(), static_cast<std::size_t>(maxCount));
    for (std::size_t i = 0; i < n; ++i)
        EncodeFileData(source[i], std::span<std::uint8_t, XmFileData::kSize>(out + i * XmFileData::kSize,
                                                                            XmFileData::kSize));
    *count = countOverride >= 0 ? countOverride : static_cast<int>(n);
    // Records and the count are written even when findResult refuses the search.
    return findResult;
}
int MockXmPlaySdk::PlayBackByTime(int loginId, const std::uint8_t* cond, PlayPosFunc posFunc, void* posUser,
                                  PlayDataFunc dataFunc, void* dataUser) {
    Add("PlayBackByTime(" + S(loginId) + "," + Cond(cond) + "," + (posFunc ? "func" : "null") + "," +
        (posUser ? "user" : "null") + "," + (dataFunc ? "func" : "null") + "," +
        (dataUser ? "user" : "null") + ")");
    // Post-increment: the first start answers 30, the next 31. Zero or a negative value is
    // returned unchanged and never advances.
    return playResult > 0 ? playResult++ : playResult;
}
bool MockXmPlaySdk::StopPlayBack(int handle) {
    Add("StopPlayBack(" + S(handle) + ")");
    return true;
}
bool MockXmPlaySdk::PlayBackControl(int handle, int action, int value) {
    Add("PlayBackControl(" + S(handle) + "," + S(action) + "," + S(value) + ")");
    return controlResult;
}
int MockXmPlaySdk::GetFileByTime(int loginId, const std::uint8_t* cond, const char* path, int merge,
                                 PlayPosFunc posFunc, void* posUser, int reserved) {
    Add("GetFileByTime(" + S(loginId) + "," + Cond(cond) + "," + path + "," + S(merge) + "," +
        (posFunc ? "func" : "null") + "," + (posUser ? "user" : "null") + "," + S(reserved) + ")");
    return downloadResult;
}
bool MockXmPlaySdk::StopGetFile(int handle) {
    Add("StopGetFile(" + S(handle) + ")");
    return true;
}
int MockXmPlaySdk::GetDownloadPos(int handle) {
    // Add is called before the lock_guard below because both lock the same non-recursive mutex;
    // taking the guard first would deadlock.
    Add("GetDownloadPos(" + S(handle) + ")");
    std::lock_guard l(m_);
    if (downloadPos.empty()) return 100;
    const int p = downloadPos.front();
    downloadPos.pop_front();
    return p;
}
// Shares soundResult with OpenSound, so one flag makes both sound calls fail.
bool MockXmPlaySdk::CloseSound(int playHandle) {
    Add("CloseSound(" + S(playHandle) + ")");
    return soundResult;
}
bool MockXmPlaySdk::CatchPicture(int playHandle, const char* path) {
    Add("CatchPicture(" + S(playHandle) + "," + path + ")");
    return true;
}
float MockXmPlaySdk::GetPlayPos(int playHandle) {
    Add("GetPlayPos(" + S(playHandle) + ")");
    return playPos;
}

}  // namespace xmplaytest
