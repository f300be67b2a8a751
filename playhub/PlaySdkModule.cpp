/*
 * Loads a play library with dlopen, first looking for a bare file name beside the facade's own
 * shared object, and unloads it on destruction.
 */
#include "playhub/PlaySdkModule.h"

#include <unistd.h>

namespace kv::playhub {
namespace {

// The folder this library was loaded from, with a trailing '/'; empty when unknown.
std::string OwnFolder() {
    Dl_info info{};
    // dladdr on a function of this library reports the file that function was loaded from.
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

PlaySdkModule::~PlaySdkModule() {
    if (handle_) dlclose(handle_);
}

std::string PlaySdkModule::Locate(const std::string& path) {
    // A path containing a slash is used as given, with no folder search.
    if (path.find('/') != std::string::npos) return path;
    const std::string folder = OwnFolder();
    // When the folder is unknown or the file is not there, the bare name goes to dlopen, which
    // searches by the system's rules.
    if (!folder.empty() && access((folder + path).c_str(), F_OK) == 0) return folder + path;
    return path;  // the system's search
}

bool PlaySdkModule::Open(const std::string& path) {
    // RTLD_NOW binds every symbol at load, so unresolved symbols fail here, not at a later call;
    // RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
    handle_ = dlopen(Locate(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "unknown error";
        DebugLine("dlopen: %s\n", error_.c_str());
    }
    return handle_ != nullptr;
}

}  // namespace kv::playhub
