/*
 * Serves the simulator tests with a polling wait, a program runner that captures standard error,
 * ffmpeg decode checks, clip making and simulator startup. SuiteClip owns the TempDir holding its
 * clip, so the folder lives from Make until Remove or destruction.
 */
#include "support/SimTestKit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace kvtest {

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms. The final call after the deadline lets a condition that became true during
    // the last sleep still count.
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

int RunProgram(const std::vector<std::string>& args, std::string* err) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Standard error goes to the pipe and standard output to /dev/null, so *err holds only
        // diagnostics.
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
    // Reading to end of file before waitpid means a child writing much error text cannot stall on
    // a full pipe.
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (err) *err = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool DecodesCleanly(const std::filesystem::path& file, std::string* err, const std::string& format) {
    const int rc = RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", format, "-i", file.string(), "-f", "null", "-"}, err);
    // With -v error, any text at all is an error, so exit code 0 with messages still fails.
    // ffprobe must then open the file silently too.
    if (rc != 0 || !err->empty()) return false;
    std::string probe;
    return RunProgram({"ffprobe", "-v", "error", "-f", format, file.string()}, &probe) == 0 && probe.empty();
}

bool MakeH264Clip(const std::filesystem::path& dir, const std::string& name, const ClipShape& shape) {
    const std::string out = (dir / name).string();
    // keyint equals min-keyint and scenecut=0, so key pictures fall exactly every keyInterval
    // pictures. With the defaults, 2 seconds at 25 a second give 50 pictures, with keys at 0, 10,
    // 20, 30 and 40. repeat-headers puts parameter sets before each key.
    const std::string key = std::to_string(shape.keyInterval);
    return RunProgram({"ffmpeg",
                       "-nostdin",
                       "-loglevel",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc=size=" + shape.size + ":rate=25",
                       "-t",
                       std::to_string(shape.seconds),
                       "-pix_fmt",
                       "yuv420p",
                       "-c:v",
                       "libx264",
                       "-x264-params",
                       "keyint=" + key + ":min-keyint=" + key + ":scenecut=0:repeat-headers=1:bframes=0",
                       "-f",
                       "h264",
                       out}) == 0 &&
           std::filesystem::exists(out);
}

bool SuiteClip::Make(const ClipShape& shape) {
    // The new TempDir replaces, and so deletes, the folder of any earlier Make.
    dir_ = std::make_unique<TempDir>();
    ok_ = MakeH264Clip(dir_->path(), "clip.h264", shape);
    return ok_;
}

void SuiteClip::Remove() {
    dir_.reset();
    ok_ = false;
}

void StreamClip(kv::sim::DeviceConfig& device, std::uint16_t channels) {
    device.channels = channels;
    device.mainStreams.assign(channels, kv::sim::StreamConfig{"clip.h264", 25});
    device.subStreams.assign(channels, kv::sim::StreamConfig{"clip.h264", 25});
}

std::unique_ptr<kv::sim::SimServer> StartSimServer(const kv::sim::WorldConfig& world,
                                                   const std::filesystem::path& clipDir, std::string* err,
                                                   double speed) {
    kv::sim::SimServerOptions o;
    o.speed = speed;
    o.clipDir = clipDir;
    o.freePorts = true;
    auto server = std::make_unique<kv::sim::SimServer>(world, o);
    if (!server->Start(err)) return nullptr;
    return server;
}

}  // namespace kvtest
