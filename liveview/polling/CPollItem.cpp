/*
 * Maps a window mode to a page size and keeps each window's texts within 128 bytes. Every window
 * setter rejects an index outside the page and returns false.
 */
#include "liveview/polling/CPollItem.h"

#include <algorithm>

#include "platform/Text.h"

namespace kv {

// Mode 9 gives 9 windows; a mode such as 5 or 0, which is not in kPollPageModes, gives 1.
int PollPageWindowCount(std::uint32_t mode) {
    for (int m : kPollPageModes)
        if (static_cast<std::uint32_t>(m) == mode) return m;
    return 1;
}

}  // namespace kv

namespace {

std::string CutText(std::string_view text) {
    // Text after a zero byte is dropped, and the rest is cut to at most 128 bytes on a character
    // boundary.
    return std::string(kv::Utf8Prefix(text.substr(0, text.find('\0')), PollWindow::kTextSize));
}

}  // namespace

// A count of 0 or below still yields one window, so every page has at least window 0.
CPollItem::CPollItem(int windowCount) : windows_(static_cast<std::size_t>(std::max(windowCount, 1))) {}

const PollWindow* CPollItem::GetWindow(int i) const {
    if (i < 0 || i >= GetWindowCount()) return nullptr;
    return &windows_[static_cast<std::size_t>(i)];
}

bool CPollItem::SetWindow(int i, int channel, std::string_view deviceNumber, std::string_view channelName,
                          std::string_view deviceName) {
    if (i < 0 || i >= GetWindowCount()) return false;
    PollWindow& w = windows_[static_cast<std::size_t>(i)];
    w.channel = channel;
    w.deviceNumber = CutText(deviceNumber);
    w.channelName = CutText(channelName);
    w.deviceName = CutText(deviceName);
    return true;
}

bool CPollItem::SetWindowChannel(int i, int channel, int reserved) {
    if (i < 0 || i >= GetWindowCount()) return false;
    PollWindow& w = windows_[static_cast<std::size_t>(i)];
    w.channel = channel;
    w.reserved = reserved;
    return true;
}

bool CPollItem::PutWindow(int i, PollWindow window) {
    if (i < 0 || i >= GetWindowCount()) return false;
    // Stores the window exactly as given; unlike SetWindow, its texts are not cut.
    windows_[static_cast<std::size_t>(i)] = std::move(window);
    return true;
}

std::unique_ptr<CPollItem> MakePollPage(std::uint32_t mode) {
    return std::make_unique<CPollItem>(kv::PollPageWindowCount(mode));
}
