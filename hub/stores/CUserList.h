#pragma once
// The local operator accounts of "user.dat": 136-byte records back to back in list order, no
// header. Each user of the list (start-up, a user manager window) loads its own copy; changes
// reach the others only through the file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/stores/CUserData.h"
#include "hub/stores/PasswordHash.h"

class CUserList {
public:
    // Larger files are not a user list.
    static constexpr std::size_t kMaxUsers = 10000;
    // Clear passwords hashed in one pass (a real list holds a handful; a hash costs about 60 ms).
    static constexpr std::size_t kMaxHashedAtOnce = 16;
    static constexpr char kRootName[] = "ROOT";
    // A file that is not a user list is renamed to its name plus this.
    static constexpr char kBadSuffix[] = ".bad";

    enum class Outcome {
        kLoaded,
        kCreated,  // no file: the ROOT account, saved
        kRefused,  // not a user list: renamed to *.bad, then the ROOT account as for no file
        kKept,     // cannot be read or renamed: no account, and the file is never written
    };
    struct LoadResult {
        Outcome outcome = Outcome::kLoaded;
        std::string detail;  // what went wrong and what runs instead, for the log and the operator
    };

    // An account whose password is kept in the clear, and its hash once made.
    struct ClearPassword {
        std::string name;
        std::string clear;
        std::string hash;
    };

    // `initialRootPassword` is the password the built-in ROOT account gets when "user.dat"
    // does not exist yet; `hashCost` the bcrypt cost of new hashes.
    explicit CUserList(std::string path, std::string initialRootPassword = {},
                       int hashCost = kv::kPasswordHashCost);

    // Appends the file's records. A missing file gives the ROOT account, saved at once. Every
    // record must have a name, end its name and password fields, hold no control character in
    // them, and name no hash cost outside the program's; the file a whole number of records.
    // Passwords kept in the clear are accepted as they are (see ClearPasswords).
    LoadResult Load();
    // Rewrites the file atomically (mode 0600); false leaves the old file, as after kKept.
    bool Save() const;

    // The first kMaxHashedAtOnce accounts whose password is kept in the clear.
    std::vector<ClearPassword> ClearPasswords() const;
    int ClearPasswordCount() const;
    // Fills each hash at `cost`: slow, for a worker thread. Stops early when `stop` says so,
    // leaving the remaining hashes empty.
    static void HashClearPasswords(std::vector<ClearPassword>& items, int cost,
                                   const std::function<bool()>& stop = {});
    // Puts each hash in place of its account's password where that is still the same clear text;
    // the number replaced.
    int ReplaceClearPasswords(const std::vector<ClearPassword>& hashed);
    // The same on the file at `path`, read again and saved when anything changed: the number
    // stored. A file that no longer loads is left alone.
    static int StoreHashedPasswords(const std::string& path, const std::vector<ClearPassword>& hashed);

    // An empty name is never an account: Add and Modify refuse it, so the list never saves a
    // record that Load refuses, and an empty name is never found or verified.
    // False when the name is empty or an account of that name exists.
    bool Add(const CUserData& user);
    // Removes the first account of that name.
    bool Delete(std::string_view name);
    // Replaces the account named oldName by `user` (which may carry a new name): false when
    // the new name is empty or belongs to another account, or no account has the old name.
    bool Modify(std::string_view oldName, const CUserData& user);
    // Copies the first account of that name.
    bool Find(std::string_view name, CUserData& out) const;
    int GetCount() const { return static_cast<int>(users_.size()); }
    const CUserData* GetAt(int index) const;

    // The account of that name when the typed password is its password.
    bool Verify(std::string_view name, std::string_view typed, CUserData* out = nullptr) const;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string initialRootPassword_;
    int hashCost_;
    std::vector<CUserData> users_;
    bool fileKept_ = false;
    bool readOnly_ = false;  // Load neither creates nor renames the file
};
