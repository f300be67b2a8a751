/*
 * Holds the settings page's editable copy of the polling list plus a list of channels not placed
 * in any entry, and carries out the page's clicks and button operations on them. Open loads the
 * entries from the host and fills the channel list. Each operation reads the public name, timeText
 * and modeIndex fields, which the dialog writes first, and ShowEntry may rewrite them. A channel
 * moves between the channel list and a page window: placing it removes its row, and emptying a
 * window or giving back an entry appends rows. Apply hands the whole copy to the host.
 */
#include "liveview/polling/PollEditModel.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace kv {

namespace {

struct ModeRow {
    std::uint32_t mode;
    const char* text;
};

// Radio index, window mode and the mode's text in the entry list.
constexpr ModeRow kModes[] = {
    {1, "single"},          {4, "four screen"},        {6, "six screen"},
    {8, "eight screen"},    {9, "nine screen"},        {13, "thirteen screen"},
    {16, "sixteen screen"}, {36, "thirty six screen"}, {64, "sixty four screen"},
};
constexpr int kModeCount = static_cast<int>(std::size(kModes));

// A whole number as the dialog data exchange reads one: blanks around it, an optional sign.
std::optional<int> ParseWhole(const std::string& text) {
    // " -12 " gives -12 and "+7" gives 7, while "", "-", "1.5" and "12a" give no value.
    std::size_t i = 0, end = text.size();
    while (i < end && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == end) return std::nullopt;
    long long v = 0;
    for (; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // Checked after every digit, so a magnitude above INT_MAX is rejected before the long long
        // could overflow.
        if (v > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(negative ? -v : v);
}

}  // namespace

// The time edit starts at kInitialDwell; with a null host, every host call below is skipped.
PollEditModel::PollEditModel(IPollSettingsHost* host, std::string initialName)
    : name(std::move(initialName)), timeText(std::to_string(kInitialDwell)), host_(host) {}

// An unknown mode maps to index 0, the single-window mode; IndexToMode gives 0 for an index
// outside the table.
int PollEditModel::ModeToIndex(std::uint32_t mode) {
    for (int i = 0; i < kModeCount; ++i)
        if (kModes[i].mode == mode) return i;
    return 0;
}

std::uint32_t PollEditModel::IndexToMode(int index) {
    return index >= 0 && index < kModeCount ? kModes[index].mode : 0;
}

std::string PollEditModel::ModeText(std::uint32_t mode) {
    for (const ModeRow& m : kModes)
        if (m.mode == mode) return m.text;
    return {};
}

// --- Opening ---

void PollEditModel::Open() {
    // Entries load first because FillChannelList leaves out channels that already sit in an entry.
    LoadFromView();
    FillChannelList();
}

void PollEditModel::LoadFromView() {
    entries_.clear();
    selectedEntry_ = shownEntry_ = selectedWindow_ = -1;
    if (!host_) return;
    const std::shared_ptr<const PollList> list = host_->CurrentPollList();
    // The host's list is copied deeply, and only when its first entry has a page; otherwise
    // editing starts from an empty list. The first entry is selected but not shown until it is
    // clicked.
    if (list && !list->empty() && list->front().GetPage()) entries_ = *list;
    if (!entries_.empty()) selectedEntry_ = 0;
}

void PollEditModel::FillChannelList() {
    channels_.clear();
    selectedChannel_ = -1;
    if (!host_) return;
    // A window finds its device by the number alone: a device without one, or with the number
    // of a device listed before it, cannot be found again and is not offered.
    std::vector<std::string> numbers;
    for (const CandidateDevice& device : host_->CandidateDevices()) {
        // Devices numbered A, empty, A and B offer the channels of the first A and of B only.
        if (device.deviceNumber.empty() ||
            std::find(numbers.begin(), numbers.end(), device.deviceNumber) != numbers.end())
            continue;
        numbers.push_back(device.deviceNumber);
        for (int c = 0; c < static_cast<int>(device.channelNames.size()); ++c) {
            // A channel already placed in any entry stays out of the list.
            if (IsChannelInAnyEntry(device.deviceNumber, c) || IsChannelListed(device.deviceNumber, c))
                continue;
            channels_.push_back({device.name, c, device.channelNames[static_cast<std::size_t>(c)],
                                 device.deviceNumber, false});
        }
    }
}

// --- Rows ---

std::vector<PollEntryRow> PollEditModel::EntryRows() const {
    std::vector<PollEntryRow> rows;
    for (const CPoll& e : entries_)
        rows.push_back({e.GetName(), std::to_string(static_cast<int>(e.GetDwell())), ModeText(e.GetMode())});
    return rows;
}

std::vector<PollWindowRow> PollEditModel::WindowRows() const {
    std::vector<PollWindowRow> rows;
    // Rows come from the shown entry, which can differ from the selected one until ShowEntry runs;
    // when no entry is shown, there are no rows.
    if (shownEntry_ < 0 || shownEntry_ >= static_cast<int>(entries_.size())) return rows;
    const CPollItem* page = entries_[static_cast<std::size_t>(shownEntry_)].GetPage();
    if (!page) return rows;
    for (int i = 0; i < page->GetWindowCount(); ++i) {
        const PollWindow& w = *page->GetWindow(i);
        PollWindowRow row;
        row.id = std::to_string(i + 1);
        // An emptied window keeps its texts in the page but shows only its number.
        if (!w.Empty()) {
            row.deviceName = w.deviceName;
            row.deviceNumber = w.deviceNumber;
            row.channel = std::to_string(w.channel);
            row.channelName = w.channelName;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// --- Clicks ---

void PollEditModel::ClickEntry(int row) {
    // An out-of-range row, such as -1 for a click outside any item, changes nothing.
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    selectedEntry_ = row;
    ShowEntry(row);
}

void PollEditModel::ClickChannel(int row) {
    if (row < 0 || row >= static_cast<int>(channels_.size())) return;
    selectedChannel_ = row;
    const PollChannelRow& c = channels_[static_cast<std::size_t>(row)];
    // Selects the first window of the shown entry with the same device number and channel; with no
    // match, the window selection stays as it was.
    const auto windows = WindowRows();
    for (int i = 0; i < static_cast<int>(windows.size()); ++i)
        if (windows[static_cast<std::size_t>(i)].deviceNumber == c.deviceNumber &&
            windows[static_cast<std::size_t>(i)].channel == std::to_string(c.channel)) {
            selectedWindow_ = i;
            return;
        }
}

void PollEditModel::ClickWindow(int row) {
    const auto windows = WindowRows();
    if (row < 0 || row >= static_cast<int>(windows.size())) return;
    selectedWindow_ = row;
    // Selects the first channel row with the window's device number; with no match, the channel
    // selection stays as it was.
    for (int i = 0; i < static_cast<int>(channels_.size()); ++i)
        if (channels_[static_cast<std::size_t>(i)].deviceNumber ==
            windows[static_cast<std::size_t>(row)].deviceNumber) {
            selectedChannel_ = i;
            return;
        }
}

void PollEditModel::SetChannelChecked(int row, bool checked) {
    if (row >= 0 && row < static_cast<int>(channels_.size()))
        channels_[static_cast<std::size_t>(row)].checked = checked;
}

void PollEditModel::CheckAll(bool checked) {
    for (PollChannelRow& r : channels_)
        r.checked = checked;
}

// --- Buttons ---

void PollEditModel::AddEntry() {
    const std::optional<int> time = ReadTime();
    // The time must parse and lie in kMinDwell .. kMaxDwell, and the name must be new; each
    // failure shows a message and adds nothing.
    if (!time || !CheckTimeRange(*time)) return;
    if (EntryNameExists(name)) {
        if (host_)
            host_->ShowMessage("you input round robin name already exists, please re-enter!", "tips", false);
        return;
    }
    // The new entry gets an empty page for the chosen mode and becomes the selected and shown last
    // entry.
    AppendEntry(*time, IndexToMode(modeIndex), name);
    RefreshEntryList();
}

void PollEditModel::UpdateEntry() {
    const std::optional<int> time = ReadTime();
    if (!time || selectedEntry_ < 0 || selectedEntry_ >= static_cast<int>(entries_.size())) return;
    CPoll& entry = entries_[static_cast<std::size_t>(selectedEntry_)];
    const std::uint32_t mode = IndexToMode(modeIndex);
    // No range or name check here: any whole number is stored, and a name may repeat.
    entry.SetDwell(static_cast<std::uint32_t>(*time));
    entry.SetName(name);
    // With the same mode, the page and its channels stay. With another mode, the old page's
    // channels return to the channel list and a new empty page replaces the old one.
    if (mode == entry.GetMode()) return;
    GiveBackChannels(entry);
    entry.SetMode(mode);
    entry.AddPage(MakePollPage(mode));
    RefreshEntryList();
}

void PollEditModel::DeleteEntry() {
    if (selectedEntry_ < 0 || selectedEntry_ >= static_cast<int>(entries_.size())) return;
    // The deleted entry's channels are offered again, and then the last remaining entry is
    // selected.
    GiveBackChannels(entries_[static_cast<std::size_t>(selectedEntry_)]);
    entries_.erase(entries_.begin() + selectedEntry_);
    RefreshEntryList();
}

void PollEditModel::AddChannels() {
    const bool anyChecked =
        std::any_of(channels_.begin(), channels_.end(), [](const auto& r) { return r.checked; });
    const std::vector<PollWindowRow> windows = WindowRows();
    // With any row checked, the checked rows fill windows from the first empty one on. Otherwise,
    // the one selected channel goes into the selected window or, if none is selected, the first
    // empty window.
    if (anyChecked) {
        int window = FirstEmptyWindowRow();
        if (window < 0 || selectedEntry_ < 0) return;
        CPollItem* page = entries_[static_cast<std::size_t>(selectedEntry_)].GetPage();
        if (!page) return;
        // Exactly the rows placed leave the channel list; a checked row skipped because the page
        // already holds its channel stays.
        std::vector<bool> placed(channels_.size(), false);
        for (std::size_t r = 0; r < channels_.size(); ++r) {
            const PollChannelRow& row = channels_[r];
            if (!row.checked || PageHolds(*page, row.deviceNumber, row.channel)) continue;
            // A four-window page with windows 0 and 1 filled and three checked rows places two of
            // them into windows 2 and 3; the third row stays checked in the list.
            if (window >= static_cast<int>(windows.size())) continue;
            PutChannel(*page, window++, row);
            placed[r] = true;
        }
        std::vector<PollChannelRow> kept;
        for (std::size_t r = 0; r < channels_.size(); ++r)
            if (!placed[r]) kept.push_back(channels_[r]);
        channels_ = std::move(kept);
        selectedChannel_ = -1;
        return;
    }
    const int window = selectedWindow_ >= 0 ? selectedWindow_ : FirstEmptyWindowRow();
    if (selectedEntry_ < 0 || window < 0 || window >= static_cast<int>(windows.size())) return;
    // An occupied target window is refused with a warning rather than overwritten.
    if (!windows[static_cast<std::size_t>(window)].Empty()) {
        if (host_) host_->ShowMessage("this video channel already exists!", "warning", true);
        return;
    }
    if (selectedChannel_ < 0 || selectedChannel_ >= static_cast<int>(channels_.size())) return;
    CPollItem* page = entries_[static_cast<std::size_t>(selectedEntry_)].GetPage();
    if (!page) return;
    const PollChannelRow row = channels_[static_cast<std::size_t>(selectedChannel_)];
    // The same device number and channel may appear only once on a page.
    if (PageHolds(*page, row.deviceNumber, row.channel)) {
        if (host_) host_->ShowMessage("this video channel already exists!", "warning", true);
        return;
    }
    PutChannel(*page, window, row);
    channels_.erase(channels_.begin() + selectedChannel_);
    selectedChannel_ = -1;
}

void PollEditModel::RemoveChannel() {
    const std::vector<PollWindowRow> windows = WindowRows();
    if (selectedEntry_ < 0 || selectedWindow_ < 0 || selectedWindow_ >= static_cast<int>(windows.size()))
        return;
    CPollItem* page = entries_[static_cast<std::size_t>(selectedEntry_)].GetPage();
    if (!page) return;
    // Emptying sets channel and reserved to -1 but keeps the texts; the row read before the change
    // supplies the channel that is given back.
    page->SetWindowChannel(selectedWindow_, -1, -1);
    const PollWindowRow& row = windows[static_cast<std::size_t>(selectedWindow_)];
    if (!row.Empty())
        channels_.push_back(
            {row.deviceName, std::stoi(row.channel), row.channelName, row.deviceNumber, false});
}

void PollEditModel::AutoConfig() {
    // Rebuilds every entry: all channels are offered again, checked, and dealt out in list order.
    // A time that does not parse or is out of range leaves everything unchanged.
    const std::optional<int> time = ReadTime();
    if (!time || !CheckTimeRange(*time)) return;
    const int keptIndex = modeIndex;
    for (const CPoll& e : entries_)
        GiveBackChannels(e);
    entries_.clear();
    selectedEntry_ = shownEntry_ = selectedWindow_ = -1;
    // With no entries left, FillChannelList offers every channel of every offered device.
    FillChannelList();
    timeText = std::to_string(*time);
    modeIndex = keptIndex;
    CheckAll(true);
    const std::uint32_t mode = IndexToMode(keptIndex);
    const int perEntry = PollPageWindowCount(mode);
    // Ceiling division: 10 channels in four-screen mode give (10 + 3) / 4 = 3 entries named "0",
    // "1" and "2", holding 4, 4 and 2 channels; no channels give no entries.
    const int count = (static_cast<int>(channels_.size()) + perEntry - 1) / perEntry;
    for (int k = 0; k < count; ++k)
        AppendEntry(*time, mode, std::to_string(k));
    for (int k = 0; k < count; ++k) {
        selectedEntry_ = k;
        // ShowEntry is needed because AddChannels reads the windows of the shown entry;
        // afterwards, the fields show the last entry.
        ShowEntry(k);
        AddChannels();
    }
}

void PollEditModel::Apply() {
    // A time that is not a whole number blocks applying with a prompt; the range is not checked
    // here.
    if (!ReadTime() || !host_) return;
    host_->ApplyPollList(entries_);
}

// --- Helpers ---

std::optional<int> PollEditModel::ReadTime() {
    std::optional<int> t = ParseWhole(timeText);
    // The prompt and the focus change happen only when there is a host, and the result is returned
    // either way.
    if (!t && host_) {
        host_->ShowMessage(kIntegerPrompt, "", false);
        host_->FocusTimeEdit();
    }
    return t;
}

bool PollEditModel::CheckTimeRange(int time) {
    if (time >= kMinDwell && time <= kMaxDwell) return true;
    if (host_) {
        host_->FocusTimeEdit();
        host_->ShowMessage("parameter error,the time range is 5 and 999 second", "tips", false);
    }
    return false;
}

bool PollEditModel::EntryNameExists(const std::string& entryName) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const CPoll& e) { return e.GetName() == entryName; });
}

bool PollEditModel::IsChannelInAnyEntry(const std::string& deviceNumber, int channel) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const CPoll& e) {
        return e.GetPage() && PageHolds(*e.GetPage(), deviceNumber, channel);
    });
}

