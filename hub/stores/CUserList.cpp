/*
 * Keeps the operator accounts of one file in a vector. Load reads and checks the records or falls
 * back to a ROOT account, Save writes the whole vector back, and the edit and lookup methods in
 * between act only on the vector, so a change reaches the file only when Save is called. A kept
 * file (unreadable, or damaged and not renamable) makes every later Save fail. Clear-text
 * passwords pass through three steps: ClearPasswords takes copies, the static HashClearPasswords
 * hashes the copies away from the list, and ReplaceClearPasswords or StoreHashedPasswords puts the
 * hashes back.
 */
#include "hub/stores/CUserList.h"

#include "hub/stores/StoreFile.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "wire/LayoutCodec.h"

CUserList::CUserList(std::string path, std::string initialRootPassword, int hashCost)
    : path_(std::move(path)), initialRootPassword_(std::move(initialRootPassword)), hashCost_(hashCost) {}

namespace {

// Why a stored text field is not one the program writes: no end within the field, or a control
// character before it. Empty when it is one.
std::string FieldProblem(const std::array<char, CUserData::kTextField>& field, const char* what) {
    // Only bytes up to the first NUL count; bytes after it are not checked. Example: "ab\0\x01…"
    // passes, while "a\tb\0…" fails on the tab.
    for (char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) return {};
        if (byte < 0x20 || byte == 0x7f) return std::string("its ") + what + " holds a control character";
    }
    return std::string("its ") + what + " has no end";
}

std::string RecordProblem(const CUserData& user) {
    if (std::string why = FieldProblem(user.name, "name"); !why.empty()) return why;
    // A record of zeros reads as a nameless account with an empty clear password: anybody could
    // log in with nothing typed.
    if (user.name[0] == '\0') return "its name is empty";
    if (std::string why = FieldProblem(user.password, "password"); !why.empty()) return why;
    const std::string stored = user.Password();
    // A hash form whose cost is outside the range, such as "$2b$12$…", is refused with "cost 12",
    // because substr(4, 2) is the two cost digits. Any other value counts as a clear password and
    // is accepted.
    if (kv::HasPasswordHashForm(stored) && !kv::IsPasswordHash(stored))
        return "its password hash names cost " + stored.substr(4, 2) + ", outside " +
               std::to_string(kv::kMinPasswordHashCost) + " to " + std::to_string(kv::kMaxPasswordHashCost);
    return {};
}

}  // namespace

CUserList::LoadResult CUserList::Load() {
    LoadResult result;
    // The cap is kMaxUsers records: 10000 × 136 = 1,360,000 bytes.
    const kv::StoreBytes read = kv::ReadStoreFile(path_, kMaxUsers * CUserData::kSize);
    std::string why;
    if (read.result == kv::StoreRead::kMissing) {
        result.outcome = Outcome::kCreated;
    } else if (read.result == kv::StoreRead::kTooLarge) {
        why = std::to_string(read.size) + " bytes, more than " + std::to_string(kMaxUsers) + " accounts";
    } else if (read.result != kv::StoreRead::kOk) {
        // Setting fileKept_ makes every later Save return false, so a file that could not be read
        // is never overwritten by an empty list.
        fileKept_ = true;
        result.outcome = Outcome::kKept;
        result.detail =
            path_ + " is " + kv::DescribeStoreRead(read) + "; no account is loaded and the file is kept";
        kv::LogLine("user list: %s", result.detail.c_str());
        return result;
    } else if (read.bytes.empty()) {
        // Nobody could log in from it: it is treated as damaged, never as a list to run with.
        why = "it holds no account";
    } else if (read.bytes.size() % CUserData::kSize != 0) {
        // Example: 300 bytes hold two records with 28 bytes left over.
        why = "it ends in a partial record of " + std::to_string(read.bytes.size() % CUserData::kSize) +
              " bytes";
    }
    std::vector<CUserData> loaded;
    const auto* data = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
    // The loop stops at the first bad record. The records decoded so far are dropped because Load
    // then takes the ROOT path.
    for (std::size_t i = 0; why.empty() && i < read.bytes.size() / CUserData::kSize; ++i) {
        CUserData user;
        kv::DecodeLayout<CUserData>({data + i * CUserData::kSize, CUserData::kSize}, user);
        if (std::string problem = RecordProblem(user); !problem.empty())
            why = "record " + std::to_string(i + 1) + ": " + problem;
        loaded.push_back(user);
    }
    // When read-only (StoreHashedPasswords), a missing or bad file is left as it is and no ROOT
    // account is made.
    if (readOnly_ && (!why.empty() || result.outcome == Outcome::kCreated)) {
        fileKept_ = true;
        result.outcome = Outcome::kKept;
        return result;
    }
    if (!why.empty()) {
        // An empty name back means the rename failed.
        const std::string bad = kv::SetAsideDamagedStore(path_);
        if (bad.empty()) {
            fileKept_ = true;
            result.outcome = Outcome::kKept;
            result.detail = path_ + " is not a user list (" + why +
                            ") and cannot be renamed; no account is loaded and the file is kept";
            kv::LogLine("user list: %s", result.detail.c_str());
            return result;
        }
        result.outcome = Outcome::kRefused;
        result.detail = path_ + " is not a user list (" + why + "); it was renamed to " + bad +
                        " and only the built-in ROOT account with its initial password can log in";
        kv::LogLine("user list: %s", result.detail.c_str());
    }
    // kCreated and kRefused both end here. The ROOT account gets the initial password hashed at
    // hashCost_ and is written at once.
    if (result.outcome != Outcome::kLoaded) {
        users_.push_back(
            CUserData(kRootName, kv::HashPassword(initialRootPassword_, hashCost_), CUserData::kAllRights));
        if (!Save()) kv::LogLine("user list: the ROOT account cannot be saved to %s", path_.c_str());
        return result;
    }
    // The records are appended after any accounts already in the vector.
    users_.insert(users_.end(), loaded.begin(), loaded.end());
    if (const int clear = ClearPasswordCount(); clear > 0)
        kv::LogLine("user list: %d password(s) of %s are kept in the clear", clear, path_.c_str());
    return result;
}

