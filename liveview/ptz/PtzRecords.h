#pragma once
// The records of the preset store ("preset.dat", 16328 bytes a device) and the cruise store
// ("cruise.dat", 1100 bytes a device): little-endian, no padding, back to back in their files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/LayoutCodec.h"

// The names a device's presets 1 to 255 carry, shared by all its channels.
struct _stPresetInfo {
    static constexpr std::size_t kSize = 16328;
    static constexpr int kPresets = 255;
    static constexpr std::size_t kNameSize = 64;

    std::uint32_t deviceId = 0;  // 0
    std::uint32_t channel = 0;   // 4: the channel of the window a preset was last set from
    std::array<std::array<char, kNameSize>, kPresets> names{};  // 8: name of preset n at n - 1

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        io.Field(b + 8, v.names);
    }

    // Preset n (1 to 255); empty outside.
    std::string Name(int preset) const;
    // Stores at most 63 bytes, cut on a character boundary; nothing outside 1 to 255.
    void SetName(int preset, std::string_view name);
    // Nothing to correct: every value of the record is usable.
    void Sanitize() {}
    bool operator==(const _stPresetInfo&) const = default;
};

// A device's ten cruise routes of up to ten preset points each, with one set of dwell times
// shared by all routes, and the route's run state (saved with it, so a route that ran at the
// last save runs again after a restart).
struct _stCruiseInfo {
    static constexpr std::size_t kSize = 1100;
    static constexpr int kRoutes = 10;
    static constexpr int kPoints = 10;
    static constexpr std::size_t kNameSize = 64;

    std::uint32_t deviceId = 0;                                // 0
    std::uint32_t channel = 0;                                 // 4: the channel cruises address
    std::array<std::uint32_t, kRoutes * kPoints> presets{};    // 8: (route-1)*10 + (point-1); 0 none
    std::array<std::uint32_t, kPoints> dwell{};                // 408: seconds before point p
    std::array<std::array<char, kNameSize>, kRoutes> names{};  // 448
    std::uint32_t activeRoute = 0;                             // 1088: 1 to 10, 0 none runs
    std::uint32_t currentPoint = 0;                            // 1092: 1 to 10, 0 none yet
    std::int32_t secondsLeft = 0;                              // 1096

    template <class Io, class Self>
    static void Layout(Io& io, Self& v, std::size_t b) {
        io.Field(b + 0, v.deviceId);
        io.Field(b + 4, v.channel);
        for (std::size_t i = 0; i < v.presets.size(); ++i)
            io.Field(b + 8 + 4 * i, v.presets[i]);
        for (std::size_t i = 0; i < v.dwell.size(); ++i)
            io.Field(b + 408 + 4 * i, v.dwell[i]);
        io.Field(b + 448, v.names);
        io.Field(b + 1088, v.activeRoute);
        io.Field(b + 1092, v.currentPoint);
        io.Field(b + 1096, v.secondsLeft);
    }

    // Preset number of point p (1 to 10) of route r (1 to 10); 0 outside.
    std::uint32_t Preset(int route, int point) const;
    void SetPreset(int route, int point, std::uint32_t preset);
    // Dwell of point p (1 to 10); 0 outside.
    std::uint32_t Dwell(int point) const;
    std::string Name(int route) const;
    void SetName(int route, std::string_view name);
    // Run state a damaged file may carry: a route or point outside 0 to 10 becomes 0 (the
    // route stops), and a negative count 0.
    void Sanitize();
    bool operator==(const _stCruiseInfo&) const = default;
};
