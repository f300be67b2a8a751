// "user.dat": whatever the file holds, loading gives accounts that save and load back the
// same (names, passwords as stored, rights).
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "hub/stores/CUserList.h"

namespace {

// The cheapest cost bcrypt takes, for the ROOT account a refused or missing file gets.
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
    // A few records show every shape a record can take.
    if (size > 64 * 136) return 0;
    const std::string path = kvfuzz::WriteScratch("user.dat", data, size);
    CUserList first(path, "root", kCheapCost);
    if (first.Load().outcome != CUserList::Outcome::kLoaded) return 0;
    if (!first.Save()) return 0;
    CUserList second(path, "root", kCheapCost);
    KVFUZZ_CHECK(second.Load().outcome == CUserList::Outcome::kLoaded);  // what it wrote it reads
    KVFUZZ_CHECK(second.ClearPasswordCount() == first.ClearPasswordCount());
    KVFUZZ_CHECK(Accounts(second) == Accounts(first));
    return 0;
}
