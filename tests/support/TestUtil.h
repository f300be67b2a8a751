#pragma once
// Small helpers shared by the tests: a private temporary folder and scoped environment values.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// Bounds for a program under test, generous so that a machine loaded several times over stays
// within them: how long an answer on its control socket may take (a command that runs on its
// GUI thread answers after it ran), and how long it may take to end once asked.
constexpr int kControlAnswerMs = 20000;
constexpr std::chrono::seconds kProgramEndLimit{45};

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text with a trailing '/'.
    std::string str() const;
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Folder of the source tree and of the built programs (set by CTest).
std::filesystem::path SourceDir();
std::filesystem::path BinDir();

// `command` on an X server of its own (tools/xvfb_run.sh), with a screen of `screen`
// ("1920x1080x24"): the server picks a free display, so tests side by side never share one.
std::vector<std::string> OnXServer(const std::string& screen, std::vector<std::string> command);
// Whether Xvfb and xauth, which OnXServer needs, are installed.
bool HaveXServer();

// Bytes from a hex text; blanks, newlines and '#' comments to the end of a line are ignored.
std::string FromHex(const std::string& hex);

// Runs `work` on a thread of its own and waits up to `limit` for it to return; false when it did
// not (a deadlock). That thread is then left behind, blocked, so that the suite still ends:
// `work` must own (share) everything it uses.
bool EndsWithin(std::chrono::milliseconds limit, std::function<void()> work);

// A flag that one thread raises once and others wait for, each wait bounded.
class Latch {
public:
    void Open() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limit, [&] { return open_; });
    }
    bool IsOpen() {
        std::lock_guard l(m_);
        return open_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace kvtest
