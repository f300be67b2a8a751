#pragma once
// Decisions of the view commands that do not need a window: which configuration a device gets,
// the address of a device's web page, the manual of a language and the language number a
// language command stores.
#include <optional>
#include <string>

namespace kv {

// Front settings of a device whose family serves a web page (kCapWebPage) and whose software
// version text reads (as a decimal number) 60 or more open its web page; everything else the
// parameter pages.
bool OpensDeviceWebPage(const char* softVersion, int typeCode);

enum class RemoteConfigRoute {
    kDialog,          // the remote configuration dialog
    kWebControl1376,  // the web-configuration control of language 0
    kWebControl1375,  // the web-configuration control of language 1
    kNothing,         // a web-configured device in another language
};
// The web-configuration control for the families that have it (kCapWebConfigControl).
RemoteConfigRoute RemoteConfigRouteFor(int typeCode, int languageNumber);

// "Kelvane-EN.doc" for language 0, "Kelvane-CN.doc" for every other.
const char* ManualFileName(int languageNumber);

// The [LanguageType] Language text a language command stores; nothing for other commands.
std::optional<std::string> LanguageOfCommand(int command);

}  // namespace kv
