#include "platform/Ini.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

using kv::IniDocument;

// Parsed files are kept between calls: the language table and the settings are read key by
// key, hundreds of times. A file is re-read whenever its identity changed; one changed
// within the last seconds is also compared byte for byte, since a rewrite within one
// timestamp tick can keep size, time and even the inode number.
struct CachedFile {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool settled = false;
    std::string bytes;
    std::shared_ptr<const IniDocument> doc;
};

std::mutex gCacheMutex;
std::map<std::string, CachedFile> gCache;
constexpr std::size_t kMaxCachedFiles = 64;
constexpr auto kSettleTime = std::chrono::seconds(2);

// Read-modify-write of one file must not interleave with another thread's.
std::mutex gWriteMutex;

// UTF-8 when valid, else GBK; a byte-order mark is kept out of the guess.
std::string DecodeIniBytes(std::string_view bytes) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.substr(0, kBom.size()) == kBom)
        return std::string(kBom) + kv::DecodeLegacyText(bytes.substr(kBom.size()));
    return kv::DecodeLegacyText(bytes);
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::shared_ptr<const IniDocument> Load(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::lock_guard<std::mutex> l(gCacheMutex);
    auto it = gCache.find(path);
    const bool sameIdentity = it != gCache.end() && it->second.dev == st.st_dev &&
                              it->second.ino == st.st_ino && it->second.size == st.st_size &&
                              SameTime(it->second.mtime, st.st_mtim) &&
                              SameTime(it->second.ctime, st.st_ctim);
    if (sameIdentity && it->second.settled) return it->second.doc;
    std::string bytes;
    if (!kv::ReadWholeFile(path, bytes)) return nullptr;
    if (it != gCache.end() && it->second.bytes == bytes) {
        // Content unchanged: keep the parse.
    } else {
        if (it == gCache.end() && gCache.size() >= kMaxCachedFiles) gCache.clear();
        it = gCache.try_emplace(path).first;
        it->second.doc = std::make_shared<const IniDocument>(IniDocument::Parse(DecodeIniBytes(bytes)));
        it->second.bytes = std::move(bytes);
    }
    CachedFile& c = it->second;
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.mtime = st.st_mtim;
    c.ctime = st.st_ctim;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
    c.settled = std::chrono::system_clock::now() - changed > kSettleTime;
    return c.doc;
}

template <typename Edit>
bool Rewrite(const std::string& path, unsigned createMode, Edit edit) {
    if (path.empty()) return false;
    std::lock_guard<std::mutex> w(gWriteMutex);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    std::string original;
    // An existing file that cannot be read is never replaced by one holding only the new key.
    if (exists && !kv::ReadWholeFile(path, original)) {
        kv::LogLine("cannot read %s - not rewritten", path.c_str());
        return false;
    }
    IniDocument doc = IniDocument::Parse(DecodeIniBytes(original));
    bool changed = false;
    if (!edit(doc, changed)) return false;
    if (!changed) return true;
    const std::string bytes = doc.Serialize();
    if (exists && bytes == original) return true;
    unsigned mode = createMode;
    if (exists) {
        mode = st.st_mode & 07777;
        // A file meant for secrets never stays readable by others.
        if ((createMode & 077) == 0) mode &= ~077u;
    }
    return kv::WriteFileAtomic(path, bytes, mode);
}

}  // namespace

std::string CIni::GetString(std::string_view section, std::string_view key, std::string_view def) const {
    const auto doc = Load(path_);
    if (!doc) return std::string(def);
    auto v = doc->Get(section, key);
    if (!v || v->empty()) return std::string(def);
    return *v;
}

std::vector<std::string> CIni::GetSectionNames() const {
    const auto doc = Load(path_);
    return doc ? doc->Sections() : std::vector<std::string>{};
}

std::vector<std::string> CIni::GetKeyNames(std::string_view section) const {
    const auto doc = Load(path_);
    return doc ? doc->Keys(section) : std::vector<std::string>{};
}

int CIni::GetInt(std::string_view section, std::string_view key, int def) const {
    const std::string v = GetString(section, key);
    if (v.empty()) return def;
    // Like the profile functions: optional sign, then the leading decimal digits; no digits
    // gives 0 and overflow wraps around 32 bits.
    std::size_t i = 0;
    bool negative = false;
    if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
    std::uint32_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(v[i] - '0');
    if (negative) n = 0u - n;
    return static_cast<int>(n);
}

bool CIni::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteStrings(section, {{std::string(key), std::string(value)}});
}

bool CIni::WriteStrings(std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    return Rewrite(path_, mode_, [&](IniDocument& doc, bool& changed) {
        for (const auto& [key, value] : values) {
            if (!doc.Set(section, key, value)) {
                kv::LogLine("%s: [%.*s] %s cannot be stored", path_.c_str(), static_cast<int>(section.size()),
                            section.data(), key.c_str());
                return false;
            }
        }
        changed = !values.empty();
        return true;
    });
}

bool CIni::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool CIni::DeleteKey(std::string_view section, std::string_view key) {
    return Rewrite(path_, mode_, [&](IniDocument& doc, bool& changed) {
        changed = key.empty() ? doc.RemoveSection(section) : doc.RemoveKey(section, key);
        return true;
    });
}
