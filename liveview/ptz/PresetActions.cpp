/*
 * Carries out the preset page's buttons on the selected window's device. Each button checks the
 * row and maps row n to number n + 1. Where the action needs it, the button then updates and saves
 * the store record and sends the matching command through SendPTZCommand; the route buttons only
 * change the cruise record's run state or route contents. Selected ties both stores to the device
 * id the device list reports, and returns false when the window is empty or its device is no
 * longer listed.
 */
#include "liveview/ptz/PresetActions.h"

#include "device/CDeviceList.h"

namespace kv {

bool PresetActions::Selected(std::uint32_t& deviceId, int& channel) const {
    _stVideoWindowInfo slot;
    if (!SelectedChannel(target_, slot)) return false;
    // The slot may still name a device that was just removed; only a device still in the list
    // yields an id.
    CDevice::CallbackGuard device = target_.Devices().GuardListed(slot.device);
    if (!device) return false;
    deviceId = static_cast<std::uint32_t>(device->GetDeviceId());
    channel = slot.channel;
    return true;
}

bool PresetActions::RowOk(int row, int rows, const char* text) {
    if (row >= 0 && row < rows) return true;
    // A bad row is the one case these buttons report with a message box; row -1 (no selection)
    // lands here.
    dialogs_.ShowMessage(text);
    return false;
}

void PresetActions::CallPreset(int row) {
    if (!RowOk(row, _stPresetInfo::kPresets, "please select preset point")) return;
    const auto preset = static_cast<std::uint8_t>(row + 1);
    SendPTZCommand(target_, PTZ_CALL_PRESET, preset, preset);
}

void PresetActions::SetPreset(int row) {
    if (!RowOk(row, _stPresetInfo::kPresets, "please select preset point")) return;
    std::uint32_t id = 0;
    int channel = 0;
    if (Selected(id, channel)) {
        const std::optional<std::string> name = dialogs_.AskPresetName();
        // Cancelling the name dialog sends nothing, not even the set command.
        if (!name) return;
        presets_.Update(id, true, [&](_stPresetInfo& r) {
            r.channel = static_cast<std::uint32_t>(channel);
            r.SetName(row + 1, *name);
        });
        presets_.Save();
    }
    // Without a device the command path shows its warning; the name stays stored also when
    // the camera refuses the command.
    const auto preset = static_cast<std::uint8_t>(row + 1);
    SendPTZCommand(target_, PTZ_SET_PRESET, preset, preset);
}

void PresetActions::DeletePreset(int row) {
    if (!RowOk(row, _stPresetInfo::kPresets, "please select preset point")) return;
    std::uint32_t id = 0;
    int channel = 0;
    if (Selected(id, channel)) {
        // When Update returns false, nothing is saved and the clear command is not sent either.
        if (!presets_.Update(id, false, [&](_stPresetInfo& r) { r.SetName(row + 1, ""); })) return;
        presets_.Save();
    }
    const auto preset = static_cast<std::uint8_t>(row + 1);
    SendPTZCommand(target_, PTZ_CLEAR_PRESET, preset, preset);
}

void PresetActions::SetActiveRoute(int row, std::uint32_t route) {
    if (!RowOk(row, _stCruiseInfo::kRoutes, "please select path")) return;
    std::uint32_t id = 0;
    int channel = 0;
    if (!Selected(id, channel)) return;
    // The point and the seconds left stay, so a route called again goes on where it stood.
    cruises_.Update(id, false, [route](_stCruiseInfo& r) { r.activeRoute = route; });
}

void PresetActions::CallRoute(int row) {
    // Row 2 starts route 3; StopRoute writes 0, which marks that no route runs.
    SetActiveRoute(row, static_cast<std::uint32_t>(row + 1));
}

void PresetActions::StopRoute(int row) {
    SetActiveRoute(row, 0);
}

void PresetActions::EditRoute(int row) {
    if (!RowOk(row, _stCruiseInfo::kRoutes, "please select path")) return;
    std::uint32_t id = 0;
    int channel = 0;
    if (!Selected(id, channel)) return;
    const int route = row + 1;
    // A device without a record gets one now (it stays also when the dialog is cancelled).
    RouteEdit current;
    cruises_.Update(id, true, [&](_stCruiseInfo& r) {
        current.name = r.Name(route);
        current.dwell = r.dwell;
        for (int p = 1; p <= _stCruiseInfo::kPoints; ++p)
            current.points[static_cast<std::size_t>(p - 1)] = r.Preset(route, p);
    });
    // The dialog runs without the cruise lock: the cruise thread goes on meanwhile.
    const std::optional<RouteEdit> edited = dialogs_.AskRoute(current);
    if (!edited) return;
    // Written in a second Update, so values the cruise thread changed while the dialog was open,
    // such as the run state, are kept.
    cruises_.Update(id, true, [&](_stCruiseInfo& r) {
        r.channel = static_cast<std::uint32_t>(channel);
        r.SetName(route, edited->name);
        // dwell is one set shared by all ten routes, so saving the dialog of any route changes
        // every route's dwell times.
        r.dwell = edited->dwell;
        for (int p = 1; p <= _stCruiseInfo::kPoints; ++p)
            r.SetPreset(route, p, edited->points[static_cast<std::size_t>(p - 1)]);
    });
    cruises_.Save();
}

std::vector<std::string> PresetActions::PresetNames() const {
    // Starts with 255 empty names, so the list keeps its row count when there is no device or no
    // record.
    std::vector<std::string> names(_stPresetInfo::kPresets);
    std::uint32_t id = 0;
    int channel = 0;
    if (!Selected(id, channel)) return names;
    if (const auto record = presets_.Get(id))
        for (int n = 1; n <= _stPresetInfo::kPresets; ++n)
            names[static_cast<std::size_t>(n - 1)] = record->Name(n);
    return names;
}

std::vector<std::string> PresetActions::RouteNames() const {
    std::vector<std::string> names(_stCruiseInfo::kRoutes);
    std::uint32_t id = 0;
    int channel = 0;
    if (!Selected(id, channel)) return names;
    if (const auto record = cruises_.Get(id))
        for (int r = 1; r <= _stCruiseInfo::kRoutes; ++r)
            names[static_cast<std::size_t>(r - 1)] = record->Name(r);
    return names;
}

}  // namespace kv
