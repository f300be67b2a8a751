/*
 * Records each library call under the lock m as one line of text in calls_, with its arguments
 * decoded from their byte records, and answers each call from the public fields. Queued answers
 * (nextResults, files, downloadPos, backupStates) are taken from the front, one per call, and fall
 * back to a fixed answer once they run out. A test reads the journal with Take, which empties it,
 * or with Count, which leaves it in place. Every public method takes m before calling Add, so
 * engine threads and the test can share the answers and the journal.
 */
#include "HikPlayMock.h"

#include <cstdio>
#include <cstring>

using namespace kv::hik;

namespace hikplaytest {

namespace {
// Widens every integer to long long, so one helper prints signed handles and unsigned codes or
// sizes alike, e.g. port 8000 gives "8000".
std::string S(long long v) {
    return std::to_string(v);
}
}  // namespace

// Each field is zero-padded to a minimum width. For example, kStart (2026, 12, 14, 8, 0, 0) gives
// "2026-12-14 08:00:00".
std::string Text(const HikTime& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return b;
}

// Takes no lock itself. The caller must already hold m, and every method in this file locks before
// calling it.
void MockHikPlaySdk::Add(std::string line) {
    calls_.push_back(std::move(line));
}

// Swaps the journal out under the lock and leaves it empty, so a later Take returns only the calls
// made after this one.
std::vector<std::string> MockHikPlaySdk::Take() {
    std::lock_guard l(m);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
}

// rfind(prefix, 0) == 0 is a starts-with test. The journal is not cleared, so counts accumulate
// until the next Take.
int MockHikPlaySdk::Count(const std::string& prefix) {
    std::lock_guard l(m);
    int n = 0;
    for (const auto& c : calls_)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

bool MockHikPlaySdk::NET_DVR_Init() {
    std::lock_guard l(m);
    Add("Init()");
    return true;
}
bool MockHikPlaySdk::NET_DVR_Cleanup() {
    std::lock_guard l(m);
    Add("Cleanup()");
    return true;
}
// The device-info buffer is journalled only as "info" or "null", never read. The answer is
// loginResult.
int MockHikPlaySdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                      const char* password, std::uint8_t* deviceInfo) {
    std::lock_guard l(m);
    Add("Login_V30(" + std::string(address) + "," + S(port) + "," + user + "," + password + "," +
        (deviceInfo ? "info" : "null") + ")");
    return loginResult;
}
bool MockHikPlaySdk::NET_DVR_Logout(int loginId) {
    std::lock_guard l(m);
    Add("Logout(" + S(loginId) + ")");
    return true;
}
// Records whether the caller cleared the buffer first. It is "zeroed" only if all size bytes are
// 0, and a size of 0 also counts as zeroed.
bool MockHikPlaySdk::NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel,
                                          std::uint8_t* buffer, std::uint32_t size, std::uint32_t* returned) {
    std::lock_guard l(m);
    bool zeroed = true;
    for (std::uint32_t i = 0; i < size && zeroed; ++i)
        zeroed = buffer[i] == 0;
    Add("GetDVRConfig(" + S(loginId) + "," + S(command) + "," + S(channel) + "," + S(size) +
        (zeroed ? ",zeroed" : ",dirty") + ")");
    // On a scripted failure the call is still journalled, but buffer and returned are left
    // untouched.
    if (!configResult) return false;
    // Writes firstChannel lowest byte first into bytes 16 to 19, e.g. 33 becomes 21 00 00 00. The
    // buffer must therefore hold at least 20 bytes.
    for (int i = 0; i < 4; ++i)
        buffer[16 + i] = static_cast<std::uint8_t>(firstChannel >> (8 * i));
    if (returned) *returned = size;
    return true;
}

