#pragma once
// Folder of the running executable, from which the controls build their skin paths
// ("skin/frame.png"). Internal to the library.
#include <string>

// Without the trailing '/' ("/opt/kelvane").
std::string GetExeFolder();
// With the trailing '/' ("/opt/kelvane/").
std::string GetExeFolderWithSlash();
