/*
 * Builds simulator device configurations for playback tests and runs external programs to check
 * for and query ffprobe. Recordings returns a fixed list, and Device copies that list into a
 * kv::sim::DeviceConfig that logs in on the loopback address. Run is the one process launcher:
 * HaveFfprobe and ProbeVideoCodec both go through it and rely on its exit-status convention, where
 * -1 means the program could not be started or did not exit normally.
 */
#include "PlaySimKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace playsim {

// Three recordings are on channel 0 and one is on channel 1. Two of channel 0's use typeA and one
// uses typeB. The one starting 3600 before kDay lies outside the span that the other three start
// in, after kDay.
std::vector<Recording> Recordings(std::uint16_t typeA, std::uint16_t typeB) {
    return {{0, typeA, kDay + 8 * 3600, 20},
            {0, typeB, kDay + 9 * 3600, 6},
            {0, typeA, kDay - 3600, 30},
            {1, typeA, kDay + 10 * 3600, 10}};
}

// Returns the child's exit code, or -1 if the pipe or spawn fails or the child ends by a signal.
// When out is non-null, the child's whole standard output is appended to it.
int Run(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdin and stderr go to /dev/null, so only stdout reaches the pipe and the child
    // never waits on input.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The child closes its copy of the read end, so only the parent holds it.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // posix_spawnp takes non-const char*, so the arguments are copied into strings the function
    // owns. The pointer array must stay null-terminated.
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, ptrs[0], &fa, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its write end before reading; otherwise read would never see
    // end-of-file while the parent itself kept the pipe open.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    // Reads until end-of-file or an error. Output is still drained when out is null, so the child
    // cannot block on a full pipe.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        if (out) out->append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaps the child after the pipe is drained, so no zombie is left behind.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveFfprobe() {
    // Any non-zero or failed run counts as ffprobe being absent.
    return Run({"ffprobe", "-version"}, nullptr) == 0;
}

std::string ProbeVideoCodec(const std::filesystem::path& file) {
    std::string out;
    const int rc = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name", "-of", "csv=p=0", file.string()},
                       &out);
    // Returns an empty string on any failure. A file with no video stream also gives whatever
    // ffprobe printed, which may be empty.
    if (rc != 0) return {};
    // The csv output ends with a newline and possibly a carriage return or a trailing comma. These
    // are stripped from the end only, for example "h264\n" becomes "h264".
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
    d.firstChannel = firstChannel;
    // Applied before the recordings are appended, so the recordings added next are not affected by
    // it.
    kvtest::StreamClip(d, 2);
    for (const auto& r : recordings)
        d.recordings.push_back({r.channel, r.type, r.start, r.duration});
    return d;
}

}  // namespace playsim
