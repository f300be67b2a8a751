#pragma once
// The probe's remote playback steps: the engine the family table makes for a device type (as
// the playback dialog would), a search of one day's recordings of a channel, playback of a found recording
// into a headless surface and a download of its span into a folder, in the dialog's call order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/remoteplay/CDlgPlayRemoteTime.h"

namespace probe {

struct RemotePlayOptions {
    int type = -1;
    std::string address;
    std::uint16_t port = 0;
    std::string user, password, deviceName;
    int channel = 0;             // counted from 0, as the dialog's channel list index
    int recordType = 0;          // the dialog's record-type choice, 0 "all" to 5
    std::int64_t dayStart = 0;   // local midnight of the searched day, seconds since 1970
    int record = 0;              // which found recording playback and download take
    double playSeconds = 0;      // 0: no playback
    std::uint64_t playFrames = 0;  // >0: playback ends early once that many frames were shown
    std::string downloadFolder;  // empty: no download
    double downloadSeconds = 0;  // 0: the whole recording
    std::chrono::milliseconds searchLimit{20000};
    std::chrono::milliseconds downloadLimit{60000};
};

// Reports one step as the probe prints it: what, whether it worked, a detail; returns ok.
using StepReporter = std::function<bool(const char* what, bool ok, const std::string& detail)>;

// Runs the asked steps and prints the found recordings and progress on standard output.
// False when a step failed.
bool RunRemotePlayback(const RemotePlayOptions& options, const StepReporter& step);

// Local midnight of a "YYYY-MM-DD" date, or of today for "today"; nothing for other text.
std::optional<std::int64_t> ParseLocalDay(const std::string& text);

}  // namespace probe
