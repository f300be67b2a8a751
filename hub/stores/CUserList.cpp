#include "hub/stores/CUserList.h"

#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "wire/LayoutCodec.h"

CUserList::CUserList(std::string path, std::string initialRootPassword, int hashCost)
    : path_(std::move(path)), initialRootPassword_(std::move(initialRootPassword)), hashCost_(hashCost) {}

void CUserList::Load() {
    const kv::StoreBytes read = kv::ReadStoreFile(path_, kMaxUsers * CUserData::kSize);
    if (read.result == kv::StoreRead::kMissing) {
        CUserData root(kRootName, kv::HashPassword(initialRootPassword_, hashCost_), CUserData::kAllRights);
        users_.push_back(root);
        if (!Save()) kv::LogLine("user list: the ROOT account cannot be saved to %s", path_.c_str());
        return;
    }
    if (read.result != kv::StoreRead::kOk) {
        kv::LogLine("user list: %s is %s; no account is loaded and the file is kept", path_.c_str(),
                    kv::DescribeStoreRead(read).c_str());
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
    const std::size_t whole = read.bytes.size() / CUserData::kSize;
    if (read.bytes.size() % CUserData::kSize != 0)
        kv::LogLine("user list: %s ends in a partial record of %zu bytes, which is ignored", path_.c_str(),
                    read.bytes.size() % CUserData::kSize);
    for (std::size_t i = 0; i < whole; ++i) {
        CUserData user;
        kv::DecodeLayout<CUserData>({data + i * CUserData::kSize, CUserData::kSize}, user);
        const std::string stored = user.Password();
        if (!kv::IsPasswordHash(stored)) {
            const std::string hash = kv::HashPassword(stored, hashCost_);
            if (!hash.empty()) {
                user.SetPassword(hash);
                ++rehashed_;
            }
        }
        users_.push_back(user);
    }
    if (rehashed_ > 0)
        kv::LogLine("user list: %d password(s) kept in the clear will be saved as hashes", rehashed_);
}

bool CUserList::Save() const {
    std::string bytes(users_.size() * CUserData::kSize, '\0');
    for (std::size_t i = 0; i < users_.size(); ++i)
        kv::EncodeLayout(users_[i], {reinterpret_cast<std::uint8_t*>(bytes.data()) + i * CUserData::kSize,
                                     CUserData::kSize});
    return kv::WriteFileAtomic(path_, bytes, kv::kSecretFileMode);
}

bool CUserList::Add(const CUserData& user) {
    const std::string name = user.Name();
    for (const auto& u : users_)
        if (u.Name() == name) return false;
    users_.push_back(user);
    return true;
}

bool CUserList::Delete(std::string_view name) {
    for (auto it = users_.begin(); it != users_.end(); ++it) {
        if (it->Name() == name) {
            users_.erase(it);
            return true;
        }
    }
    return false;
}

bool CUserList::Modify(std::string_view oldName, const CUserData& user) {
    const std::string newName = user.Name();
    CUserData* target = nullptr;
    for (auto& u : users_) {
        const std::string name = u.Name();
        if (name == oldName) target = &u;
        if (name == newName && newName != oldName) return false;
    }
    if (!target) return false;
    *target = user;
    return true;
}

bool CUserList::Find(std::string_view name, CUserData& out) const {
    for (const auto& u : users_) {
        if (u.Name() == name) {
            out = u;
            return true;
        }
    }
    return false;
}

const CUserData* CUserList::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &users_[static_cast<std::size_t>(index)];
}

bool CUserList::Verify(std::string_view name, std::string_view typed, CUserData* out) const {
    CUserData user;
    if (!Find(name, user) || !kv::VerifyPassword(typed, user.Password())) return false;
    if (out) *out = user;
    return true;
}
