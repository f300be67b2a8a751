/*
 * Reads a whole store file into memory and sorts each failure into missing, unreadable or too
 * large, so that callers replace only a missing store with defaults. It also turns a read result
 * into text for the log, and renames a bad store aside to its name plus ".bad".
 */
#include "hub/stores/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kv {

StoreBytes ReadStoreFile(const std::string& path, std::size_t maxBytes) {
    StoreBytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        // Only ENOENT counts as missing. Any other open failure, such as a denied permission, is
        // unreadable.
        out.result = errno == ENOENT ? StoreRead::kMissing : StoreRead::kUnreadable;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory or other non-regular file is unreadable; EISDIR is recorded when errno is
        // zero.
        out.error = errno ? errno : EISDIR;
        ::close(fd);
        out.result = StoreRead::kUnreadable;
        return out;
    }
    out.size = static_cast<std::uint64_t>(st.st_size);
    // The size is checked before any allocation. A file of exactly maxBytes is still read.
    if (out.size > maxBytes) {
        ::close(fd);
        out.result = StoreRead::kTooLarge;
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // The loop retries on EINTR and continues after short reads. Bytes added after the fstat are
    // not read.
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = errno;
            ::close(fd);
            out.bytes.clear();
            out.result = StoreRead::kUnreadable;
            return out;
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += static_cast<std::size_t>(n);
    }
    out.bytes.resize(got);
    ::close(fd);
    out.result = StoreRead::kOk;
    return out;
}

std::string DescribeStoreRead(const StoreBytes& read) {
    switch (read.result) {
        case StoreRead::kOk:
            return "read";
        case StoreRead::kMissing:
            return "missing";
        case StoreRead::kUnreadable:
            return "unreadable (errno " + std::to_string(read.error) + ")";
        case StoreRead::kTooLarge:
            return "too large (" + std::to_string(read.size) + " bytes)";
    }
    return "?";
}

std::string SetAsideDamagedStore(const std::string& path) {
    const std::string bad = path + ".bad";
    // On POSIX, rename replaces an existing ".bad" file of the same name.
    return std::rename(path.c_str(), bad.c_str()) == 0 ? bad : std::string();
}

}  // namespace kv
