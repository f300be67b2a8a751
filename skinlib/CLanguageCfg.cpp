#include "skinlib/CLanguageCfg.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "skinlib/LibraryState.h"

namespace {

constexpr const char* kMainIni = "Orvik.ini";
constexpr const char* kLanguageSection = "LanguageType";
constexpr const char* kLanguageKey = "Language";
constexpr int kChineseType = 1;

// The whole language file, or nothing when it cannot be opened. A read error keeps what was
// read before it, like the line-by-line reader it stands in for.
std::optional<std::string> ReadLanguageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The Chinese file was kept in the system code page (GBK); it is decoded, keys and
// translations alike, so it matches our UTF-8 source texts. The others are UTF-8 already.
std::string DecodeForType(std::string bytes, int type) {
    if (type == kChineseType) return kv::DecodeLegacyText(bytes);
    return bytes;
}

// Calls f(key, translation) for every line: the line end (LF or CR LF) is not part of the line,
// the key is the text before the first '=', a line without '=' has the empty key.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t eq = line.find('=');
        bool more = eq == std::string_view::npos ? f(std::string_view{}, line)
                                                 : f(line.substr(0, eq), line.substr(eq + 1));
        if (!more) return;
    }
}

// Copies text into a caller's buffer of `size` bytes, cut on a character boundary.
void CopyOut(std::string_view text, char* buffer, std::size_t size) {
    std::string_view cut = kv::Utf8Prefix(text, size - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

}  // namespace

CLanguageCfg::CLanguageCfg() = default;

CLanguageCfg::~CLanguageCfg() {
    brisolt::ForgetActiveLanguage(this);
}

const char* CLanguageCfg::LanguageFileName(int language) {
    switch (language) {
        case 1:
            return "elt_Chinese.ini";
        case 2:
            return "elt_French.ini";
        case 3:
            return "elt_Turkey.ini";
        default:
            return "language.ini";
    }
}

int CLanguageCfg::LanguageType(int language) {
    return language >= 1 && language <= 3 ? language : 0;
}

int CLanguageCfg::Load(CLanguageCfg& table) {
    brisolt::SetActiveLanguage(&table);
    CIni ini(GetAppDirectory() + kMainIni);
    int language = ini.GetInt(kLanguageSection, kLanguageKey, 0);
    table.type_ = LanguageType(language);
    // Language files are read-only assets: the program folder first, then next to the executable.
    table.file_ = kv::FindAsset(LanguageFileName(language));
    GetStringToMap(nullptr);
    return 1;
}

int CLanguageCfg::Load() {
    return Load(*this);
}

int CLanguageCfg::Save() {
    CLanguageCfg* active = brisolt::ActiveLanguage();
    int language = active ? LanguageType(active->type_) : 0;
    CIni ini(GetAppDirectory() + kMainIni);
    ini.WriteInt(kLanguageSection, kLanguageKey, language);
    return 1;
}

unsigned long CLanguageCfg::GetStringToMap(const char* /*unused*/) {
    const CLanguageCfg* active = brisolt::ActiveLanguage();
    if (!active) return 0;
    std::optional<std::string> bytes = ReadLanguageFile(active->file_);
    if (!bytes) return 0;
    std::string text = DecodeForType(std::move(*bytes), active->type_);
    ForEachLine(text, [this](std::string_view key, std::string_view translation) {
        entries_.insert_or_assign(std::string(key),
                                  std::string(kv::Utf8Prefix(translation, kMaxTranslation)));
        return true;
    });
    return 0;
}

unsigned long CLanguageCfg::GetStringFromMap(const char* key, char* buffer, std::size_t size) const {
    if (!key || !buffer || size == 0) return 0;
    auto it = entries_.find(std::string_view(key));
    if (it == entries_.end()) return 0;
    CopyOut(it->second, buffer, size);
    return 1;
}

std::optional<std::string> CLanguageCfg::Find(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

CLanguageCfg* CLanguageCfg::GetActive() {
    return brisolt::ActiveLanguage();
}

namespace {

std::string Translate(std::string_view text) {
    const CLanguageCfg* active = brisolt::ActiveLanguage();
    // Type 0 never translates, even though "language.ini" was read.
    if (active && active->GetLanguageType() != 0) {
        if (std::optional<std::string> translation = active->Find(text)) return std::move(*translation);
    }
    return std::string(text);
}

}  // namespace

std::string ConvertString(const char* text) {
    return text ? Translate(text) : std::string();
}

std::string ConvertString(const std::string& text) {
    return Translate(text);
}

unsigned long GetStringFromFile(const char* key, char* buffer, std::size_t size) {
    if (!key || !buffer || size == 0) return 0;
    const CLanguageCfg* active = brisolt::ActiveLanguage();
    if (!active) return 0;
    std::optional<std::string> bytes = ReadLanguageFile(active->GetLanguageFile());
    if (!bytes) return 0;
    std::string text = DecodeForType(std::move(*bytes), active->GetLanguageType());
    std::string_view wanted(key);
    unsigned long found = 0;
    ForEachLine(text, [&](std::string_view lineKey, std::string_view value) {
        if (lineKey != wanted) return true;
        CopyOut(value, buffer, size);
        found = 1;
        return false;
    });
    return found;
}
