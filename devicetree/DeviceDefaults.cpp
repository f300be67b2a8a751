/*
 * Reads the four factory login strings from the settings section; each missing key keeps the
 * struct's built-in value.
 */
#include "devicetree/DeviceDefaults.h"

#include "platform/Ini.h"

namespace kv {

DeviceDefaults DeviceDefaults::Load(const CIni& ini) {
    DeviceDefaults d;
    d.factoryUser = ini.GetString(kSection, "FactoryUser", d.factoryUser);
    d.factoryPassword = ini.GetString(kSection, "FactoryPassword", d.factoryPassword);
    d.adminUser = ini.GetString(kSection, "AdminUser", d.adminUser);
    d.adminPassword = ini.GetString(kSection, "AdminPassword", d.adminPassword);
    return d;
}

}  // namespace kv
