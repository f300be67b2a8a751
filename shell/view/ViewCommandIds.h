#pragma once
// Command ids of the main window: what the top tool bar, the live grid's window menu and the
// device tree send to the hub view (COrvikView::OnCommand).
namespace kv {

enum ViewCommand : int {
    ID_LOCAL_SETTINGS = 32778,
    ID_REMOTE_CONFIG = 32865,  // also "Server Setting" of the configuration menu
    ID_FRONT_SET = 32805,
    // A device's CGI pages in a web window.
    ID_SD_CARD_SETTINGS = 32859,
    ID_WIFI_SETTINGS = 32861,
    ID_USERGROUP_MANAGER = 32864,
    ID_REMOTE_USER_MANAGER = 32863,
    ID_CLOSE_FRONT_SET = 32785,  // back to the live preview page
    ID_USER_MANAGER = 9116,
    ID_LOCAL_PLAYBACK = 32815,
    ID_REMOTE_PLAYBACK = 32816,
    ID_LOG = 32818,
    ID_LANGUAGE_CHINESE = 32856,
    ID_LANGUAGE_ENGLISH = 32857,
    ID_LANGUAGE_FRENCH = 32868,
    ID_HELP_MANUAL = 32878,
    ID_EXPORT_CONFIG = 32880,
    ID_IMPORT_CONFIG = 32881,
    ID_APP_ABOUT = 57664,
    // The polling round: start (or resume), stop, pause.
    ID_POLL_START = 32795,
    ID_POLL_STOP = 32796,
    ID_POLL_PAUSE = 32879,
};

}  // namespace kv
