/*
 * Builds an archive in a temporary file that mkstemp makes next to the target, and fills it member
 * by member through minizip. On CloseZip the archive is closed, synced and renamed over the
 * target. failed_ records any write error inside an entry, so CloseZip refuses the rename. A
 * CZipper destroyed or reopened while an archive is still open abandons it and deletes the
 * temporary file.
 */
#include "shell/config/CZipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/Log.h"

namespace {

// Version made by: host 3 (Unix) in the high byte and format version 2.0 in the low byte, so
// readers take the upper attribute half as a Unix mode.
constexpr uLong kZipMadeByUnix = (3u << 8) | 20u;
constexpr std::size_t kZipChunk = 64 * 1024;

zipFile Zip(void* p) {
    return static_cast<zipFile>(p);
}

std::string BareName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reopened to make the archive durable before it replaces the target.
bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

CZipper::~CZipper() {
    if (zip_) Abandon();
}

bool CZipper::OpenZip(const std::string& path) {
    if (zip_) Abandon();
    target_ = path;
    failed_ = false;
    const auto slash = path.find_last_of('/');
    // Keeps the trailing slash, so "/data/cfg.zip" gives the pattern "/data/.cfg.zip.XXXXXX".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // Hidden beside the target, so that the rename stays within one file system.
    const std::string pattern = folder + "." + BareName(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        kv::LogLine("zip: cannot create an archive in %s (%s)", folder.c_str(), std::strerror(errno));
        return false;
    }
    ::close(fd);
    temporary_ = name.data();
    zip_ = zipOpen64(temporary_.c_str(), APPEND_STATUS_CREATE);
    if (!zip_) {
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

bool CZipper::AddFileToZip(const std::string& fullPath) {
    if (!zip_) return false;
    const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Only regular files are taken; a failure before the entry is opened leaves failed_ untouched,
    // so the archive can still be closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    zip_fileinfo info{};
    std::tm local{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    // The Unix mode goes in the upper 16 bits, where FileInfo's IsFolder and IsSymbolicLink read
    // it.
    info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << 16;
    const std::string name = BareName(fullPath);
    // Files of 0xFFFFFFFF bytes and more need zip64 fields, since their sizes do not fit the
    // 32-bit ones.
    const int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    // Negative window bits give raw deflate with no zlib header, as zip entries require.
    if (zipOpenNewFileInZip4_64(Zip(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, kZipMadeByUnix, 0, zip64) != ZIP_OK) {
        ::close(fd);
        failed_ = true;
        return false;
    }
    std::vector<char> buffer(kZipChunk);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (zipWriteInFileInZip(Zip(zip_), buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (zipCloseFileInZip(Zip(zip_)) != ZIP_OK) ok = false;
    // A member cut short cannot be taken out again: the archive as a whole is then broken.
    if (!ok) failed_ = true;
    return ok;
}

bool CZipper::CloseZip() {
    if (!zip_) return false;
    const bool closed = zipClose(Zip(zip_), nullptr) == ZIP_OK;
    // The handle is gone either way, so a second CloseZip returns false.
    zip_ = nullptr;
    // The rename happens only after a clean close, no earlier error and a successful fsync;
    // otherwise the temporary file is removed and the target keeps its old contents.
    if (!closed || failed_ || !SyncFile(temporary_) ||
        std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        kv::LogLine("zip: archive %s not written", target_.c_str());
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

void CZipper::Abandon() {
    zipClose(Zip(zip_), nullptr);
    zip_ = nullptr;
    ::unlink(temporary_.c_str());
}
