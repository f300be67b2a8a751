#pragma once
// A recording mock of the I8 library's remote playback calls: every call is logged with its
// arguments (times as calendar text) into a log shared with the login mock, and answers come
// from settable fields and scripts.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "VendorTestKit.h"
#include "sdk/i8netsdk/I8PlayRecords.h"
#include "sdk/i8netsdk/II8PlaySdk.h"

namespace kvtest {

// Decodes the first I8Time::kSize (24) bytes at p and prints them as "YYYY-MM-DD hh:mm:ss";
// snprintf cuts the text at the 48-byte buffer.
inline std::string I8TimeText(const std::uint8_t* p) {
    const auto t = kv::i8::DecodeI8Time(std::span<const std::uint8_t, kv::i8::I8Time::kSize>(p, 24));
    char s[48];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return s;
}

class RecordingI8PlaySdk final : public kv::i8::II8PlaySdk {
public:
    explicit RecordingI8PlaySdk(CallLog& log) : log_(log) {}

    // Answers.
    int findHandle = 21;
    int playHandle = 31;
    int downloadHandle = 41;
    int backupHandle = 51;
    bool captureOk = true;
    bool saveOk = true;
    int playPos = 37;
    // PlayBackControl logs the call and then returns false for any code listed here.
    std::vector<std::uint32_t> failCodes;    // control codes that fail
    // Each GetDownloadPos pops one value; once the queue is empty it answers 0.
    std::deque<int> downloadPositions;       // then 0
    // Each progress call pops one state. With the queue empty it returns false, leaves *state
    // untouched and logs nothing.
    std::deque<std::uint32_t> backupStates;  // then the call fails (state kept)
    // Copies of the last search condition and backup parameters, each exactly the record's kSize
    // bytes, for byte checks.
    std::vector<std::uint8_t> lastCond;
    std::vector<std::uint8_t> lastBackup;

    // The search: results handed out in order; then `after` forever. A found result takes the
    // next record from `files`.
    void Script(std::vector<int> results, int after, std::vector<kv::i8::I8FindData> files = {}) {
        // Replaces any earlier script, including undelivered results and files.
        std::lock_guard l(m_);
        results_.assign(results.begin(), results.end());
        after_ = after;
        files_.assign(files.begin(), files.end());
    }
    int FindNextCalls() const {
        std::lock_guard l(m_);
        return findNextCalls_;
    }

    int I8_NET_DVR_FindFile(int loginId, const std::uint8_t* cond) override {
        lastCond.assign(cond, cond + kv::i8::I8FileCond::kSize);
        log_.Add("FindFile", loginId);
        return findHandle;
    }
    // Under the lock: counts the call, takes the next scripted result (or `after_`), and pops a
    // file only for a found result while files remain. Otherwise `d` stays a default record and is
    // still encoded. Logging and the copy to `found` happen after the lock is released.
    int I8_NET_DVR_FindNextFile(int findHandle_, std::uint8_t* found) override {
        int r;
        kv::i8::I8FindData d;
        {
            std::lock_guard l(m_);
            ++findNextCalls_;
            if (results_.empty()) {
                r = after_;
            } else {
                r = results_.front();
                results_.pop_front();
            }
            if (r == kv::i8::kFindFile && !files_.empty()) {
                d = files_.front();
                files_.pop_front();
            }
        }
        // Searching answers are counted but not logged, so the log stays the same however often
        // the caller polls.
        if (r != kv::i8::kFindSearching) log_.Add("FindNextFile", findHandle_, r);
        if (r == kv::i8::kFindFile) {
            const auto bytes = kv::i8::EncodeFindData(d);
            // `found` must have room for I8FindData::kSize bytes.
            std::copy(bytes.begin(), bytes.end(), found);
        }
        return r;
    }
    bool I8_NET_DVR_FindClose(int h) override { return log_.Add("FindClose", h), true; }

