/*
 * Reads and writes the [Platform] section of an INI file as a CPlatformData, with the password
 * sealed by a SecretBox. Loading first reads the raw file under a size cap and checks it as a
 * platform record. A file that fails the check or is too large is renamed aside; an unreadable one
 * is left where it is. Only when the outcome stays kLoaded are values taken from the file; every
 * other outcome fills each field from the defaults of an empty INI. Saving seals the password
 * before writing, and leaves the password key out when sealing fails.
 */
#include "hub/stores/PlatformAccountFile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "hub/stores/SecretBox.h"
#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Ini.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kv {

namespace {

// The section name. The check below matches it in any letter case, but every read and write uses
// it exactly as spelled here.
constexpr char kSection[] = "Platform";

// The array size comes from the template, so a caller cannot pass CopyToField a length that
// differs from the field.
template <std::size_t N>
void Put(std::array<char, N>& field, std::string_view text) {
    CopyToField(field.data(), N, text);
}

// Reads a fixed field back through FieldToString, with the size again taken from the array's type.
template <std::size_t N>
std::string Get(const std::array<char, N>& field) {
    return FieldToString(field.data(), N);
}

}  // namespace

namespace {

// An INI file this small holds far more than the seven keys.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Leaves room for a closing zero, so an N-byte field takes at most N-1 bytes of text (31 for a
// 32-byte field).
template <std::size_t N>
bool Fits(const std::array<char, N>&, std::string_view text) {
    return text.size() < N;
}

// No text the program writes holds one: a NUL would end the field early (a name read empty is
// written empty and read back as the default), a line break would split the line.
bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Why the file is not a platform record; empty when it is one.
std::string PlatformProblem(const CIni& ini, const CPlatformData& d) {
    const auto sections = ini.GetSectionNames();
    // Subtracting one from sizeof drops kSection's closing zero, so only names of exactly that
    // length are compared, letter by letter, ignoring case: "[platform]" counts.
    const bool hasSection = std::any_of(sections.begin(), sections.end(), [](const std::string& name) {
        return name.size() == sizeof kSection - 1 &&
               std::equal(name.begin(), name.end(), kSection, [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
    if (!hasSection) return "it has no [Platform] section";
    const std::string address = ini.GetString(kSection, "PlatformIp");
    if (!UsablePlatformAddress(address)) return "its server address \"" + address + "\" is no address";
    const std::string port = ini.GetString(kSection, "PlatformPort");
    // The port must be one to five digits and nothing else before std::stoi sees it, so stoi never
    // meets a sign, spaces or an int overflow. "0" and "65536" are then refused, and "080" passes
    // as 80.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(port) < 1 || std::stoi(port) > 65535)
        return "its server port \"" + port + "\" is no port";
    // The default "x" is the one the load uses, so a file without a Name key passes this test.
    const std::string name = ini.GetString(kSection, "Name", "x");
    if (!Fits(d.Name, name))
        return "its account name is longer than " + std::to_string(d.Name.size() - 1) + " bytes";
    if (HasControlCharacter(name)) return "its account name holds a control character";
    const std::string database = ini.GetString(kSection, "DBServerIp");
    if (!Fits(d.DBServerIp, database)) return "its database server address is too long";
    if (HasControlCharacter(database)) return "its database server address holds a control character";
    const std::string psd = ini.GetString(kSection, "Psd");
    // Only a plain password must fit the field; a sealed one is longer in its Base64 form and is
    // not measured. The control-character test below covers both forms.
    if (!SecretBox::IsSealed(psd) && !Fits(d.Psd, psd))
        return "its password is longer than " + std::to_string(d.Psd.size() - 1) + " bytes";
    if (HasControlCharacter(psd)) return "its password holds a control character";
    return {};
}

}  // namespace

bool UsablePlatformAddress(std::string_view address) {
    if (address.empty() || address.size() >= sizeof(CPlatformData{}.PlatformIp) || address.front() == '.' ||
        address.back() == '.' || address.front() == '-')
        return false;
    const bool dotsAndDigits = std::all_of(address.begin(), address.end(),
                                           [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    if (dotsAndDigits) {
        in_addr a{};
        return ::inet_pton(AF_INET, std::string(address).c_str(), &a) == 1 && a.s_addr != 0;
    }
    return std::all_of(address.begin(), address.end(), [](char c) {
        return c == '.' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z');
    });
}

// Only a file read as kOk is parsed; any other read hands CIni an empty path. `why` holds the
// check's reason, "too large (N bytes)" for an oversized file, and is empty for a missing or
// unreadable one. A missing file sets kMissing with no log line.
PlatformFileResult LoadPlatformData(const std::string& path, CPlatformData& out, SecretBox& box) {
    PlatformFileResult result;
    const StoreBytes read = ReadStoreFile(path, kMaxFileBytes);
    const CIni ini(read.result == StoreRead::kOk ? path : std::string());
    std::string why = read.result == StoreRead::kOk         ? PlatformProblem(ini, out)
                      : read.result == StoreRead::kTooLarge ? DescribeStoreRead(read)
                                                            : std::string();
    if (read.result == StoreRead::kMissing) result.outcome = PlatformFileLoad::kMissing;
    // An unreadable file is kept and not renamed. An oversized or invalid one is renamed: kRefused
    // when the rename works, kKept when it fails.
    if (read.result == StoreRead::kUnreadable) {
        result.outcome = PlatformFileLoad::kKept;
        result.detail = path + " is " + DescribeStoreRead(read) +
                        "; it is kept and the platform login is not made from it";
    } else if (!why.empty()) {
        const std::string bad = SetAsideDamagedStore(path);
        result.outcome = bad.empty() ? PlatformFileLoad::kKept : PlatformFileLoad::kRefused;
        result.detail = path + " is not a platform account file (" + why + ")" +
                        (bad.empty() ? "; it cannot be renamed and is kept" : "; it was renamed to " + bad) +
                        ", and the platform login is not made from it";
    }
    if (!result.detail.empty()) LogLine("platform account: %s", result.detail.c_str());
    // Any outcome other than kLoaded reads from an empty CIni, so each lookup below returns its
    // default and one path fills the record in every case.
    const CIni& values = result.outcome == PlatformFileLoad::kLoaded ? ini : CIni(std::string());
    out.Enable = values.GetInt(kSection, "Enable", 0);
    Put(out.Name, values.GetString(kSection, "Name", "x"));
    const std::string stored = values.GetString(kSection, "Psd", kPlatformPasswordPlaceholder);
    // A sealed value is opened with this user's key, and a failure leaves the password empty. A
    // plain value is taken as is; the next save seals it.
    if (SecretBox::IsSealed(stored)) {
        const auto plain = box.Open(stored);
        if (!plain)
            LogLine("%s: the platform password cannot be unsealed with this user's key", path.c_str());
        Put(out.Psd, plain.value_or(""));
    } else {
        Put(out.Psd, stored);
    }
    // This default ends with a dot, so UsablePlatformAddress refuses it.
    Put(out.PlatformIp, values.GetString(kSection, "PlatformIp", "0.0.0.0."));
    out.PlatformPort = values.GetInt(kSection, "PlatformPort", 0);
    Put(out.DBServerIp, values.GetString(kSection, "DBServerIp", "0.0.0.0"));
    out.DwPower = values.GetInt(kSection, "DwPower", 0);
    return result;
}

// Seal runs before the rewrite. When it fails, the other six keys are still written and the result
// is false.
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
