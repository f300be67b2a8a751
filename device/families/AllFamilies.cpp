/*
 * Registers the eight device families with a factory from a single table of registration
 * functions.
 */
#include "device/families/AllFamilies.h"

#include <iterator>

#include "device/hik/HikFamily.h"
#include "device/i8/I8Family.h"
#include "device/js/JSFamily.h"
#include "device/kly/KlyFamily.h"
#include "device/langchi/LangChiFamily.h"
#include "device/pltserver/KlyPltFamily.h"
#include "device/qv/QvFamily.h"
#include "device/xiongmai/XiongMaiFamily.h"

namespace kv {

bool RegisterAllFamilies(DeviceFactory& factory) {
    using Registrar = bool (*)(DeviceFactory&);
    static constexpr Registrar kFamilies[] = {
        &RegisterKlyFamily,      &RegisterLangChiFamily, &RegisterI8Family, &RegisterKlyPltFamily,
        &RegisterXiongMaiFamily, &RegisterHikFamily,     &RegisterQvFamily, &RegisterJSFamily,
    };
    for (Registrar r : kFamilies)
        r(factory);
    // The registrars' own results are not used; success is judged by the factory's registered-type
    // count equalling the table's eight entries.
    return factory.RegisteredTypes().size() == std::size(kFamilies);
}

}  // namespace kv
