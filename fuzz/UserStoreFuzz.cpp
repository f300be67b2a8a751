// "user.dat": whatever the file holds, loading gives accounts that save and load back the
// same (names, passwords as stored, rights).
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "hub/stores/CUserList.h"

namespace {

// The cheapest cost bcrypt takes: clear passwords found in the file are hashed at load.
constexpr int kCheapCost = 4;

std::vector<std::string> Accounts(const CUserList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CUserData* u = list.GetAt(i);
        out.push_back(u->Name() + '\n' + u->Password() + '\n' + std::to_string(u->rights));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Many records would each cost a hash; a few show every shape a record can take.
    if (size > 8 * 136) return 0;
    const std::string path = kvfuzz::WriteScratch("user.dat", data, size);
    CUserList first(path, "root", kCheapCost);
    first.Load();
    if (!first.Save()) return 0;
    CUserList second(path, "root", kCheapCost);
    second.Load();
    KVFUZZ_CHECK(second.RehashedCount() == 0);  // the save wrote hashes only
    KVFUZZ_CHECK(Accounts(second) == Accounts(first));
    return 0;
}
