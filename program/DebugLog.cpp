#include "program/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t kPrefixMax = 519;
// Two starts or two roll-overs within one second would give the same name; later files of the
// same second get a counter instead of emptying the earlier file.
constexpr int kNameCollisionTries = 1000;

struct LogState {
    std::mutex lock;
    std::string prefix;
    int sizeLimit = kDefaultLogSizeLimit;
    std::string folder;  // with trailing '/'; empty: the program folder
    std::string fileName;
    int fd = -1;
    long long size = 0;
    bool openFailureReported = false;
    std::atomic<int> fdShadow{-1};
};

// Never destroyed: threads may still log while static destructors run at process end.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

// A thread that logs while it already holds the log lock (a lower layer called from inside
// WriteLog) writes to standard error instead of deadlocking.
thread_local bool tInsideLog = false;

struct LocalStamp {
    std::tm tm{};
    int millis = 0;
};

LocalStamp Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    LocalStamp s;
    localtime_r(&secs, &s.tm);
    s.millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    if (s.millis < 0) s.millis += 1000;
    return s;
}

void WriteAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

std::string BuildFileName(const LogState& st, const LocalStamp& t, int counter) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                  t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
    std::string name = "log/log_" + st.prefix + stamp;
    if (counter > 0) name += "_" + std::to_string(counter);
    return name + ".txt";
}

std::string LogFolder(const LogState& st) {
    return st.folder.empty() ? GetAppDirectory() : st.folder;
}

// Opens a new, empty file named from the time; the folders are created at the first failed
// open. A file that cannot be opened leaves no file open: the next line tries again.
void OpenNewFile(LogState& st, const LocalStamp& t) {
    const std::string base = LogFolder(st);
    bool madeFolders = false;
    for (int counter = 0; counter < kNameCollisionTries; ++counter) {
        st.fileName = base + BuildFileName(st, t, counter);
        int fd = ::open(st.fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ENOENT && !madeFolders) {
            madeFolders = true;
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(st.fileName).parent_path(), ec);
            fd = ::open(st.fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        }
        if (fd >= 0) {
            st.fd = fd;
            st.size = 0;
            st.openFailureReported = false;
            st.fdShadow.store(fd);
            return;
        }
        if (errno == EEXIST) continue;
        break;
    }
    if (!st.openFailureReported) {
        st.openFailureReported = true;
        std::fprintf(stderr, "debug log: cannot open %s: %s\n", st.fileName.c_str(), std::strerror(errno));
    }
}

void CloseFile(LogState& st) {
    if (st.fd < 0) return;
    st.fdShadow.store(-1);
    ::close(st.fd);
    st.fd = -1;
    st.size = 0;
}

// Cuts an over-long text on a character boundary; a text that loses its line end gets it back
// so the next line does not run on.
void CutKeepingLineEnd(std::string& text, std::size_t max) {
    if (text.size() <= max) return;
    const bool hadEnd = text.back() == '\n';
    text = std::string(kv::Utf8Prefix(text, hadEnd ? max - 1 : max));
    if (hadEnd) text += '\n';
}

std::string FormatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    CutKeepingLineEnd(text, kv::kLogMessageMax);
    return text;
}

std::string BuildLine(const LocalStamp& t, const std::string& message) {
    char head[64];
    std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d:%03d \t", t.tm.tm_year + 1900,
                  t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
    std::string line = head + message;
    CutKeepingLineEnd(line, kv::kLogLineMax);
    return line;
}

void WriteMessage(const std::string& message) {
    const LocalStamp t = Now();
    if (tInsideLog) {
        std::fwrite(message.data(), 1, message.size(), stderr);
        return;
    }
    LogState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    tInsideLog = true;
    if (st.fd < 0) OpenNewFile(st, t);
    if (st.fd >= 0 && st.size > st.sizeLimit) {
        WriteAll(st.fd, kv::kLogRollMark, sizeof kv::kLogRollMark - 1);
        CloseFile(st);
        OpenNewFile(st, t);
    }
    if (st.fd >= 0) {
        const std::string line = BuildLine(t, message);
        WriteAll(st.fd, line.data(), line.size());
        st.size += static_cast<long long>(line.size());
    }
    tInsideLog = false;
}

}  // namespace

void InitLog(const char* prefix, int sizeLimit, const char* moduleFolder) {
    LogState& st = State();
    // Resolved here, before the sink is installed: finding the program folder may itself log,
    // and must not come back into the log while it does.
    const std::string folder = moduleFolder ? std::string(moduleFolder) : GetAppDirectory();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.prefix = prefix ? std::string(kv::Utf8Prefix(prefix, kPrefixMax)) : std::string();
        st.sizeLimit = sizeLimit;
        st.folder = folder;
        if (!st.folder.empty() && st.folder.back() != '/') st.folder += '/';
    }
    kv::SetLogSink(&kv::WriteLogLine);
}

void WriteLog(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string message = FormatMessage(format, args);
    va_end(args);
    WriteMessage(message);
}

namespace kv {

void WriteLogLine(std::string_view line) {
    std::string message(line);
    if (message.empty() || message.back() != '\n') message += '\n';
    CutKeepingLineEnd(message, kLogMessageMax);
    WriteMessage(message);
}

std::string DebugLogFilePath() {
    LogState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.fd >= 0 ? st.fileName : std::string();
}

void CloseDebugLog() {
    LogState& st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    CloseFile(st);
}

int DebugLogFdUnlocked() {
    return State().fdShadow.load();
}

}  // namespace kv
