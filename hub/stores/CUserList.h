#pragma once
// The local operator accounts of "user.dat": 136-byte records back to back in list order, no
// header. Each user of the list (start-up, a user manager window) loads its own copy; changes
// reach the others only through the file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hub/stores/CUserData.h"
#include "hub/stores/PasswordHash.h"

class CUserList {
public:
    // Larger files are not a user list and are left alone.
    static constexpr std::size_t kMaxUsers = 10000;
    static constexpr char kRootName[] = "ROOT";

    // `initialRootPassword` is the password the built-in ROOT account gets when "user.dat"
    // does not exist yet; `hashCost` the bcrypt cost of new hashes.
    explicit CUserList(std::string path, std::string initialRootPassword = {},
                       int hashCost = kv::kPasswordHashCost);

    // Appends the file's records. A missing file gives the ROOT account, saved at once; a file
    // that exists but cannot be read leaves the list empty and the file untouched. Passwords
    // kept in the clear are replaced by their hash in memory (the next Save writes the hash).
    void Load();
    // Rewrites the file atomically (mode 0600); false leaves the old file.
    bool Save() const;

    // False when an account of that name exists.
    bool Add(const CUserData& user);
    // Removes the first account of that name.
    bool Delete(std::string_view name);
    // Replaces the account named oldName by `user` (which may carry a new name): false when
    // the new name belongs to another account or no account has the old name.
    bool Modify(std::string_view oldName, const CUserData& user);
    // Copies the first account of that name.
    bool Find(std::string_view name, CUserData& out) const;
    int GetCount() const { return static_cast<int>(users_.size()); }
    const CUserData* GetAt(int index) const;

    // The account of that name when the typed password is its password.
    bool Verify(std::string_view name, std::string_view typed, CUserData* out = nullptr) const;

    const std::string& Path() const { return path_; }
    // Accounts whose clear password Load replaced by a hash (not yet saved).
    int RehashedCount() const { return rehashed_; }

private:
    std::string path_;
    std::string initialRootPassword_;
    int hashCost_;
    std::vector<CUserData> users_;
    int rehashed_ = 0;
};
