/*
 * Appends fixed-size log records to a file named by the UTC day, and reads such files back. The
 * Write methods only fill a LogRecord. Append stamps it with the injected clock, picks the day
 * file from that same second, and writes it under one process-wide lock, opening and closing the
 * file each time. ReadDayFile works on a path alone and needs no instance.
 */
#include "alarm/CDailyLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

namespace {

// Held from opening a day file to closing it, so two records never share an offset.
std::mutex& DailyLogLock() {
    // The mutex is never destroyed, so a write during static destruction still finds it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

CDailyLog::CDailyLog(std::string folder, kv::Clock& clock) : folder_(std::move(folder)), clock_(clock) {
    // Example: "logs" becomes "logs/", so file names can be appended directly.
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string CDailyLog::Folder() const {
    return folder_.empty() ? GetAppDirectory() : folder_;
}

std::string CDailyLog::DayFileName(std::int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    // Example: 0 seconds gives "1970-01-01.log"; gmtime_r ignores the local time zone.
    gmtime_r(&t, &tm);
    char name[40];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return name;
}

std::string CDailyLog::DayFilePath(std::int64_t utcSeconds) const {
    return Folder() + DayFileName(utcSeconds);
}

bool CDailyLog::WriteAlarm(std::string_view deviceName, std::string_view address, std::uint8_t channel,
                           std::uint8_t kind) {
    LogRecord r;
    r.name = deviceName;
    r.address = address;
    r.channel = channel;
    r.kind = kind;
    return Append(std::move(r));
}

bool CDailyLog::WriteLogin(std::string_view userName, std::uint8_t channel, std::uint8_t kind) {
    LogRecord r;
    r.name = userName;
    r.channel = channel;
    r.kind = kind;
    return Append(std::move(r));
}

bool CDailyLog::WriteLink(std::string_view deviceName, std::string_view address, std::uint8_t channel,
                          int connected) {
    LogRecord r;
    r.name = deviceName;
    r.address = address;
    r.channel = channel;
    r.kind = connected == 1 ? LOG_KIND_CONNECTED : LOG_KIND_DISCONNECTED;
    return Append(std::move(r));
}

bool CDailyLog::Append(LogRecord record) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count();
    // The stored time keeps only the low 32 bits, while the file name uses the full value.
    record.time = static_cast<std::uint32_t>(now);
    const LogRecord::Bytes bytes = record.Encode();
    const std::string path = DayFilePath(now);

    std::lock_guard<std::mutex> guard(DailyLogLock());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat before {};
    // The size before the write is what a partial write is cut back to.
    const bool haveSize = ::fstat(fd, &before) == 0;
    ssize_t written;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool ok = written == static_cast<ssize_t>(bytes.size());
    if (!ok && written > 0 && haveSize) {
        int ignored = ::ftruncate(fd, before.st_size);
        (void)ignored;
    }
    ::close(fd);
    return ok;
}

bool CDailyLog::ReadDayFile(const std::string& path, std::vector<LogRecord>& out) {
    out.clear();
    std::string bytes;
    if (!kv::ReadWholeFile(path, bytes)) return false;
    // Example: 250 bytes give a skip of 10, so records are read at offsets 10 and 130.
    const std::size_t skip = bytes.size() % LogRecord::kSize;
    out.reserve(bytes.size() / LogRecord::kSize);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t off = skip; off + LogRecord::kSize <= bytes.size(); off += LogRecord::kSize) {
        if (auto r = LogRecord::Decode(data + off, LogRecord::kSize)) out.push_back(std::move(*r));
    }
    return true;
}
