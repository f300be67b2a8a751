#pragma once
// One page of a poll entry: which channel of which device goes into each of the page's grid
// windows. A page has a fixed number of windows, chosen from the entry's window mode; nine
// counts exist (1, 4, 6, 8, 9, 13, 16, 36 and 64), and any other mode gets a one-window page.
//
// Texts are kept as the bytes "poll.dat" holds (at most 128 each, no terminator needed): the
// device-number text is the key by which the device is found again, so it is never re-encoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The modes that have a page class of their own, and the ones the settings page offers.
inline constexpr int kPollPageModes[] = {1, 4, 6, 8, 9, 13, 16, 36, 64};
inline constexpr int kPollChoosableModes[] = {1, 4, 6, 8, 9, 13, 16};

// The window count of the page a mode gets: the mode itself when it has a page class, else 1.
int PollPageWindowCount(std::uint32_t mode);

}  // namespace kv

struct PollWindow {
    static constexpr std::size_t kTextSize = 128;
    int channel = -1;  // the 0-based channel shown; -1: the window is empty
    int reserved = -1;
    std::string deviceNumber;
    std::string channelName;
    std::string deviceName;

    bool Empty() const { return channel == -1; }
    bool operator==(const PollWindow&) const = default;
};

class CPollItem {
public:
    // A new page of `windowCount` empty windows (1 when the count is below 1).
    explicit CPollItem(int windowCount);

    int GetWindowCount() const { return static_cast<int>(windows_.size()); }
    // Window i, or null outside 0 .. count - 1.
    const PollWindow* GetWindow(int i) const;
    // Channel and the three texts (each cut to 128 bytes); the reserved value stays. False
    // outside the page.
    bool SetWindow(int i, int channel, std::string_view deviceNumber, std::string_view channelName,
                   std::string_view deviceName);
    // Channel and reserved value; the texts stay (an emptied window keeps its names).
    bool SetWindowChannel(int i, int channel, int reserved);
    // The whole window as read from a file.
    bool PutWindow(int i, PollWindow window);

    // The entry's dwell, copied into the page just before the page is written.
    std::uint32_t GetDwell() const { return dwell_; }
    void SetDwell(std::uint32_t dwell) { dwell_ = dwell; }

    bool operator==(const CPollItem&) const = default;

private:
    std::uint32_t dwell_ = 0;
    std::vector<PollWindow> windows_;
};

// The page that goes with a window mode.
std::unique_ptr<CPollItem> MakePollPage(std::uint32_t mode);
