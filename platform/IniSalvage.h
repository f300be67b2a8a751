#pragma once
// What a damaged settings file still holds. A settings file is text of blank lines, comments,
// section headers and key lines; a file with any other line (random bytes, a binary written
// over it, a cut in the middle of a line) is damaged. Its salvage keeps every line that still
// reads as one of those, in order, so a start can go on with them and the defaults.
#include <string>
#include <string_view>

namespace kv {

struct IniSalvage {
    bool damaged = false;
    std::string text;  // the lines kept, each ended by LF
    int keys = 0;      // key lines kept under a section
    int dropped = 0;   // lines left out
};

IniSalvage SalvageIniText(std::string_view bytes);

}  // namespace kv
