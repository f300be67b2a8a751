#pragma once
// A recording mock of the LangChi player library: every call is logged with its arguments
// (times as calendar text), answers come from settable fields, and the search callback is kept
// so a test can deliver found files from a thread of its own, as the library does.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "VendorTestKit.h"
#include "sdk/playersdk/IPlayerSdk.h"
#include "sdk/playersdk/PlayerRecords.h"

namespace kvtest {

inline std::string LcTimeText(const std::uint8_t* p) {
    const auto t = kv::lc::DecodeLcTime(std::span<const std::uint8_t, kv::lc::LcTime::kSize>(p, 12));
    char s[48];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return s;
}

class RecordingPlayerSdk final : public kv::lc::IPlayerSdk {
public:
    CallLog log;
    int startResult = 1;
    int searchResult = 11;
    int playResult = 21;
    int downloadResult = 31;
    int captureResult = 1;
    double playPosition = 0.456;
    std::deque<int> downloadPositions;  // then 0
    std::vector<std::uint8_t> lastRequest;
    kv::lc::RecordFoundFunc func = nullptr;
    void* funcUser = nullptr;
    // Called inside CloseSearch, before it returns (a library that waits for its thread).
    std::function<void()> onCloseSearch;

    int Start(int v) override { return log.Add("Start", v), startResult; }
    int Release() override { return log.Add("Release"), 1; }
    int StopPlay(int h) override { return log.Add("StopPlay", h), 1; }
    int Faster(int h) override { return log.Add("Faster", h), 1; }
    int Slower(int h) override { return log.Add("Slower", h), 1; }
    double PlayPosition(int h) override { return log.Add("PlayPosition", h), playPosition; }
    int CapturePicture(int h, const char* path) override {
        return log.Add("CapturePicture", h, path), captureResult;
    }
    int CloseSearch(int h) override {
        log.Add("CloseSearch", h);
        if (onCloseSearch) onCloseSearch();
        return 1;
    }
    int StopDownload(int h) override { return log.Add("StopDownload", h), 1; }
    int DownloadPosition(int h) override {
        log.Add("DownloadPosition", h);
        std::lock_guard l(m_);
        if (downloadPositions.empty()) return 0;
        const int p = downloadPositions.front();
        downloadPositions.pop_front();
        return p;
    }
    int SearchRecords(const char* address, const char* user, const char* password,
                      const std::uint8_t* request, kv::lc::RecordFoundFunc f, void* u,
                      std::uint16_t port) override {
        lastRequest.assign(request, request + kv::lc::LcSearchRequest::kSize);
        func = f;
        funcUser = u;
        log.Add("SearchRecords", address, user, password, f ? "cb" : "null", u ? "engine" : "null", port);
        return searchResult;
    }
    int DownloadByTime(const char* address, const char* user, const char* password, int channel,
                       const std::uint8_t* start, const std::uint8_t* end, const char* path,
                       std::uint16_t port, int a, int b, int c, int d) override {
        log.Add("DownloadByTime", address, user, password, channel, LcTimeText(start), LcTimeText(end), path,
                port, a, b, c, d);
        return downloadResult;
    }
    int PlayByTime(const char* address, const char* user, const char* password, int channel,
                   const std::uint8_t* start, const std::uint8_t* end, kv::lc::PlayerWindow window,
                   std::uint16_t port, int a, int b, int c) override {
        log.Add("PlayByTime", address, user, password, channel, LcTimeText(start), LcTimeText(end), window,
                port, a, b, c);
        return playResult;
    }

    // Hands one found file to the registered callback, as the library's thread does.
    void Deliver(const kv::lc::LcFoundFile& f) {
        const auto bytes = kv::lc::EncodeFoundFile(f);
        func(bytes.data(), funcUser);
    }

private:
    std::mutex m_;
};

}  // namespace kvtest