// cond must point to HikFileCond::kSize bytes. Decoding them lets a test compare channel, type,
// lock state and both times as text.
int MockHikPlaySdk::NET_DVR_FindFile_V40(int loginId, const std::uint8_t* cond) {
    std::lock_guard l(m);
    const auto c =
        DecodeFileCond(std::span<const std::uint8_t, HikFileCond::kSize>(cond, HikFileCond::kSize));
    Add("FindFile_V40(" + S(loginId) + ",ch=" + S(c.channel) + ",type=" + S(c.fileType) +
        ",lock=" + S(c.lockState) + "," + Text(c.start) + "," + Text(c.stop) + ")");
    return findResult;
}
// Each call consumes one queued answer and gives kFindNoMore once the queue is empty. A file
// record is copied into found only when the answer is kFindFile and a file is queued; otherwise
// found is left as it was.
int MockHikPlaySdk::NET_DVR_FindNextFile_V30(int findHandle, std::uint8_t* found) {
    std::lock_guard l(m);
    Add("FindNextFile_V30(" + S(findHandle) + ")");
    if (nextResults.empty()) return kFindNoMore;
    const int r = nextResults.front();
    nextResults.pop_front();
    if (r == kFindFile && !files.empty()) {
        const auto bytes = EncodeFindData(files.front());
        files.pop_front();
        std::memcpy(found, bytes.data(), bytes.size());
    }
    return r;
}
bool MockHikPlaySdk::NET_DVR_FindClose_V30(int findHandle) {
    std::lock_guard l(m);
    Add("FindClose_V30(" + S(findHandle) + ")");
    return true;
}
// Post-increments a non-negative playResult, so starts answer 40, then 41, and so on. A negative
// value is returned unchanged, so every later start fails too.
int MockHikPlaySdk::NET_DVR_PlayBackByTime_V40(int loginId, const std::uint8_t* request) {
    std::lock_guard l(m);
    const auto c =
        DecodePlayCond(std::span<const std::uint8_t, HikPlayCond::kSize>(request, HikPlayCond::kSize));
    Add("PlayBackByTime_V40(" + S(loginId) + ",ch=" + S(c.channel) + "," + Text(c.begin) + "," + Text(c.end) +
        ",wnd=" + S(c.window) + ")");
    return playResult >= 0 ? playResult++ : playResult;
}
// A code missing from controlResults succeeds; a listed code answers its mapped value.
bool MockHikPlaySdk::NET_DVR_PlayBackControl(int handle, std::uint32_t code, std::uint32_t value,
                                             std::uint32_t*) {
    std::lock_guard l(m);
    Add("PlayBackControl(" + S(handle) + "," + S(code) + "," + S(value) + ")");
    auto it = controlResults.find(code);
    return it == controlResults.end() || it->second;
}
// in is decoded as a time only when inLength equals HikTime::kSize. Otherwise the argument is
// journalled as "null", though the length is still recorded.
bool MockHikPlaySdk::NET_DVR_PlayBackControl_V40(int handle, std::uint32_t code, const void* in,
                                                 std::uint32_t inLength, void*, std::uint32_t*) {
    std::lock_guard l(m);
    std::string arg = "null";
    if (in && inLength == HikTime::kSize)
        arg = Text(DecodeHikTime(std::span<const std::uint8_t, HikTime::kSize>(
            static_cast<const std::uint8_t*>(in), HikTime::kSize)));
    Add("PlayBackControl_V40(" + S(handle) + "," + S(code) + "," + arg + "," + S(inLength) + ")");
    return seekResult;
}
bool MockHikPlaySdk::NET_DVR_StopPlayBack(int handle) {
    std::lock_guard l(m);
    Add("StopPlayBack(" + S(handle) + ")");
    return true;
}
bool MockHikPlaySdk::NET_DVR_PlayBackCaptureFile(int handle, const char* path) {
    std::lock_guard l(m);
    Add("PlayBackCaptureFile(" + S(handle) + "," + path + ")");
    return true;
}
bool MockHikPlaySdk::NET_DVR_PlayBackSaveData(int handle, const char* path) {
    std::lock_guard l(m);
    Add("PlayBackSaveData(" + S(handle) + "," + path + ")");
    return true;
}
bool MockHikPlaySdk::NET_DVR_StopPlayBackSave(int handle) {
    std::lock_guard l(m);
    Add("StopPlayBackSave(" + S(handle) + ")");
    return true;
}
bool MockHikPlaySdk::NET_DVR_GetPlayBackOsdTime(int handle, std::uint8_t*) {
    std::lock_guard l(m);
    Add("GetPlayBackOsdTime(" + S(handle) + ")");
    return true;
}
// Always answers 42, whatever the handle.
int MockHikPlaySdk::NET_DVR_GetPlayBackPos(int handle) {
    std::lock_guard l(m);
    Add("GetPlayBackPos(" + S(handle) + ")");
    return 42;
}
int MockHikPlaySdk::NET_DVR_GetFileByTime_V40(int loginId, const char* path, const std::uint8_t* cond) {
    std::lock_guard l(m);
    const auto c = DecodeDownloadCond(
        std::span<const std::uint8_t, HikDownloadCond::kSize>(cond, HikDownloadCond::kSize));
    Add("GetFileByTime_V40(" + S(loginId) + "," + path + ",ch=" + S(c.channel) + "," + Text(c.start) + "," +
        Text(c.stop) + ")");
    return downloadResult;
}
// Each call consumes one queued position and answers 100 once the queue is empty. For example,
// {30, 70} yields 30, 70, 100, 100.
int MockHikPlaySdk::NET_DVR_GetDownloadPos(int handle) {
    std::lock_guard l(m);
    Add("GetDownloadPos(" + S(handle) + ")");
    if (downloadPos.empty()) return 100;
    const int p = downloadPos.front();
    downloadPos.pop_front();
    return p;
}
bool MockHikPlaySdk::NET_DVR_StopGetFile(int handle) {
    std::lock_guard l(m);
    Add("StopGetFile(" + S(handle) + ")");
    return true;
}
// params must hold HikBackupCond::kSize bytes. The decoded disk name is appended as text.
int MockHikPlaySdk::NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) {
    std::lock_guard l(m);
    const auto c =
        DecodeBackupCond(std::span<const std::uint8_t, HikBackupCond::kSize>(params, HikBackupCond::kSize));
    Add("BackupByTime(" + S(loginId) + ",ch=" + S(c.channel) + "," + Text(c.start) + "," + Text(c.stop) +
        ",disk=" + c.disk + ")");
    return backupResult;
}
// Uses the same queue-then-100 pattern as GetDownloadPos. state must be non-null because it is
// written unconditionally.
bool MockHikPlaySdk::NET_DVR_GetBackupProgress(int handle, std::uint32_t* state) {
    std::lock_guard l(m);
    Add("GetBackupProgress(" + S(handle) + ")");
    *state = backupStates.empty() ? 100 : backupStates.front();
    if (!backupStates.empty()) backupStates.pop_front();
    return true;
}
bool MockHikPlaySdk::NET_DVR_StopBackup(int handle) {
    std::lock_guard l(m);
    Add("StopBackup(" + S(handle) + ")");
    return true;
}

}  // namespace hikplaytest