bool PollEditModel::IsChannelListed(const std::string& deviceNumber, int channel) const {
    return std::any_of(channels_.begin(), channels_.end(), [&](const PollChannelRow& r) {
        return r.deviceNumber == deviceNumber && r.channel == channel;
    });
}

// A window matches only when both the device number and the channel are equal.
bool PollEditModel::PageHolds(const CPollItem& page, const std::string& deviceNumber, int channel) const {
    for (int i = 0; i < page.GetWindowCount(); ++i) {
        const PollWindow& w = *page.GetWindow(i);
        if (w.channel == channel && w.deviceNumber == deviceNumber) return true;
    }
    return false;
}

void PollEditModel::PutChannel(CPollItem& page, int window, const PollChannelRow& row) {
    page.SetWindow(window, row.channel, row.deviceNumber, row.channelName, row.deviceName);
}

void PollEditModel::GiveBackChannels(const CPoll& entry) {
    const CPollItem* page = entry.GetPage();
    if (!page) return;
    for (int i = 0; i < page->GetWindowCount(); ++i) {
        const PollWindow& w = *page->GetWindow(i);
        // Empty windows give nothing back, and the rows that come back are unchecked.
        if (!w.Empty()) channels_.push_back({w.deviceName, w.channel, w.channelName, w.deviceNumber, false});
    }
}

