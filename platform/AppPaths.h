#pragma once
// Where the program keeps its files. The home folder is KELVANE_HOME when set, else the
// executable's folder when writable, else $XDG_DATA_HOME/kelvane/. Every path the program
// builds from a backslash-separated name goes through NativePath.
#include <string>
#include <string_view>

// The program folder with a trailing '/'; created when missing.
std::string GetAppDirectory();

namespace kv {

// Folder of the running executable, with a trailing '/' (from /proc/self/exe).
std::string ExecutableFolder();
// File name of the running executable without folder ("Kelvane").
std::string ExecutableName();

// Turns "res\\loginbg.png" or "\\skin\\frame.png" into "res/loginbg.png" / "/skin/frame.png".
std::string NativePath(std::string_view windowsStyle);

// A read-only asset (res/, skin/, language files, ALARM.WAV): looked up in the home folder
// first, then next to the executable. Returns the first existing path, or the home-folder
// path when neither exists.
std::string FindAsset(std::string_view relative);

// Forget the cached home folder (tests change KELVANE_HOME between cases).
void ResetAppDirectoryCache();

}  // namespace kv
