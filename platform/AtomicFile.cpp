#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Log.h"

namespace kv {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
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

constexpr std::size_t kTempSuffix = 6;  // the XXXXXX of mkostemp
constexpr int kCreateAttempts = 3;

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Temporaries of this store that a killed save left behind: ".<name>.tmp-XXXXXX" files that no
// writer holds. Every writer keeps its temporary locked until the rename, so a save running
// beside this one (the other program) keeps its file.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;
    const std::string prefix = "." + BaseOf(target) + ".tmp-";
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Never through a link: only a file of this folder is ever removed.
        Fd fd(::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};
        if (!fd.Valid() || ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save in progress
        struct stat named {};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
            LogLine("removed %s/%s left by an unfinished save", folder.c_str(), name.c_str());
        }
    }
}

TemporaryFile::~TemporaryFile() {
    Discard();
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), fd_(other.fd_), lock_(other.lock_) {
    other.path_.clear();
    other.fd_ = other.lock_ = -1;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        lock_ = other.lock_;
        other.path_.clear();
        other.fd_ = other.lock_ = -1;
    }
    return *this;
}

// The lock is held on a descriptor of its own, so that the written one can be closed (and its
// late errors seen) before the rename while the temporary stays locked until the rename is done.
bool TemporaryFile::Create(const std::string& target, unsigned mode) {
    Discard();
    target_ = target;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string temp = FolderOf(target) + "/." + BaseOf(target) + ".tmp-XXXXXX";
        // mkostemp opens with O_CREAT|O_EXCL, so the name can never be a planted file or link.
        Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (!fd.Valid()) return false;
        Fd held(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // A cleaner of another process may have taken it before it was locked: make another.
        if (held.Valid() && ::flock(held.Get(), LOCK_EX) == 0 && ::fstat(held.Get(), &st) == 0 &&
            st.st_nlink > 0) {
            path_ = std::move(temp);
            fd_ = fd.Release();
            lock_ = held.Release();
            // The mode is set explicitly so that the umask cannot widen or narrow it.
            if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0) return true;
            const int err = errno;
            Discard();
            errno = err;
            return false;
        }
        ::unlink(temp.c_str());
    }
    errno = EAGAIN;
    return false;
}

bool TemporaryFile::Finish() {
    if (fd_ < 0) return false;
    const bool synced = ::fsync(fd_) == 0;
    const int err = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced) errno = err;
    return synced && closed;
}

bool TemporaryFile::Commit() {
    if (path_.empty() || fd_ >= 0 || ::rename(path_.c_str(), target_.c_str()) != 0) return false;
    path_.clear();
    Discard();
    return true;
}

void TemporaryFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    if (lock_ >= 0) ::close(lock_);
    fd_ = lock_ = -1;
    path_.clear();
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
    if (path.empty() || path.back() == '/') return false;
    RemoveStaleTemporaries(path);
    TemporaryFile temp;
    if (!temp.Create(path, mode)) {
        LogLine("cannot create a temporary file for %s (errno %d)", path.c_str(), errno);
        return false;
    }
    const auto fail = [&](const char* what) {
        LogLine("cannot save %s: %s failed (errno %d)", path.c_str(), what, errno);
        return false;
    };
    if (!WriteAll(temp.Descriptor(), bytes)) return fail("write");
    if (!temp.Finish()) return fail("fsync or close");
    if (!temp.Commit()) return fail("rename");
    // Make the rename itself durable.
    Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
