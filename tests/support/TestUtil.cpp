/*
 * Implements the shared test helpers. A mkdtemp folder is removed recursively, environment values
 * are restored on destruction, and the source and build folders come from the environment. Also
 * builds an X server command line, decodes hex text and gives a piece of work a bounded wait on
 * its own thread.
 */
#include "support/TestUtil.h"

#include <unistd.h>

#include <iterator>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kvtest {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp overwrites XXXXXX in place, so the buffer then holds the created folder's name.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str() const { return path_.string() + "/"; }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The earlier value is saved before the change, so the destructor restores it or unsets a
    // variable that did not exist.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

static std::filesystem::path EnvPath(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? std::filesystem::path(v) : std::filesystem::path(fallback);
}

std::filesystem::path SourceDir() { return EnvPath("KV_SOURCE_DIR", "."); }
std::filesystem::path BinDir() { return EnvPath("KV_BIN_DIR", "."); }

std::vector<std::string> OnXServer(const std::string& screen, std::vector<std::string> command) {
    std::vector<std::string> line{(SourceDir() / "tools/xvfb_run.sh").string(), "--screen", screen};
    line.insert(line.end(), std::make_move_iterator(command.begin()), std::make_move_iterator(command.end()));
    return line;
}

bool HaveXServer() { return ::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xauth", X_OK) == 0; }

std::string FromHex(const std::string& hex) {
    std::string out;
    int hi = -1;
    bool comment = false;
    for (char c : hex) {
        if (comment) {
            if (c == '\n') comment = false;
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            // Two digits make one byte, high digit first: "4a" gives 4*16+10 = 74.
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    // A digit left without a partner, as in "abc", throws.
    if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

bool EndsWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The worker holds done by shared_ptr, so after a detach its flag and condition variable
    // outlive this call.
    std::thread worker([done, work = std::move(work)] {
        work();
        std::lock_guard l(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock l(done->mutex);
    if (!done->cv.wait_for(l, limit, [&] { return done->done; })) {
        // Detaching is required because destroying a joinable std::thread calls std::terminate.
        worker.detach();
        return false;
    }
    l.unlock();
    worker.join();
    return true;
}

}  // namespace kvtest
