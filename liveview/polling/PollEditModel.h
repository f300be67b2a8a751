#pragma once
// The polling settings page without its widgets. It edits a private copy of the view's
// polling list: entries are added, changed, deleted or generated, and channels move between a
// list of candidate channels and the windows of the shown entry. Only Apply hands the list
// back to the view (which publishes and saves it). The page's three lists are rows of this
// model; the dialog shows them and forwards clicks and buttons.
//
// Texts given to the host are source texts (translated there).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveview/polling/CPoll.h"

namespace kv {

// A device as the candidate list sees it: its display name, device-number text and the names
// of its channels.
struct CandidateDevice {
    std::string name;
    std::string deviceNumber;
    std::vector<std::string> channelNames;
};

// What the page needs of the hub view.
class IPollListSource {
public:
    virtual ~IPollListSource() = default;
    // The view's polling list (taken under the poll lock).
    virtual std::shared_ptr<const PollList> CurrentPollList() = 0;
    // The devices in list order, taken outside every lock the poll thread waits for.
    virtual std::vector<CandidateDevice> CandidateDevices() = 0;
    // Apply: the view's list becomes this one and "poll.dat" is written.
    virtual void ApplyPollList(const PollList& list) = 0;
};

// ... and of the page around it. Without a host the model lists nothing and applies nothing.
class IPollSettingsHost : public IPollListSource {
public:
    // The application message box; `warning` adds the exclamation icon.
    virtual void ShowMessage(const std::string& text, const std::string& caption, bool warning) = 0;
    // The time edit gets the focus with its text selected.
    virtual void FocusTimeEdit() = 0;
};

struct PollEntryRow {
    std::string name;
    std::string dwell;     // "%d"
    std::string modeText;  // empty for a mode outside the table
};

struct PollWindowRow {
    std::string id;                                              // window number from 1
    std::string deviceName, deviceNumber, channel, channelName;  // empty for an empty window
    // No channel: a window whose device has an empty number still holds its channel.
    bool Empty() const { return channel.empty(); }
};

struct PollChannelRow {
    std::string deviceName;
    int channel = 0;
    std::string channelName;
    std::string deviceNumber;
    bool checked = false;
    bool operator==(const PollChannelRow&) const = default;
};

class PollEditModel {
public:
    static constexpr int kMinDwell = 5;
    static constexpr int kMaxDwell = 999;
    static constexpr int kInitialDwell = 20;
    static constexpr char kIntegerPrompt[] = "Please enter an integer.";

    // `initialName` is the name field's first value (the translation of "roundrobin").
    PollEditModel(IPollSettingsHost* host, std::string initialName);

    // --- Tables ---
    static int ModeToIndex(std::uint32_t mode);   // 0 for a mode outside the table
    static std::uint32_t IndexToMode(int index);  // 0 for an index outside the table
    static std::string ModeText(std::uint32_t mode);

    // --- Opening ---
    // LoadFromView then FillChannelList.
    void Open();
    void LoadFromView();
    void FillChannelList();

    // --- Fields (the edits and the mode radio group) ---
    std::string name;
    std::string timeText;
    int modeIndex = 0;

    // --- Rows ---
    std::vector<PollEntryRow> EntryRows() const;
    std::vector<PollWindowRow> WindowRows() const;
    const std::vector<PollChannelRow>& ChannelRows() const { return channels_; }
    const PollList& Entries() const { return entries_; }
    int SelectedEntry() const { return selectedEntry_; }
    int SelectedWindow() const { return selectedWindow_; }
    int SelectedChannel() const { return selectedChannel_; }
    int ShownEntry() const { return shownEntry_; }

    // --- Clicks ---
    void ClickEntry(int row);
    void ClickChannel(int row);
    void ClickWindow(int row);
    void SetChannelChecked(int row, bool checked);
    void CheckAll(bool checked);

    // --- Buttons ---
    void AddEntry();
    void UpdateEntry();
    void DeleteEntry();
    void AddChannels();    // "<<"
    void RemoveChannel();  // ">>"
    void AutoConfig();
    void Apply();

private:
    // The time field as a whole number; nullopt (after the prompt) when it is none.
    std::optional<int> ReadTime();
    // A time within 5 to 999 seconds; otherwise the message, and false.
    bool CheckTimeRange(int time);
    bool EntryNameExists(const std::string& entryName) const;
    bool IsChannelInAnyEntry(const std::string& deviceNumber, int channel) const;
    bool IsChannelListed(const std::string& deviceNumber, int channel) const;
    // The windows of an entry that hold channels go back to the channel list.
    void GiveBackChannels(const CPoll& entry);
    void ShowEntry(int entry);
    void RefreshEntryList();
    void AppendEntry(int dwell, std::uint32_t mode, const std::string& entryName);
    bool PageHolds(const CPollItem& page, const std::string& deviceNumber, int channel) const;
    void PutChannel(CPollItem& page, int window, const PollChannelRow& row);
    int FirstEmptyWindowRow() const;

    IPollSettingsHost* host_;
    PollList entries_;
    std::vector<PollChannelRow> channels_;
    int selectedEntry_ = -1;
    int shownEntry_ = -1;
    int selectedWindow_ = -1;
    int selectedChannel_ = -1;
};

}  // namespace kv
