#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Log.h"

namespace kv {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // close() can report a late write error (NFS, quota); callers that care check it.
    bool Close() {
        if (fd_ < 0) return true;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    if (path.empty() || path.back() == '/') return false;
    const std::string folder = FolderOf(path);
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + base + ".tmp-XXXXXX";

    // mkostemp opens with O_CREAT|O_EXCL, so the name can never be a planted file or link.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        LogLine("cannot create a temporary file for %s (errno %d)", path.c_str(), errno);
        return false;
    }
    const auto fail = [&](const char* what) {
        const int err = errno;
        fd.Close();
        ::unlink(temp.c_str());
        LogLine("cannot save %s: %s failed (errno %d)", path.c_str(), what, err);
        return false;
    };
    // The mode is set explicitly so that the umask cannot widen or narrow it.
    if (::fchmod(fd.Get(), static_cast<mode_t>(mode & 07777)) != 0) return fail("fchmod");
    if (!WriteAll(fd.Get(), bytes)) return fail("write");
    if (::fsync(fd.Get()) != 0) return fail("fsync");
    if (!fd.Close()) return fail("close");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename");
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    out = std::move(data);
    return true;
}

bool MakeDirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    partial.reserve(path.size());
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && partial != "/") {
                if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kv
