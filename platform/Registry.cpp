/*
 * Keeps a registry-style store of keys and values in an INI file. Each key path becomes a section
 * named by its escaped parts joined with '\', and each value becomes a line of escaped name and
 * "type:hex" data. Readers parse the file under an in-process mutex. Every change goes through
 * ChangeStore, which also takes an advisory lock on a file beside the store, rereads it, edits
 * through IniDocument and saves. The value named kAutostartValue under the Run key is mirrored
 * into a desktop entry in the autostart folder, written after the store is saved and removed when
 * the value or key goes.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kv {

namespace {

// One lock for every store: read-modify-write of the file must not interleave.
std::mutex gRegistryMutex;

constexpr std::string_view kAutostartValue = "Kelvane";
constexpr char kHex[] = "0123456789ABCDEF";

bool EqualNoCase(std::string_view a, std::string_view b) {
    return AsciiLower(a) == AsciiLower(b);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Names may hold any byte; the few that would change how the INI line reads are written as
// %XX. Letters stay letters, so the INI's case-insensitive lookup is the registry's.
std::string EscapeName(std::string_view name, bool valueName) {
    // '@' stands for the empty-named default value, so a real name starting with '@' is escaped
    // below: "@x" becomes "%40x".
    if (valueName && name.empty()) return "@";  // the key's default value
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool edge = i == 0 || i + 1 == name.size();
        // '%' is escaped so that every escape decodes back, and blanks at either end are escaped
        // because IniDocument trims names: " a" becomes "%20a".
        bool escape = c < 0x20 || c == 0x7F || c == '%' || (edge && IsBlank(static_cast<char>(c)));
        // Value names become key names: an '=' would split the line, and a leading ';' or '['
        // would read as a comment or a header.
        if (valueName) escape = escape || c == '=' || (i == 0 && (c == ';' || c == '[' || c == '@'));
        if (escape) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string UnescapeName(std::string_view s, bool valueName) {
    if (valueName && s == "@") return {};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' not followed by two hex digits stays literal, so "%4" decodes to itself;
        // lower-case digits are accepted.
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Data of any bytes, NUL included, is stored as the decimal type, a colon and upper-case hex: type
// 1 with data "A" gives "1:41".
std::string EncodeData(std::uint32_t type, std::string_view data) {
    std::string out = std::to_string(type) + ":";
    for (unsigned char c : data) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

bool DecodeData(std::string_view text, std::uint32_t& type, std::string& data) {
    const auto colon = text.find(':');
    // At most ten digits keep t within 64 bits, and 9999999999 then fails the 32-bit check; empty
    // hex is valid and gives empty data.
    if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
    std::uint64_t t = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        t = t * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (t > 0xFFFFFFFFu) return false;
    const std::string_view hex = text.substr(colon + 1);
    if (hex.size() % 2 != 0) return false;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    type = static_cast<std::uint32_t>(t);
    data = std::move(bytes);
    return true;
}

// "A\\B\\" and "\\A\\\\B" name the same key as "A\\B".
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Empty parts are skipped, so an empty path, or one of only backslashes, gives no parts, which
    // callers treat as the root.
    while (pos <= path.size()) {
        auto end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

std::string JoinPath(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

// Parts are escaped as key names, not as value names, and cannot hold '\' because SplitPath cut
// there.
std::string SectionOf(std::string_view path) {
    const auto parts = SplitPath(path);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += EscapeName(parts[i], false);
    }
    return out;
}

// Sections as key paths; sections of other tools' making that we cannot decode are skipped.
std::vector<std::vector<std::string>> KeyPaths(const IniDocument& doc) {
    // A section whose name holds only backslashes gives no parts and is left out; only the first
    // of duplicate section names is seen.
    std::vector<std::vector<std::string>> out;
    for (const auto& s : doc.Sections()) {
        auto parts = SplitPath(s);
        for (auto& p : parts)
            p = UnescapeName(p, false);
        if (!parts.empty()) out.push_back(std::move(parts));
    }
    return out;
}

bool IsBelowOrSame(const std::vector<std::string>& key, const std::vector<std::string>& root) {
    // Parts compare without case, and an empty root matches every key.
    if (key.size() < root.size()) return false;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (!EqualNoCase(key[i], root[i])) return false;
    return true;
}

bool IsRunKey(std::string_view path) {
    // Both sides go through the same splitting and escaping, so case and extra backslashes in the
    // path do not matter.
    return EqualNoCase(SectionOf(path), SectionOf(kRunKeyPath));
}

std::string ConfigHome() {
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules require;
    // without HOME the folder falls under /tmp.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

// Quotes one Exec argument by the Desktop Entry rules, then applies the string-value
// escapes of the file format ('\\' doubled) and protects '%' from field-code expansion.
std::string ExecArgument(std::string_view arg) {
    // An argument with a reserved byte is quoted: a\b becomes "a\\b", and the file-format pass
    // then doubles each backslash again. An empty argument becomes a pair of quotes; "50%" stays
    // unquoted and becomes "50%%".
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    if (arg.find_first_of(reserved) == std::string_view::npos && !arg.empty()) {
        quoted = std::string(arg);
    } else {
        quoted = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

// The Run value is a command line as Windows keeps it: a path, quoted when it has blanks,
// optionally followed by arguments.
std::optional<std::string> ExecLine(std::string_view data) {
    // Data stored with a terminating NUL ends at it.
    data = data.substr(0, data.find('\0'));
    while (!data.empty() && IsBlank(data.front()))
        data.remove_prefix(1);
    while (!data.empty() && IsBlank(data.back()))
        data.remove_suffix(1);
    // A control byte cannot be written into a single desktop entry line, so such a command is
    // refused.
    for (char c : data)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    std::string path;
    std::string_view rest;
    // Only a path that opens with a quote is separated from arguments; an unquoted command is
    // taken whole as the path, blanks included, and becomes one quoted argument.
    if (!data.empty() && data.front() == '"') {
        const auto close = data.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        path = std::string(data.substr(1, close - 1));
        rest = data.substr(close + 1);
    } else {
        path = std::string(data);
    }
    if (path.empty()) return std::nullopt;
    std::string line = ExecArgument(path);
    std::size_t pos = 0;
    // The rest is split at blanks with no quote handling, and each word is quoted on its own as
    // needed.
    while (pos < rest.size()) {
        while (pos < rest.size() && IsBlank(rest[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < rest.size() && !IsBlank(rest[end]))
            ++end;
        if (end > pos) line += " " + ExecArgument(rest.substr(pos, end - pos));
        pos = end;
    }
    return line;
}

}  // namespace

RegistryStore::RegistryStore()
    : RegistryStore(ConfigHome() + "/kelvane/registry.ini", ConfigHome() + "/autostart") {}

RegistryStore::RegistryStore(std::string file, std::string autostartDir)
    : file_(std::move(file)), autostartDir_(std::move(autostartDir)) {}

std::string RegistryStore::AutostartFile() const {
    std::string dir = autostartDir_;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "Kelvane.desktop";
}

namespace {

// Loads the store; a missing file is an empty store, an unreadable one is an error so that
// a write never replaces it with a store holding only the new value.
std::optional<IniDocument> LoadStore(const std::string& file) {
    // A read failure on a file that access still reports as present is an error; only an absent
    // file reads as an empty store.
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
        if (::access(file.c_str(), F_OK) == 0) {
            LogLine("registry store %s cannot be read", file.c_str());
            return std::nullopt;
        }
        return IniDocument::Parse("");
    }
    return IniDocument::Parse(bytes);
}

bool SaveStore(const std::string& file, const IniDocument& doc) {
    return WriteFileAtomic(file, doc.Serialize(), 0600);
}

// Kelvane and Player both write the store: a change is read, made and saved under an
// advisory lock on a file beside it, so one process never loses the other's change.
class StoreWriteLock {
public:
    explicit StoreWriteLock(const std::string& file) {
        const auto slash = file.rfind('/');
        // The folder is created first so that the lock file can exist before the store does; if it
        // cannot be made, Held stays false and the change fails.
        if (slash != std::string::npos && slash > 0 && !MakeDirs(file.substr(0, slash))) return;
        // O_NOFOLLOW refuses a symbolic link in the lock file's place; the file stays behind after
        // use, and closing the descriptor releases the lock.
        fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        // flock is retried when a signal interrupts the wait.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~StoreWriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

namespace {

// Reads the store under the in-process lock (writers replace the file by rename, so a
// reader never sees half a file).
std::optional<IniDocument> ReadStore(const std::string& file) {
    // Readers take no file lock; the in-process mutex only orders them against this process's
    // writers.
    std::lock_guard<std::mutex> l(gRegistryMutex);
    return LoadStore(file);
}

// One change of the store, made on the freshly read file under both locks. edit returns
// false to give up without saving and sets `changed` when there is something to save.
template <typename Edit>
bool ChangeStore(const std::string& file, Edit edit) {
    std::lock_guard<std::mutex> l(gRegistryMutex);
    // The file lock is taken inside the mutex and the store is read only after both are held, so
    // an edit starts from the other process's latest save.
    StoreWriteLock fileLock(file);
    if (!fileLock.Held()) return false;
    auto doc = LoadStore(file);
    if (!doc) return false;
    bool changed = false;
    if (!edit(*doc, changed)) return false;
    // An edit that changed nothing counts as success without a write.
    return !changed || SaveStore(file, *doc);
}

// Adds the sections of the first `depth` keys of the path that are missing.
bool AddKeys(IniDocument& doc, const std::vector<std::string>& parts, std::size_t depth, bool& changed) {
    // For parts A, B, C and depth 2, this adds sections "A" and "A\B" when they are missing.
    for (std::size_t n = 1; n <= depth; ++n) {
        const std::string section = SectionOf(JoinPath(parts, n));
        if (doc.HasSection(section)) continue;
        if (!doc.AddSection(section)) return false;
        changed = true;
    }
    return true;
}

}  // namespace

bool RegistryStore::KeyExists(std::string_view keyPath) const {
    const auto parts = SplitPath(keyPath);
    // An empty path names the root, which always exists.
    if (parts.empty()) return true;
    const auto doc = ReadStore(file_);
    if (!doc) return false;
    for (const auto& k : KeyPaths(*doc))
        if (IsBelowOrSame(k, parts)) return true;
    return false;
}

bool RegistryStore::CreateKey(std::string_view keyPath) {
    const auto parts = SplitPath(keyPath);
    if (parts.empty()) return false;
    return ChangeStore(
        file_, [&](IniDocument& doc, bool& changed) { return AddKeys(doc, parts, parts.size(), changed); });
}

bool RegistryStore::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                             std::string_view data) {
    const auto parts = SplitPath(keyPath);
    if (parts.empty()) return false;
    // The command is checked before the store is touched, so a command that a desktop entry cannot
    // hold leaves the store unchanged.
    const bool autostart = IsRunKey(keyPath) && EqualNoCase(name, kAutostartValue);
    std::optional<std::string> exec;
    if (autostart) {
        exec = ExecLine(data);
        if (!exec) {
            LogLine("registry: the autostart command cannot be expressed in a desktop entry");
            return false;
        }
    }
    const bool stored = ChangeStore(file_, [&](IniDocument& doc, bool& changed) {
        // Only the parents are added here, because doc.Set creates the key's own section; a false
        // return from Set abandons the save.
        if (!AddKeys(doc, parts, parts.size() - 1, changed)) return false;
        changed = true;
        return doc.Set(SectionOf(keyPath), EscapeName(name, true), EncodeData(type, data));
    });
    // The desktop entry is written only once the value is stored; if writing it fails, the call
    // returns false although the value stays in the store.
    if (!stored || !autostart) return stored;
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Kelvane\nExec=" + *exec + "\nTerminal=false\n";
    if (!MakeDirs(autostartDir_) || !WriteFileAtomic(AutostartFile(), entry, kPlainFileMode)) {
        LogLine("registry: cannot write %s", AutostartFile().c_str());
        return false;
    }
    return true;
}

bool RegistryStore::QueryValue(std::string_view keyPath, std::string_view name, std::uint32_t& type,
                               std::string& data) const {
    if (SplitPath(keyPath).empty()) return false;
    const auto doc = ReadStore(file_);
    if (!doc) return false;
    const auto text = doc->Get(SectionOf(keyPath), EscapeName(name, true));
    if (!text) return false;
    // A value whose text is not "type:hex" reads as missing and is logged by name.
    if (!DecodeData(*text, type, data)) {
        LogLine("registry: value %.*s is damaged", static_cast<int>(name.size()), name.data());
        return false;
    }
    return true;
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view keyPath) const {
    std::vector<std::string> names;
    if (SplitPath(keyPath).empty()) return names;
    const auto doc = ReadStore(file_);
    if (!doc) return names;
    // Keys gives the escaped names from the first section of that path; "@" turns back into the
    // empty default name.
    for (const auto& k : doc->Keys(SectionOf(keyPath)))
        names.push_back(UnescapeName(k, true));
    return names;
}

std::vector<std::string> RegistryStore::SubKeys(std::string_view keyPath) const {
    std::vector<std::string> names;
    // An empty path is not refused here: it lists the top-level keys.
    const auto parts = SplitPath(keyPath);
    const auto doc = ReadStore(file_);
    if (!doc) return names;
    for (const auto& k : KeyPaths(*doc)) {
        // The key itself and unrelated keys are skipped; children match without case, and the
        // first spelling seen in file order is kept.
        if (k.size() <= parts.size() || !IsBelowOrSame(k, parts)) continue;
        const std::string& child = k[parts.size()];
        bool seen = false;
        for (const auto& n : names)
            seen = seen || EqualNoCase(n, child);
        if (!seen) names.push_back(child);
    }
    return names;
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    if (SplitPath(keyPath).empty()) return false;
    const bool deleted = ChangeStore(file_, [&](IniDocument& doc, bool& changed) {
        // A missing value leaves changed false, so ChangeStore returns false and the desktop entry
        // is not touched.
        changed = doc.RemoveKey(SectionOf(keyPath), EscapeName(name, true));
        return changed;
    });
    if (deleted && IsRunKey(keyPath) && EqualNoCase(name, kAutostartValue)) ::unlink(AutostartFile().c_str());
    return deleted;
}

bool RegistryStore::DeleteKey(std::string_view keyPath) {
    const auto parts = SplitPath(keyPath);
    if (parts.empty()) return false;
    const bool deleted = ChangeStore(file_, [&](IniDocument& doc, bool& changed) {
        for (const auto& k : KeyPaths(doc)) {
            if (!IsBelowOrSame(k, parts)) continue;
            // Any section below the key refuses the whole delete before anything is removed.
            if (k.size() > parts.size()) return false;  // has subkeys
            changed = true;
        }
        // RemoveSection takes only the first section of a name, so it repeats until duplicates are
        // gone too.
        while (doc.RemoveSection(SectionOf(keyPath))) {
        }
        return changed;
    });
    if (deleted && IsRunKey(keyPath)) ::unlink(AutostartFile().c_str());
    return deleted;
}

bool RegistryStore::DeleteTree(std::string_view keyPath) {
    const auto parts = SplitPath(keyPath);
    if (parts.empty()) return false;
    const bool deleted = ChangeStore(file_, [&](IniDocument& doc, bool& changed) {
        for (const auto& k : KeyPaths(doc)) {
            if (!IsBelowOrSame(k, parts)) continue;
            // Each key is rejoined and escaped again into its section name, and the loop removes
            // duplicate sections of that name as well.
            while (doc.RemoveSection(SectionOf(JoinPath(k, k.size()))))
                changed = true;
        }
        return changed;
    });
    // The desktop entry goes when the deleted tree contains the Run key.
    if (deleted && IsBelowOrSame(SplitPath(kRunKeyPath), parts)) ::unlink(AutostartFile().c_str());
    return deleted;
}

}  // namespace kv
