#pragma once
// What each device family answers to the questions the live view, the device tree, the hub and
// the view ask about its devices. The tests of those layers drive every family through their
// public paths and compare with this table, so a change of a family's capabilities shows.
#include <array>
#include <ostream>

#include "wire/DeviceTypes.h"

namespace kvtest {

struct FamilyAnswers {
    int type = 0;
    const char* name = "";
    bool movesStreams = false;           // the grid moves a running stream with ChangeWindow
    bool restartsForStreamKind = false;  // another stream kind needs a stop and a start
    bool streamCommandRestarts = false;  // every stream command restarts and marks the tree
    bool wholePictureRect = false;       // the zoom is tracked by the grid
    bool hiddenMainStream = false;       // a window-less main stream runs beside a sub stream
    bool ownDeviceNumber = false;        // registration makes no device number for it
    bool platformRelayed = false;        // known by its platform number, not by its address
    bool frontSettings = false;          // the tree's front-settings command opens its pages
    bool webPage = false;                // from version 60 its front settings are a web page
    bool webConfigControl = false;       // remote configuration through the web control
    bool listedInSearch = false;         // the LAN search list keeps its records
    bool textSearchRecords = false;      // its search posts text records to a window
};

inline std::ostream& operator<<(std::ostream& out, const FamilyAnswers& f) {
    return out << f.name << " (" << f.type << ")";
}

// clang-format off
inline constexpr std::array<FamilyAnswers, 8> kFamilyAnswers = {{
    //                               moves  kind   cmd    whole  hidden own    plt    front  web    ctl    listed text
    {DEVICE_TYPE_KLY,      "Kly",      true,  false, false, false, true,  true,  false, true,  true,  false, true,  false},
    {DEVICE_TYPE_LANGCHI,  "LangChi",  true,  true,  false, false, false, false, false, true,  false, false, true,  false},
    {DEVICE_TYPE_I8,       "I8",       false, true,  true,  false, false, false, false, true,  false, false, true,  false},
    {DEVICE_TYPE_KLYPLT,   "KlyPlt",   true,  false, false, false, false, false, true,  true,  false, false, false, false},
    {DEVICE_TYPE_XIONGMAI, "XiongMai", false, true,  true,  true,  false, false, false, true,  false, true,  true,  false},
    {DEVICE_TYPE_HIK,      "Hik",      false, true,  true,  false, false, false, false, true,  false, false, false, false},
    {DEVICE_TYPE_QV,       "QV",       false, true,  false, false, false, false, false, true,  false, false, true,  false},
    {DEVICE_TYPE_JS,       "JS",       false, false, false, false, false, false, false, true,  false, true,  true,  true},
}};
// clang-format on

}  // namespace kvtest