    int I8_NET_DVR_PlayBackByTime(int loginId, int channel, const std::uint8_t* start,
                                  const std::uint8_t* end, std::uint32_t window) override {
        log_.Add("PlayBackByTime", loginId, channel, I8TimeText(start), I8TimeText(end), window);
        return playHandle;
    }
    bool I8_NET_DVR_PlayBackControl(int handle, std::uint32_t code, const void* in, std::uint32_t inLength,
                                    void* out, std::uint32_t* outLength) override {
        const auto* p = static_cast<const std::uint8_t*>(in);
        // Argument text: a 4-byte volume becomes its little-endian value in decimal (bytes
        // 10,0,0,0 give "10"), and a 24-byte set-time becomes calendar text. Any other input
        // prints "?", and no input prints "0". For the outputs only their presence is logged.
        std::string arg = "0";
        if (code == kv::i8::kPlayAudioVolume && p && inLength == 4)
            arg =
                std::to_string(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        else if (code == kv::i8::kPlaySetTime && p && inLength == 24)
            arg = I8TimeText(p);
        else if (p)
            arg = "?";
        log_.Add("PlayBackControl", handle, code, arg, inLength, out ? "out" : "0", outLength ? "out" : "0");
        // The failure comes after the log entry, so failed calls still appear.
        for (auto c : failCodes)
            if (c == code) return false;
        return true;
    }
    bool I8_NET_DVR_StopPlayBack(int h) override { return log_.Add("StopPlayBack", h), true; }
    bool I8_NET_DVR_PlayBackCaptureFile(int h, const char* path) override {
        log_.Add("PlayBackCaptureFile", h, path);
        return captureOk;
    }
    bool I8_NET_DVR_PlayBackSaveData(int h, const char* path) override {
        log_.Add("PlayBackSaveData", h, path);
        return saveOk;
    }
    bool I8_NET_DVR_StopPlayBackSave(int h) override { return log_.Add("StopPlayBackSave", h), true; }
    bool I8_NET_DVR_GetPlayBackOsdTime(int h, std::uint8_t*) override {
        return log_.Add("GetPlayBackOsdTime", h), true;
    }
    int I8_NET_DVR_GetPlayBackPos(int h) override {
        log_.Add("GetPlayBackPos", h);
        return playPos;
    }
    int I8_NET_DVR_GetFileByTimeV3(int loginId, int channel, const std::uint8_t* start,
                                   const std::uint8_t* end, const char* path, int a, int b) override {
        log_.Add("GetFileByTimeV3", loginId, channel, I8TimeText(start), I8TimeText(end), path, a, b);
        return downloadHandle;
    }
    int I8_NET_DVR_GetDownloadPos(int h) override {
        log_.Add("GetDownloadPos", h);
        std::lock_guard l(m_);
        if (downloadPositions.empty()) return 0;
        const int p = downloadPositions.front();
        downloadPositions.pop_front();
        return p;
    }
    bool I8_NET_DVR_StopGetFile(int h) override { return log_.Add("StopGetFile", h), true; }
    int I8_NET_DVR_BackupByTime(int loginId, const std::uint8_t* params) override {
        lastBackup.assign(params, params + kv::i8::I8BackupCond::kSize);
        log_.Add("BackupByTime", loginId);
        return backupHandle;
    }
    bool I8_NET_DVR_GetBackupProgress(int h, std::uint32_t* state) override {
        std::lock_guard l(m_);
        if (backupStates.empty()) return false;
        *state = backupStates.front();
        backupStates.pop_front();
        log_.Add("GetBackupProgress", h, *state);
        return true;
    }
    bool I8_NET_DVR_StopBackup(int h) override { return log_.Add("StopBackup", h), true; }

private:
    CallLog& log_;
    mutable std::mutex m_;
    std::deque<int> results_;
    // Unscripted searches report no more files on the first next call.
    int after_ = kv::i8::kFindNoMore;
    std::deque<kv::i8::I8FindData> files_;
    int findNextCalls_ = 0;
};

}  // namespace kvtest
