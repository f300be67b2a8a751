/*
 * Writes caller buffers into one file that is opened on the first write, counts the bytes, and
 * closes the file for good once the count reaches kMaxBytes.
 */
#include "playhub/CLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool CLogFile::SetPath(const std::string& path) {
    if (path.empty() || path.size() >= 260) return false;
    path_ = path;
    return true;
}

bool CLogFile::Write(const void* data, std::size_t size) {
    if (stopped_ || path_.empty()) return false;
    // The cap is checked before writing, so the buffer that crosses it is still written whole:
    // with written_ at 10485000, a 1000-byte buffer ends at 10486000, and only the next call
    // stops.
    if (written_ > kMaxBytes - 1) {
        Close();
        stopped_ = true;
        return false;
    }
    if (fd_ < 0) {
        // O_TRUNC empties any earlier file at the path on the first open.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) return false;
    }
    // One buffer is never cut: a short write is retried until all of it is out.
    const auto* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += size;
    return true;
}

void CLogFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
