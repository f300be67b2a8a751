/*
 * Computes the tool bar's button positions and describes its menus as MenuItem trees whose
 * commands are ViewCommand ids. Nothing here touches a widget.
 */
#include "shell/view/TopToolMenus.h"

#include "shell/view/ViewCommandIds.h"

namespace kv {

namespace {

constexpr int kColumnX = 5;
constexpr int kButtonPitch = 61;
constexpr std::array<int, 10> kInitialY = {155, 216, 273, 334, 395, 456, 517, 578, 639, 700};

// This builds a leaf item: the empty submenu marks it as a command rather than a sub-menu.
MenuItem Item(int command, const char* text, bool checked = false) {
    return MenuItem{command, text, checked, {}};
}

}  // namespace

std::array<ButtonPos, 10> InitialButtonColumn() {
    std::array<ButtonPos, 10> pos{};
    for (std::size_t k = 0; k < pos.size(); ++k)
        pos[k] = {kColumnX, kInitialY[k]};
    return pos;
}

std::array<ButtonPos, 10> ArrangeButtonColumn(int clientBottom) {
    // Example: clientBottom 800 gives c 350, so the fifth button (k 4) sits at y 330, seventy
    // above the middle 400; the first sits at 86 and the last at 635.
    const int c = clientBottom / 2 - 50;
    std::array<ButtonPos, 10> pos{};
    for (int k = 0; k < 10; ++k)
        pos[k] = {kColumnX, c + (k - 4) * kButtonPitch - 20};
    return pos;
}

// "local settings" always comes first. With the right the menu has four items, without it two, and
// "Remote Usermanager" appears in both.
std::vector<MenuItem> ConfigMenu(bool userManagerRight) {
    std::vector<MenuItem> m{Item(ID_LOCAL_SETTINGS, "local settings")};
    if (userManagerRight) {
        m.push_back(Item(ID_USERGROUP_MANAGER, "Usergroup Manager"));
        m.push_back(Item(ID_REMOTE_USER_MANAGER, "Remote Usermanager"));
        m.push_back(Item(ID_REMOTE_CONFIG, "Server Setting"));
    } else {
        m.push_back(Item(ID_REMOTE_USER_MANAGER, "Remote Usermanager"));
    }
    return m;
}

std::vector<MenuItem> PlaybackMenu() {
    return {Item(ID_LOCAL_PLAYBACK, "local playback"), Item(ID_REMOTE_PLAYBACK, "remot playback")};
}

std::vector<MenuItem> LanguageMenu(int languageNumber) {
    // Every case puts Chinese first. Cases 0 to 2 check one item, case 3 checks none, and any
    // other number gives an empty sub-menu.
    switch (languageNumber) {
        case 0:
            return {Item(ID_LANGUAGE_CHINESE, "Chinese (Simplified)"),
                    Item(ID_LANGUAGE_ENGLISH, "English", true)};
        case 1:
            return {Item(ID_LANGUAGE_CHINESE, "Chinese (Simplified)", true),
                    Item(ID_LANGUAGE_ENGLISH, "English")};
        case 2:
            return {Item(ID_LANGUAGE_CHINESE, "Chinese (Simplified)"),
                    Item(ID_LANGUAGE_FRENCH, "French", true)};
        case 3:
            return {Item(ID_LANGUAGE_CHINESE, "Chinese (Simplified)"), Item(ID_LANGUAGE_ENGLISH, "English")};
        default:
            return {};
    }
}

std::vector<MenuItem> HelpMenu(int languageNumber) {
    // The language entry has command 0 and carries the language sub-menu; the four commands follow
    // it.
    return {MenuItem{0, "language", false, LanguageMenu(languageNumber)}, Item(ID_HELP_MANUAL, "manual"),
            Item(ID_EXPORT_CONFIG, "Export config"), Item(ID_IMPORT_CONFIG, "Import config"),
            Item(ID_APP_ABOUT, "About Orvik(A)...")};
}

}  // namespace kv
