#pragma once
// A play library loaded at run time: the module handle of the wrappers (TZ_PlayAVSDK_Imp and
// its three siblings), which resolve their entry points by name. A missing entry point leaves
// its pointer null, and the wrapper's method for it returns 0 without a call.
#include <dlfcn.h>

#include <string>

#include "playhub/PlayHubDebug.h"

// Declares one entry point of a wrapper: its pointer and a method that calls it.
#define KV_PLAYHUB_ENTRY(ret, name, params, args) \
    ret(*p_##name) params = nullptr;              \
    ret name params const {                       \
        return p_##name ? p_##name args : ret();  \
    }

// Resolves one entry point by its name (inside a wrapper's Load).
#define KV_PLAYHUB_RESOLVE(ret, name, params, args) Resolve(p_##name, #name);

namespace kv::playhub {

class PlaySdkModule {
public:
    PlaySdkModule() = default;
    ~PlaySdkModule();  // unloads the library
    PlaySdkModule(const PlaySdkModule&) = delete;
    PlaySdkModule& operator=(const PlaySdkModule&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Why the last Open failed.
    const std::string& OpenError() const { return error_; }

    // Where a library file is looked for first: a bare file name in the facade's own folder.
    static std::string Locate(const std::string& path);

protected:
    bool Open(const std::string& path);
    template <class F>
    void Resolve(F& fn, const char* name) {
        fn = reinterpret_cast<F>(dlsym(handle_, name));
        if (!fn) DebugLine("Get Address of %s failure\n", name);
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace kv::playhub
