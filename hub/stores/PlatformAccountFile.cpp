#include "hub/stores/PlatformAccountFile.h"

#include "hub/stores/SecretBox.h"
#include "platform/AtomicFile.h"
#include "platform/Ini.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kv {

namespace {

constexpr char kSection[] = "Platform";

template <std::size_t N>
void Put(std::array<char, N>& field, std::string_view text) {
    CopyToField(field.data(), N, text);
}

template <std::size_t N>
std::string Get(const std::array<char, N>& field) {
    return FieldToString(field.data(), N);
}

}  // namespace

void LoadPlatformData(const std::string& path, CPlatformData& out, SecretBox& box) {
    const CIni ini(path);
    out.Enable = ini.GetInt(kSection, "Enable", 0);
    Put(out.Name, ini.GetString(kSection, "Name", "x"));
    const std::string stored = ini.GetString(kSection, "Psd", kPlatformPasswordPlaceholder);
    if (SecretBox::IsSealed(stored)) {
        const auto plain = box.Open(stored);
        if (!plain)
            LogLine("%s: the platform password cannot be unsealed with this user's key", path.c_str());
        Put(out.Psd, plain.value_or(""));
    } else {
        Put(out.Psd, stored);
    }
    Put(out.PlatformIp, ini.GetString(kSection, "PlatformIp", "0.0.0.0."));
    out.PlatformPort = ini.GetInt(kSection, "PlatformPort", 0);
    Put(out.DBServerIp, ini.GetString(kSection, "DBServerIp", "0.0.0.0"));
    out.DwPower = ini.GetInt(kSection, "DwPower", 0);
}

bool SavePlatformData(const std::string& path, const CPlatformData& data, SecretBox& box) {
    CIni ini(path);
    ini.SetCreateMode(kSecretFileMode);
    const std::string sealed = box.Seal(Get(data.Psd));
    if (sealed.empty()) LogLine("%s: the platform password cannot be sealed and is not saved", path.c_str());
    std::vector<std::pair<std::string, std::string>> keys = {{"Enable", std::to_string(data.Enable)},
                                                             {"Name", Get(data.Name)}};
    if (!sealed.empty()) keys.emplace_back("Psd", sealed);
    keys.emplace_back("PlatformIp", Get(data.PlatformIp));
    keys.emplace_back("PlatformPort", std::to_string(data.PlatformPort));
    keys.emplace_back("DwPower", std::to_string(data.DwPower));
    keys.emplace_back("DBServerIp", Get(data.DBServerIp));
    // One rewrite: a crash leaves the old record or the new one, never a mix.
    return ini.WriteStrings(kSection, keys) && !sealed.empty();
}

}  // namespace kv
