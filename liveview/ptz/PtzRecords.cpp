/*
 * Reads and writes the 1-based presets, routes, points and names of the two store records. It
 * turns those numbers into array indices and ignores any number outside its range.
 */
#include "liveview/ptz/PtzRecords.h"

#include "platform/Text.h"

namespace {

template <std::size_t N, std::size_t M>
std::string NameAt(const std::array<std::array<char, N>, M>& names, int oneBased) {
    if (oneBased < 1 || oneBased > static_cast<int>(M)) return {};
    const auto& field = names[static_cast<std::size_t>(oneBased - 1)];
    return kv::FieldToString(field.data(), field.size());
}

template <std::size_t N, std::size_t M>
void SetNameAt(std::array<std::array<char, N>, M>& names, int oneBased, std::string_view name) {
    if (oneBased < 1 || oneBased > static_cast<int>(M)) return;
    auto& field = names[static_cast<std::size_t>(oneBased - 1)];
    // The name is cut at its first NUL byte before CopyToField stores it.
    kv::CopyToField(field.data(), field.size(), name.substr(0, name.find('\0')));
}

bool InRange(int v, int max) {
    return v >= 1 && v <= max;
}

}  // namespace

std::string _stPresetInfo::Name(int preset) const {
    return NameAt(names, preset);
}

void _stPresetInfo::SetName(int preset, std::string_view name) {
    SetNameAt(names, preset, name);
}

std::uint32_t _stCruiseInfo::Preset(int route, int point) const {
    if (!InRange(route, kRoutes) || !InRange(point, kPoints)) return 0;
    // Route 3, point 2 is index (3 - 1) * 10 + (2 - 1) = 21.
    return presets[static_cast<std::size_t>((route - 1) * kPoints + (point - 1))];
}

void _stCruiseInfo::SetPreset(int route, int point, std::uint32_t preset) {
    if (!InRange(route, kRoutes) || !InRange(point, kPoints)) return;
    presets[static_cast<std::size_t>((route - 1) * kPoints + (point - 1))] = preset;
}

std::uint32_t _stCruiseInfo::Dwell(int point) const {
    return InRange(point, kPoints) ? dwell[static_cast<std::size_t>(point - 1)] : 0;
}

std::string _stCruiseInfo::Name(int route) const {
    return NameAt(names, route);
}

void _stCruiseInfo::SetName(int route, std::string_view name) {
    SetNameAt(names, route, name);
}

void _stCruiseInfo::Sanitize() {
    // A current point out of range also stops the route, and a route out of range drops the point,
    // so no half-valid run state is left.
    if (activeRoute > static_cast<std::uint32_t>(kRoutes) ||
        currentPoint > static_cast<std::uint32_t>(kPoints)) {
        activeRoute = 0;
        currentPoint = 0;
        secondsLeft = 0;
    }
    // Checked apart from the others, so a negative count on its own leaves the route running.
    if (secondsLeft < 0) secondsLeft = 0;
}
