#pragma once
// The rolling debug log: one process-wide text log under "log/" in the program folder, written
// through WriteLog from any thread. A new file is started at every program start and whenever a
// line is written while the current file is already larger than the size limit; the file left
// behind ends with the roll-over mark.
#include <string>
#include <string_view>

constexpr int kDefaultLogSizeLimit = 0x100000;

// Stores the file-name prefix (the program's name), the size limit in bytes and the folder
// whose "log/" subfolder holds the files (null: the program folder, resolved now). Before
// InitLog, lines go under the program folder with an empty prefix. Called once at start-up,
// before any other thread exists. Also routes kv::LogLine of the lower layers into this log.
void InitLog(const char* prefix, int sizeLimit, const char* moduleFolder);

// Appends one line "YYYY/MM/DD hh:mm:ss:mmm \t<message>". The caller ends its message with "\n".
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace kv {

constexpr char kLogRollMark[] = "\n===============Truncate================\n\n";
constexpr std::size_t kLogMessageMax = 4095;
constexpr std::size_t kLogLineMax = 511;

// One ready-made line into the debug log (a line end is added when missing). This is the sink
// that InitLog installs for kv::LogLine; libraries with a sink of their own get it too.
void WriteLogLine(std::string_view line);

// Full path of the file currently open, empty when none is.
std::string DebugLogFilePath();
// Closes the current file; the next line starts a new one. Tests use it between cases.
void CloseDebugLog();
// Descriptor of the open file, or -1. Only for the shut-down watchdog, which must be able to
// leave a last line without taking the log lock (a stuck thread may hold it).
int DebugLogFdUnlocked();

}  // namespace kv
