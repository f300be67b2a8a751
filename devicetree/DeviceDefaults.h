#pragma once
// The factory logins the add-device dialog fills in for each family. They are the devices'
// own defaults, so they stay the same values, but they live in the settings ("Orvik.ini",
// section DeviceDefaults) instead of the code, and are never logged.
#include <string>

class CIni;

namespace kv {

struct DeviceDefaults {
    static constexpr const char* kSection = "DeviceDefaults";

    std::string factoryUser = "413579";  // the form's first values and LangChi's login
    std::string factoryPassword = "413579";
    std::string adminUser = "admin";      // the other families' user
    std::string adminPassword = "qelvo";  // NVR, IPC-HI and SPD

    // Keys FactoryUser, FactoryPassword, AdminUser, AdminPassword; missing keys keep the values
    // above.
    static DeviceDefaults Load(const CIni& ini);
};

}  // namespace kv
