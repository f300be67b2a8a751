// "sysparam.dat": any bytes decode to a record whose texts end in a zero; encoding that record
// and decoding it again gives the same bytes (what a save writes is what the next start reads).
#include <cstring>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "hub/stores/SysParam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const _stSysParam first = kv::DecodeSysParam({data, size});
    const auto bytes = kv::EncodeSysParam(first);
    const _stSysParam second = kv::DecodeSysParam(bytes);
    KVFUZZ_CHECK(kv::EncodeSysParam(second) == bytes);

    // The file path: load (which may raise the free-space floor), save, load again.
    const std::string path = kvfuzz::WriteScratch("sysparam.dat", data, size);
    _stSysParam loaded{};
    if (kv::LoadSysParamFile(path, kvfuzz::ScratchDir() + "/", loaded) != kv::SysParamLoad::kLoaded) return 0;
    KVFUZZ_CHECK(kv::SaveSysParamFile(path, loaded));
    _stSysParam reloaded{};
    KVFUZZ_CHECK(kv::LoadSysParamFile(path, kvfuzz::ScratchDir() + "/", reloaded) ==
                 kv::SysParamLoad::kLoaded);
    KVFUZZ_CHECK(kv::EncodeSysParam(reloaded) == kv::EncodeSysParam(loaded));
    return 0;
}
