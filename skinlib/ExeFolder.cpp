#include "skinlib/ExeFolder.h"

#include "platform/AppPaths.h"

std::string GetExeFolder() {
    std::string folder = kv::ExecutableFolder();
    // Keep "/" for an executable in the root folder rather than returning an empty path.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string GetExeFolderWithSlash() {
    std::string folder = kv::ExecutableFolder();
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}
