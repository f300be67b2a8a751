#pragma once
// The program's settings file at start-up. A damaged one (lines that are no settings, or no
// bytes at all) is set aside under its name plus ".bad", a new one is written with the lines
// that still read as settings (none when nothing does), and the start goes on with those and
// the defaults; the operator is told.
#include <string>

namespace kv {

struct SettingsFileCheck {
    bool damaged = false;
    std::string detail;  // what was found and what runs instead; empty for a sound file
};

SettingsFileCheck CheckSettingsFile(const std::string& path);

}  // namespace kv
