#pragma once
// The PTZ command numbers that the Hik and I8 network libraries share, as the simulator's (the
// system's) PTZ codes. -1 for a command the simulator does not know.
#include <cstdint>

namespace kv::sim {

inline int NetDvrPtzCode(std::uint32_t command) {
    switch (command) {
        case 11:
            return 24;  // zoom in
        case 12:
            return 25;  // zoom out
        case 13:
            return 26;  // focus near
        case 14:
            return 27;  // focus far
        case 15:
            return 22;  // iris open
        case 16:
            return 23;  // iris close
        case 21:
            return 1;  // up
        case 22:
            return 2;  // down
        case 23:
            return 3;  // left
        case 24:
            return 6;  // right
        case 29:
            return 9;  // auto pan
        default:
            return -1;
    }
}

}  // namespace kv::sim
