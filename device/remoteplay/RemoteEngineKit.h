#pragma once
// Steps that the engines over the Hikvision-style vendor libraries (Hik, I8) share: the same
// search loop, the same found-file fields, the same backup span arithmetic and the same end
// of a download (which the LangChi engine shares too). Each engine supplies its own library
// calls and record types.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "device/remoteplay/CDlgPlayRemoteTime.h"
#include "device/remoteplay/RemoteCalendar.h"

namespace kv::remote {

// The answers of the libraries' find-next call that the search loop acts on.
inline constexpr int kFindNextFile = 1000;       // a file was filled in
inline constexpr int kFindNextSearching = 1002;  // ask again

// A device's time fields as they came; values too large for an int stay invalid.
template <class VendorTime>
CalendarTime VendorTimeToCalendar(const VendorTime& t) {
    auto f = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); };
    return {f(t.year), f(t.month), f(t.day), f(t.hour), f(t.minute), f(t.second)};
}

// The date of one time with the time of day of another, in the vendor's time record;
// fromSeconds answers an optional vendor time for a time in seconds.
template <class FromSeconds>
auto DateWithTimeOfDay(std::int64_t date, std::int64_t timeOfDay, FromSeconds fromSeconds) {
    auto d = fromSeconds(date);
    const auto t = fromSeconds(timeOfDay);
    if (!d || !t) return decltype(d){};
    d->hour = t->hour;
    d->minute = t->minute;
    d->second = t->second;
    return d;
}

// The found-file view of a decoded vendor find record; it points into findData.
template <class FindData>
CDlgPlayRemoteTime::FoundFile FoundFileOf(const FindData& findData, int channel) {
    CDlgPlayRemoteTime::FoundFile f;
    f.name = findData.name.data();
    f.nameField = findData.name.size();
    f.channel = static_cast<std::uint8_t>(channel);
    f.recordType = findData.fileType;
    f.start = VendorTimeToCalendar(findData.start);
    f.end = VendorTimeToCalendar(findData.stop);
    f.size = findData.size;
    return f;
}

// Asks next(buffer) for the search's files until the search ends or cancel turns true, hands
// each filled record to found(buffer) and waits poll while the library still searches.
template <std::size_t RecordSize, class Next, class Found>
void RunFindLoop(const std::atomic<bool>& cancel, std::chrono::milliseconds poll, Next&& next,
                 Found&& found) {
    std::array<std::uint8_t, RecordSize> buf{};
    while (!cancel.load()) {
        buf.fill(0);
        const int r = next(buf.data());
        if (r == kFindNextFile) {
            found(buf);
            continue;
        }
        if (r == kFindNextSearching) {
            std::this_thread::sleep_for(poll);
            continue;
        }
        break;  // no more files, none found, or the search broke off
    }
}

// The progress of the running download, from the library's position pos(handle): a percent
// while it runs; complete or failed, the download ends here, once, whichever thread sees it
// first (stop(handle) closes it), and lastResult keeps 100 or -1 for later questions. A
// negative answer stops the dialog's progress loop.
template <class Pos, class Stop>
int TrackDownloadPos(std::atomic<int>& handle, std::atomic<bool>& downloading, std::atomic<int>& lastResult,
                     Pos&& pos, Stop&& stop) {
    const int h = handle.load();
    if (h < 0) return lastResult.load();
    const int p = pos(h);
    if (p >= 0 && p < 100) return p;
    int expected = h;
    if (handle.compare_exchange_strong(expected, CDlgPlayRemoteTime::kNoHandle)) {
        stop(h);
        downloading = false;
        lastResult = p >= 100 ? 100 : -1;
    }
    return p >= 100 ? 100 : -1;
}

}  // namespace kv::remote
