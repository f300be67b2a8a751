/*
 * Window-free decisions for view commands, driven by a device family's capabilities (FamilyHas)
 * and the active language number.
 */
#include "shell/view/ViewCommandRules.h"

#include <cstdlib>

#include "device/DeviceFactory.h"
#include "platform/TextHelpers.h"
#include "shell/view/ViewCommandIds.h"

namespace kv {

namespace {

constexpr long kWebPageVersion = 60;

}  // namespace

bool OpensDeviceWebPage(const char* softVersion, int typeCode) {
    // strtol reads only the leading decimal digits: "61.2" gives 61, and a null or non-numeric
    // text gives 0, so such devices never open the web page.
    const long version = softVersion ? std::strtol(softVersion, nullptr, 10) : 0;
    return version >= kWebPageVersion && FamilyHas(typeCode, kCapWebPage);
}

RemoteConfigRoute RemoteConfigRouteFor(int typeCode, int languageNumber) {
    // Without the capability the language does not matter; only languages 0 and 1 have a web
    // control.
    if (!FamilyHas(typeCode, kCapWebConfigControl)) return RemoteConfigRoute::kDialog;
    if (languageNumber == 0) return RemoteConfigRoute::kWebControl1376;
    if (languageNumber == 1) return RemoteConfigRoute::kWebControl1375;
    return RemoteConfigRoute::kNothing;
}

const char* ManualFileName(int languageNumber) {
    return languageNumber == 0 ? "Kelvane-EN.doc" : "Kelvane-CN.doc";
}

std::optional<std::string> LanguageOfCommand(int command) {
    switch (command) {
        case ID_LANGUAGE_CHINESE:
            return "1";
        case ID_LANGUAGE_ENGLISH:
            return "0";
        case ID_LANGUAGE_FRENCH:
            return "2";
        default:
            return std::nullopt;
    }
}

}  // namespace kv
