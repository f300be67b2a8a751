/*
 * Registers each device family with the given factory by calling that family's own registration
 * function, one after another in the order shown.
 */
#include "shell/hub/ProgramFamilies.h"

#include "device/hik/HikFamily.h"
#include "device/i8/I8Family.h"
#include "device/js/JSFamily.h"
#include "device/kly/KlyFamily.h"
#include "device/langchi/LangChiFamily.h"
#include "device/platform/KlyPltFamily.h"
#include "device/qv/QvFamily.h"
#include "device/xiongmai/XiongMaiFamily.h"

namespace kv {

void RegisterProgramFamilies(DeviceFactory& factory) {
    RegisterKlyFamily(factory);
    RegisterKlyPltFamily(factory);
    RegisterLangChiFamily(factory);
    RegisterI8Family(factory);
    RegisterXiongMaiFamily(factory);
    RegisterHikFamily(factory);
    RegisterQvFamily(factory);
    RegisterJSFamily(factory);
}

}  // namespace kv
