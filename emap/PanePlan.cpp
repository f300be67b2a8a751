/*
 * Lays out the map page and tracks which channel each video pane holds. PlaceMapPage takes its
 * grid from GridOf, gives the panes a column at the right and cuts that column into cells row by
 * row. PaneSlots keeps one slot per pane, and each slot carries a stamp. An open slot's stamp
 * comes from a clock that only rises, and a free slot's stamp is 0. Open, Close, CloseAll, Forget
 * and SetCount change slots only through that stamp and the channel, and At and Find treat a zero
 * stamp as empty.
 */
#include "emap/PanePlan.h"

#include <algorithm>

namespace kv::emap {

// Counts 1, 4, 6, 8 and 16 are the ones meant. Any other count, 1 included, falls to the default
// single cell.
PaneGrid GridOf(int paneCount) {
    switch (paneCount) {
        case 4:
            return {2, 2};
        case 6:
            return {2, 3};
        case 8:
            return {2, 4};
        case 16:
            return {4, 4};
        default:
            return {1, 1};
    }
}

PagePlacement PlaceMapPage(int width, int height, int paneCount, bool panesOpen) {
    PagePlacement out;
    // A negative size counts as 0, and a page of size 0 is all map with no panes.
    width = std::max(width, 0);
    height = std::max(height, 0);
    out.map = {0, 0, width, height};
    if (!panesOpen || width <= 0 || height <= 0) return out;
    const PaneGrid grid = GridOf(paneCount);
    // The column's share of the page grows with its columns; the map keeps the rest.
    const int percent = grid.columns == 1 ? 30 : grid.columns == 2 ? 40 : 50;
    // Worked case for a 1000 x 600 page with 4 panes: the grid is 2 x 2 and the percent is 40. The
    // column is 400, the map is 1000 - 400 - 2 = 598 wide, and the panes start at x0 = 600.
    const int column = width * percent / 100;
    // On a very narrow page the gap can exceed what is left, so the map width stops at 0.
    const int mapWidth = std::max(width - column - kPaneGap, 0);
    out.map = {0, 0, mapWidth, height};
    const int x0 = width - column;
    // Cells a little wider than the 4:3 picture, from the top; less when the page is low.
    const int cellWidth = (column - (grid.columns - 1) * kPaneGap) / grid.columns;
    // Continuing 1000 x 600 with 4 panes: cellWidth = (400 - 2) / 2 = 199 and fitHeight = (600 -
    // 2) / 2 = 299. cellHeight = min(299, 149 + 18) = 167, so the rows sit at y 0 and 169.
    const int fitHeight = (height - (grid.rows - 1) * kPaneGap) / grid.rows;
    const int cellHeight = std::min(fitHeight, cellWidth * 3 / 4 + kPaneTitleHeight);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c) {
            // Edges come from scaling the column plus one gap, so rounding spreads evenly and the
            // last pane ends at the page's right edge. For 4 panes the lefts are 600 and 801 and
            // the rights are 799 and 1000, giving widths of 199. cellWidth only feeds the height.
            const int left = x0 + c * (column + kPaneGap) / grid.columns;
            const int right = x0 + (c + 1) * (column + kPaneGap) / grid.columns - kPaneGap;
            out.panes.push_back({left, r * (cellHeight + kPaneGap), right - left, cellHeight});
        }
    return out;
}

std::vector<PaneSlots::Channel> PaneSlots::SetCount(int count) {
    // A count below 1 becomes 1, so slots_ is never empty and Open can always pick pane 0.
    count = std::max(count, 1);
    std::vector<Channel> closed;
    for (std::size_t i = static_cast<std::size_t>(count); i < slots_.size(); ++i)
        if (slots_[i].since) closed.push_back(slots_[i].channel);
    // Shrinking keeps the first count slots, and growing adds slots whose stamp is 0, which makes
    // them free.
    slots_.resize(static_cast<std::size_t>(count));
    return closed;
}

PaneSlots::Opened PaneSlots::Open(int deviceId, int channel) {
    Opened out;
    // A channel already showing keeps its pane and its stamp, so showing it again does not make it
    // younger.
    if (const int at = Find(deviceId, channel); at >= 0) {
        out.pane = at;
        out.already = true;
        return out;
    }
    std::size_t chosen = slots_.size();
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].since) {
            chosen = i;
            break;
        }
    // This runs only when no slot is free. The smallest stamp is the slot opened longest ago: with
    // stamps 5, 7 and 3, pane 2 gives its place up.
    if (chosen == slots_.size()) {
        chosen = 0;
        for (std::size_t i = 1; i < slots_.size(); ++i)
            if (slots_[i].since < slots_[chosen].since) chosen = i;
        out.evicted = slots_[chosen].channel;
    }
    // The pre-increment keeps every stamp above 0, which is what marks the slot as open.
    slots_[chosen] = {{deviceId, channel}, ++clock_};
    out.pane = static_cast<int>(chosen);
    return out;
}

std::optional<PaneSlots::Channel> PaneSlots::Close(int pane) {
    if (pane < 0 || pane >= Count() || !slots_[static_cast<std::size_t>(pane)].since) return std::nullopt;
    Slot& s = slots_[static_cast<std::size_t>(pane)];
    // Only the stamp is cleared. The old channel stays in the slot, but At and Find no longer
    // report it.
    s.since = 0;
    return s.channel;
}

std::vector<PaneSlots::Channel> PaneSlots::CloseAll() {
    std::vector<Channel> closed;
    for (int i = 0; i < Count(); ++i)
        if (auto c = Close(i)) closed.push_back(*c);
    return closed;
}

std::vector<int> PaneSlots::Forget(int deviceId) {
    std::vector<int> panes;
    for (int i = 0; i < Count(); ++i)
        if (auto c = At(i); c && c->deviceId == deviceId) {
            // Close's channel is dropped on purpose, and only pane indices go back to the caller.
            Close(i);
            panes.push_back(i);
        }
    return panes;
}

std::optional<PaneSlots::Channel> PaneSlots::At(int pane) const {
    if (pane < 0 || pane >= Count() || !slots_[static_cast<std::size_t>(pane)].since) return std::nullopt;
    return slots_[static_cast<std::size_t>(pane)].channel;
}

int PaneSlots::Find(int deviceId, int channel) const {
    for (int i = 0; i < Count(); ++i)
        if (At(i) == Channel{deviceId, channel}) return i;
    return -1;
}

int PaneSlots::OpenCount() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.since; }));
}

}  // namespace kv::emap