void PollEditModel::ShowEntry(int entry) {
    shownEntry_ = entry;
    // Showing an entry clears the window selection and loads the entry's mode, dwell and name into
    // the editable fields.
    selectedWindow_ = -1;
    const CPoll& e = entries_[static_cast<std::size_t>(entry)];
    modeIndex = ModeToIndex(e.GetMode());
    timeText = std::to_string(static_cast<int>(e.GetDwell()));
    name = e.GetName();
}

void PollEditModel::RefreshEntryList() {
    shownEntry_ = selectedWindow_ = -1;
    // After any change to the entry list, the last entry is selected and shown; an empty list
    // leaves every selection at -1.
    selectedEntry_ = static_cast<int>(entries_.size()) - 1;
    if (selectedEntry_ >= 0) ShowEntry(selectedEntry_);
}

void PollEditModel::AppendEntry(int dwell, std::uint32_t mode, const std::string& entryName) {
    CPoll e;
    e.SetDwell(static_cast<std::uint32_t>(dwell));
    e.SetMode(mode);
    // SetName keeps at most 59 bytes of the name.
    e.SetName(entryName);
    e.AddPage(MakePollPage(mode));
    entries_.push_back(std::move(e));
}

int PollEditModel::FirstEmptyWindowRow() const {
    // Looks only at the shown entry's rows; the result is -1 when no entry is shown or when every
    // window holds a channel.
    const auto rows = WindowRows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[static_cast<std::size_t>(i)].Empty()) return i;
    return -1;
}

}  // namespace kv
