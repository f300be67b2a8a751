#include "VendorTestKit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "device/MediaPacket.h"

namespace kvtest {

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int RunProgram(const std::vector<std::string>& args, std::string* err) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(pipeFd[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        close(pipeFd[0]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (err) *err = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeH264Clip(const std::filesystem::path& dir, const std::string& name) {
    const std::string out = (dir / name).string();
    return RunProgram({"ffmpeg",
                       "-nostdin",
                       "-loglevel",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc=size=352x288:rate=25",
                       "-t",
                       "2",
                       "-pix_fmt",
                       "yuv420p",
                       "-c:v",
                       "libx264",
                       "-x264-params",
                       "keyint=10:min-keyint=10:scenecut=0:repeat-headers=1:bframes=0",
                       "-f",
                       "h264",
                       out}) == 0 &&
           std::filesystem::exists(out);
}

std::string VideoPayloads(const std::vector<FakeHub::Packet>& packets, std::uint32_t deviceId, int channel) {
    std::string out;
    bool started = false;
    for (const auto& p : packets) {
        if (p.deviceId != deviceId || p.channel != channel) continue;
        if (kv::PacketKind(p.bytes) != kv::MediaKind::Video) continue;
        if (!started && !kv::IsKeyFramePacket(p.bytes)) continue;
        started = true;
        out.append(reinterpret_cast<const char*>(p.bytes.data()) + kv::MediaPacketLayout::kVideoPrefix,
                   p.bytes.size() - kv::MediaPacketLayout::kVideoPrefix);
    }
    return out;
}

bool DecodesCleanly(const std::filesystem::path& file, std::string* err) {
    const int rc = RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", file.string(), "-f", "null", "-"}, err);
    if (rc != 0 || !err->empty()) return false;
    std::string probe;
    return RunProgram({"ffprobe", "-v", "error", "-f", "h264", file.string()}, &probe) == 0 && probe.empty();
}

std::vector<std::string> CallLog::Take() {
    std::lock_guard l(m_);
    auto out = std::move(calls_);
    calls_.clear();
    return out;
}

std::vector<std::string> CallLog::Calls() const {
    std::lock_guard l(m_);
    return calls_;
}

}  // namespace kvtest
