#include "PlaySimKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace playsim {

std::vector<Recording> Recordings(std::uint16_t typeA, std::uint16_t typeB) {
    return {{0, typeA, kDay + 8 * 3600, 20},
            {0, typeB, kDay + 9 * 3600, 6},
            {0, typeA, kDay - 3600, 30},
            {1, typeA, kDay + 10 * 3600, 10}};
}

int Run(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        if (out) out->append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeClip(const std::filesystem::path& path) {
    const int rc = Run({"ffmpeg",
                        "-nostdin",
                        "-loglevel",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=size=176x144:rate=25",
                        "-t",
                        "1",
                        "-pix_fmt",
                        "yuv420p",
                        "-c:v",
                        "libx264",
                        "-x264-params",
                        "keyint=5:min-keyint=5:scenecut=0:repeat-headers=1:bframes=0",
                        "-f",
                        "h264",
                        path.string()},
                       nullptr);
    return rc == 0 && std::filesystem::exists(path);
}

bool HaveFfprobe() {
    return Run({"ffprobe", "-version"}, nullptr) == 0;
}

std::string ProbeVideoCodec(const std::filesystem::path& file) {
    std::string out;
    const int rc = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name", "-of", "csv=p=0", file.string()},
                       &out);
    if (rc != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ','))
        out.pop_back();
    return out;
}

kv::sim::DeviceConfig Device(const std::string& name, std::uint32_t family, const std::string& password,
                             std::uint8_t firstChannel, const std::vector<Recording>& recordings) {
    kv::sim::DeviceConfig d;
    d.name = name;
    d.family = family;
    d.address = "127.0.0.1";
    d.user = "admin";
    d.password = password;
    d.channels = 2;
    d.firstChannel = firstChannel;
    d.mainStreams.assign(2, kv::sim::StreamConfig{"clip.h264", 25});
    d.subStreams.assign(2, kv::sim::StreamConfig{"clip.h264", 25});
    for (const auto& r : recordings)
        d.recordings.push_back({r.channel, r.type, r.start, r.duration});
    return d;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

}  // namespace playsim
