#pragma once
// The top tool bar's rules without widgets: its ten buttons, where they stand in the column,
// and the items of its configuration, playback and help menus.
#include <array>
#include <string>
#include <vector>

namespace kv {

struct TopToolButton {
    int id;
    const char* imageBase;  // res\<base>.png, res\<base>_over.png
    const char* tip;
};
// In column order from the top.
inline constexpr std::array<TopToolButton, 10> kTopToolButtons = {{
    {1121, "001", "Live preview"},
    {1125, "002", "Electronic map"},
    {1122, "003", "Playback"},
    {1124, "004", "LocalSet"},
    {1353, "005", "Front Set"},
    {1354, "006", "User Manager"},
    {1126, "007", "Log"},
    {1123, "008", "Help"},
    {1038, "009", "Exit"},
    {463, "010", "Minimize  Window"},
}};

struct ButtonPos {
    int x, y;
    bool operator==(const ButtonPos&) const = default;
};
// Where the buttons stand before the first size change.
std::array<ButtonPos, 10> InitialButtonColumn();
// The column centred on the bar: 61 pixels a button, the fifth button's top 70 pixels above
// the middle of the bar.
std::array<ButtonPos, 10> ArrangeButtonColumn(int clientBottom);

struct MenuItem {
    int command = 0;   // 0 for a sub-menu
    std::string text;  // source text
    bool checked = false;
    std::vector<MenuItem> submenu;
    bool operator==(const MenuItem&) const = default;
};

// The configuration menu: "local settings", then with right 10 the two user managers and the
// server setting, without it only "Remote Usermanager".
std::vector<MenuItem> ConfigMenu(bool userManagerRight);
std::vector<MenuItem> PlaybackMenu();
// The language sub-menu for the active language number (0 English, 1 Chinese, 2 French,
// 3 Turkish).
std::vector<MenuItem> LanguageMenu(int languageNumber);
std::vector<MenuItem> HelpMenu(int languageNumber);

}  // namespace kv
