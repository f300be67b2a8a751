#pragma once
// What the preset page's six buttons do, without the page: call, set and delete a preset of the
// selected window's camera (names kept in the preset store), and call, stop and edit a cruise
// route of its device (the cruise store). Runs on the GUI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "liveview/ptz/CruiseEngine.h"
#include "liveview/ptz/PtzCommandPath.h"
#include "liveview/ptz/PtzRecords.h"

namespace kv {

using PresetStore = DeviceRecordStore<_stPresetInfo>;

// The values of the route dialog.
struct RouteEdit {
    std::string name;
    std::array<std::uint32_t, _stCruiseInfo::kPoints> points{};
    std::array<std::uint32_t, _stCruiseInfo::kPoints> dwell{};
    bool operator==(const RouteEdit&) const = default;
};

// The dialogs and the message box the buttons open.
class IPresetDialogs {
public:
    virtual ~IPresetDialogs() = default;
    // The preset name dialog: the name, or nothing when it is cancelled.
    virtual std::optional<std::string> AskPresetName() = 0;
    // The route dialog filled with `current`: the values, or nothing when it is cancelled.
    virtual std::optional<RouteEdit> AskRoute(const RouteEdit& current) = 0;
    // The application message box with the application's name as its caption (source text).
    virtual void ShowMessage(const std::string& text) = 0;
};

class PresetActions {
public:
    PresetActions(IPtzTarget& target, PresetStore& presets, CruiseStore& cruises, IPresetDialogs& dialogs)
        : target_(target), presets_(presets), cruises_(cruises), dialogs_(dialogs) {}

    // Preset rows 0 to 254 stand for presets 1 to 255; -1 is no selected row.
    void CallPreset(int row);
    void SetPreset(int row);
    void DeletePreset(int row);
    // Route rows 0 to 9 stand for routes 1 to 10.
    void CallRoute(int row);
    void StopRoute(int row);
    void EditRoute(int row);

    // The names the two lists show for the selected window's device: 255 and 10 texts, all
    // empty without a device or a record.
    std::vector<std::string> PresetNames() const;
    std::vector<std::string> RouteNames() const;

private:
    // The selected window's device id and channel, when it shows a device.
    bool Selected(std::uint32_t& deviceId, int& channel) const;
    bool RowOk(int row, int rows, const char* text);
    void SetActiveRoute(int row, std::uint32_t route);

    IPtzTarget& target_;
    PresetStore& presets_;
    CruiseStore& cruises_;
    IPresetDialogs& dialogs_;
};

}  // namespace kv
