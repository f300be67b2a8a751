#pragma once
// A simulator connection for remote playback as a vendor stand-in library sees it: searches of
// a device's stored recordings, playbacks by time drawn into a window through the media engine,
// and downloads by time written to a file. One connection serves any number of transfers.
//
// Pushes arrive on the connection's dispatch thread; every call here may come from any thread.
// A download is written under a temporary name and renamed into place once the device ended
// it; a stopped download keeps what arrived, a failed one leaves no file.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/SurfaceRegistry.h"
#include "sdk/sim/SimClient.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::sim {

class SimPlaySession {
public:
    enum class State { Running, Finished, Failed, Stopped };

    SimPlaySession(std::uint32_t family, VendorSessionOptions options);
    ~SimPlaySession();  // stops every transfer, then closes
    SimPlaySession(const SimPlaySession&) = delete;
    SimPlaySession& operator=(const SimPlaySession&) = delete;

    Status Open(const std::string& host, std::uint16_t port, const std::string& user,
                const std::string& password, LoginReply* reply = nullptr);
    void Close();
    bool Connected() const;

    Status Find(const RecFindRequest& req, std::vector<RecordInfo>* out);
    // The transfer's id (the simulator's playback id), 0 on failure.
    std::uint32_t Play(std::uint16_t channel, std::uint64_t start, std::uint64_t end, SurfaceId window);
    // An empty path copies on the device's side: the transfer is counted, nothing is written.
    // A folder (a path ending in '/' or naming a folder) gets a file named by DownloadName,
    // with ".h264" or ".h265" after it. A refused start leaves the device's answer in *refusal
    // (NotFound: nothing stored in the span).
    std::uint32_t Download(std::uint16_t channel, std::uint64_t start, std::uint64_t end,
                           const std::string& path, Status* refusal = nullptr);
    bool Control(std::uint32_t id, PlayOp op, std::int64_t value, PlayControlReply* out = nullptr);
    // Ends a transfer and forgets it.
    bool Stop(std::uint32_t id);
    bool Known(std::uint32_t id) const;
    // Percent 0-100 (100 once the device ended it), -1 when it failed or is unknown.
    int Percent(std::uint32_t id) const;
    State TransferState(std::uint32_t id) const;
    // Media time of the newest picture, 0 before the first one.
    std::uint64_t TimeMs(std::uint32_t id) const;
    // Media time (ms since 1970) of the picture a playback shows now; nothing before its first.
    std::optional<std::uint64_t> ShownTimeMs(std::uint32_t id) const;
    bool Snapshot(std::uint32_t id, const std::string& path);
    std::uint64_t FramesPresented(std::uint32_t id) const;
    // Starts or stops copying the played stream (Annex B) to a file.
    bool SaveTo(std::uint32_t id, const std::string& path);
    bool StopSave(std::uint32_t id);

    // "CH01_20240501100000_20240501100100": the channel counted from 1, the span in local time.
    static std::string DownloadName(std::uint16_t channel, std::uint64_t start, std::uint64_t end);

    struct Transfer;

private:
    std::shared_ptr<Transfer> Get(std::uint32_t id) const;

    const std::uint32_t family_;
    const VendorSessionOptions options_;
    std::unique_ptr<SimClient> client_;
    // Held across a start, so that its first pushes find the transfer.
    mutable std::mutex m_;
    std::map<std::uint32_t, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace kv::sim