bool CUserList::Save() const {
    if (fileKept_) return false;
    // A zero-filled buffer with one 136-byte slot per account, in list order. An empty list writes
    // an empty file, which Load then refuses.
    std::string bytes(users_.size() * CUserData::kSize, '\0');
    for (std::size_t i = 0; i < users_.size(); ++i)
        kv::EncodeLayout(users_[i], {reinterpret_cast<std::uint8_t*>(bytes.data()) + i * CUserData::kSize,
                                     CUserData::kSize});
    return kv::WriteFileAtomic(path_, bytes, kv::kSecretFileMode);
}

bool CUserList::Add(const CUserData& user) {
    const std::string name = user.Name();
    if (name.empty()) return false;
    // Names compare byte for byte, so names that differ only in case are separate accounts.
    for (const auto& u : users_)
        if (u.Name() == name) return false;
    users_.push_back(user);
    return true;
}

bool CUserList::Delete(std::string_view name) {
    for (auto it = users_.begin(); it != users_.end(); ++it) {
        // Only the first match is removed. The loop returns right after erase, so the invalidated
        // iterator is never advanced.
        if (it->Name() == name) {
            users_.erase(it);
            return true;
        }
    }
    return false;
}

bool CUserList::Modify(std::string_view oldName, const CUserData& user) {
    const std::string newName = user.Name();
    if (newName.empty()) return false;
    CUserData* target = nullptr;
    // One pass both finds the target and checks the new name, and renaming an account to its own
    // name is allowed. When several accounts carry oldName, the last one becomes the target.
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
    // The pointer points into the vector and stays valid only until Add or Delete changes it.
    if (index < 0 || index >= GetCount()) return nullptr;
    return &users_[static_cast<std::size_t>(index)];
}

bool CUserList::Verify(std::string_view name, std::string_view typed, CUserData* out) const {
    CUserData user;
    // A missing account and a wrong password give the same false. out is written only on success.
    if (!Find(name, user) || !kv::VerifyPassword(typed, user.Password())) return false;
    if (out) *out = user;
    return true;
}

std::vector<CUserList::ClearPassword> CUserList::ClearPasswords() const {
    std::vector<ClearPassword> out;
    for (const auto& u : users_) {
        // At most kMaxHashedAtOnce (16) are taken per call; the rest show up in a later call once
        // these are hashed in place.
        if (out.size() >= kMaxHashedAtOnce) break;
        std::string stored = u.Password();
        if (!kv::IsPasswordHash(stored)) out.push_back({u.Name(), std::move(stored), {}});
    }
    return out;
}

int CUserList::ClearPasswordCount() const {
    int count = 0;
    for (const auto& u : users_)
        if (!kv::IsPasswordHash(u.Password())) ++count;
    return count;
}

void CUserList::HashClearPasswords(std::vector<ClearPassword>& items, int cost,
                                   const std::function<bool()>& stop) {
    for (auto& item : items) {
        // stop is checked before each hash, so stopping leaves this item's hash and every later
        // one empty.
        if (stop && stop()) return;
        item.hash = kv::HashPassword(item.clear, cost);
    }
}

int CUserList::ReplaceClearPasswords(const std::vector<ClearPassword>& hashed) {
    int replaced = 0;
    for (const auto& item : hashed) {
        // An empty hash (from an early stop or a failed HashPassword) is skipped, so that account
        // keeps its clear password.
        if (item.hash.empty()) continue;
        for (auto& u : users_) {
            // The clear text must still match: a password changed after ClearPasswords was taken
            // is left alone.
            if (u.Name() == item.name && u.Password() == item.clear) {
                u.SetPassword(item.hash);
                ++replaced;
            }
        }
    }
    return replaced;
}

int CUserList::StoreHashedPasswords(const std::string& path, const std::vector<ClearPassword>& hashed) {
    // The fresh list reads the file as it is now, not this list's copy; readOnly_ keeps Load from
    // creating or renaming the file.
    CUserList fresh(path);
    fresh.readOnly_ = true;
    if (fresh.Load().outcome != Outcome::kLoaded) return 0;
    const int replaced = fresh.ReplaceClearPasswords(hashed);
    // When nothing is replaced, nothing is written; a failed save reports 0.
    return replaced > 0 && fresh.Save() ? replaced : 0;
}
