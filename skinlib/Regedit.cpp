#include "skinlib/Regedit.h"

#include <string_view>

#include "platform/Log.h"
#include "platform/Registry.h"

static_assert(REG_NONE == kv::kRegNone && REG_SZ == kv::kRegSz && REG_BINARY == kv::kRegBinary &&
              REG_DWORD == kv::kRegDword);

namespace {

// The store is opened for each operation, like a registry key: a change of XDG_CONFIG_HOME or of
// the file by another process is seen by the next call.
kv::RegistryStore Store() {
    return kv::RegistryStore();
}

// "A\\B\\" names the same key as "A\\B".
std::string KeyName(const char* keyPath) {
    std::string key(keyPath);
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

}  // namespace

Regedit::Regedit() = default;

Regedit::~Regedit() {
    Close();
}

bool Regedit::Open(HKEY root, const char* keyPath, bool create) {
    Close();
    if (root != HKEY_CURRENT_USER || !keyPath) return false;
    std::string key = KeyName(keyPath);
    if (key.empty()) return false;
    kv::RegistryStore store = Store();
    if (store.KeyExists(key) || (create && store.CreateKey(key))) {
        openKey_ = std::move(key);
        return true;
    }
    return false;
}

void Regedit::Close() {
    openKey_.reset();
}

bool Regedit::SetValue(HKEY root, const char* keyPath, std::uint32_t type, const char* valueName,
                       const unsigned char* data, std::uint32_t size) {
    if (!Open(root, keyPath, true)) return false;
    if (!data && size != 0) {
        Close();
        return false;
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    bool ok = Store().SetValue(*openKey_, valueName ? valueName : "", type, bytes);
    Close();
    return ok;
}

std::string Regedit::ReadValue(HKEY root, const char* keyPath, const char* valueName, std::uint32_t& type,
                               std::uint32_t& size) {
    if (!Open(root, keyPath, false)) return {};
    std::uint32_t storedType = 0;
    std::string data;
    bool ok = Store().QueryValue(*openKey_, valueName ? valueName : "", storedType, data);
    Close();
    if (!ok) return {};
    // Only a real terminating zero is dropped: a text written without one keeps its last letter.
    if (storedType == REG_SZ && !data.empty() && data.back() == '\0') data.pop_back();
    type = storedType;
    size = static_cast<std::uint32_t>(data.size());
    return data;
}

bool Regedit::DeleteKey(HKEY root, const char* keyPath, const char* valueName) {
    if (!Open(root, keyPath, false)) return false;
    bool ok = Store().DeleteValue(*openKey_, valueName ? valueName : "");
    Close();
    return ok;
}

bool Regedit::DeleteKey(HKEY root, const char* keyPath) {
    if (!Open(root, keyPath, false)) {
        kv::LogLine("registry: cannot open key %s to delete its values", keyPath ? keyPath : "(null)");
        return false;
    }
    kv::RegistryStore store = Store();
    bool ok = true;
    for (const std::string& name : store.ValueNames(*openKey_)) {
        if (!store.DeleteValue(*openKey_, name)) {
            kv::LogLine("registry: cannot delete value %s of key %s", name.c_str(), openKey_->c_str());
            ok = false;
            break;
        }
    }
    Close();
    return ok;
}

bool Regedit::DeleteItem(HKEY root, const char* keyPath) {
    // An empty path would name the root itself: every value of the user would go.
    if (!keyPath || !*keyPath) return false;
    if (!Open(root, keyPath, false)) return false;
    std::string path = *openKey_;
    Close();
    kv::RegistryStore store = Store();
    std::string lastChild;
    for (;;) {
        std::vector<std::string> children = store.SubKeys(path);
        if (children.empty()) break;
        // A child that survives its own deletion would loop for ever.
        if (children.front() == lastChild) return false;
        lastChild = children.front();
        std::string childPath = path + '\\' + lastChild;
        if (!DeleteItem(root, childPath.c_str())) return false;
    }
    return store.DeleteKey(path);
}
