#pragma once
// The stand-in for the LangChi player library over the device simulator. Every search,
// playback and download opens a simulator connection of its own with the credentials it
// carries; searches deliver their files from a thread of the library; playbacks are drawn into
// the window by the media engine; downloads write the device's stream to the file.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/playersdk/IPlayerSdk.h"
#include "sdk/simvendor/SimPlaySession.h"

namespace kv::lc {

class PlayerSdk final : public IPlayerSdk {
public:
    struct Options {
        sim::VendorSessionOptions session;
    };

    PlayerSdk();
    explicit PlayerSdk(Options options);
    ~PlayerSdk() override;

    int Start(int value) override;
    int Release() override;
    int StopPlay(int playHandle) override;
    int Faster(int playHandle) override;
    int Slower(int playHandle) override;
    double PlayPosition(int playHandle) override;
    int CapturePicture(int playHandle, const char* path) override;
    int CloseSearch(int searchHandle) override;
    int StopDownload(int downloadHandle) override;
    int DownloadPosition(int downloadHandle) override;
    int SearchRecords(const char* address, const char* user, const char* password,
                      const std::uint8_t* request, RecordFoundFunc func, void* funcUser,
                      std::uint16_t port) override;
    int DownloadByTime(const char* address, const char* user, const char* password, int channel,
                       const std::uint8_t* start, const std::uint8_t* end, const char* path,
                       std::uint16_t port, int a, int b, int c, int d) override;
    int PlayByTime(const char* address, const char* user, const char* password, int channel,
                   const std::uint8_t* start, const std::uint8_t* end, PlayerWindow window,
                   std::uint16_t port, int a, int b, int c) override;

    // Inspection for tools and tests.
    int StartCount() const;
    int OpenSearches() const;
    int OpenTransfers() const;
    std::uint64_t FramesPresented(int playHandle) const;

    struct Search;
    struct Transfer;

private:
    std::shared_ptr<Transfer> Get(int handle, bool download) const;
    bool End(int handle, bool download);
    void CloseAll();

    Options options_;
    mutable std::mutex m_;
    int startCount_ = 0;
    int nextHandle_ = 1;
    std::map<int, std::shared_ptr<Search>> searches_;
    std::map<int, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kv::lc
