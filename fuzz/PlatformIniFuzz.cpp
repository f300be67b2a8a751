// "Platform.ini": any text loads to an account record; saving it and loading again gives the
// same record (the password sealed on the way).
#include <cstring>
#include <string>

#include "device/pltserver/CPlatformData.h"
#include "fuzz/FuzzSupport.h"
#include "hub/stores/PlatformAccountFile.h"
#include "hub/stores/SecretBox.h"

namespace {

std::string Fields(const CPlatformData& d) {
    auto text = [](const auto& field) {
        return std::string(field.data(), strnlen(field.data(), field.size()));
    };
    return text(d.Psd) + '|' + std::to_string(d.Enable) + '|' + text(d.Name) + '|' +
           std::to_string(d.PlatformPort) + '|' + text(d.DBServerIp) + '|' + text(d.PlatformIp) + '|' +
           std::to_string(d.DwPower);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kv::SecretBox box(kvfuzz::ScratchDir() + "/secret.key");
    const std::string path = kvfuzz::WriteScratch("Platform.ini", data, size);
    CPlatformData first{};
    kv::LoadPlatformData(path, first, box);
    if (!kv::SavePlatformData(path, first, box)) return 0;
    CPlatformData second{};
    kv::LoadPlatformData(path, second, box);
    KVFUZZ_CHECK_SAME(Fields(second), Fields(first));
    return 0;
}
