/*
 * Runs a program through fork and execvp with its standard output and standard error on two pipes.
 * It drains both with poll until each reaches end of file, then reaps the child for its exit code.
 * Also splits ffprobe's key=value text into pairs and looks keys up.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace kvtest {

ProgramResult RunProgram(const std::vector<std::string>& argv) {
    ProgramResult r;
    int out[2], err[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // execvp searches PATH, so "ffprobe" needs no full path. A failed exec ends the child with
        // 127, which becomes exitCode.
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0 && pid > 0) {
        // Sixty seconds with no output on either pipe ends the reading early; the child is still
        // awaited below.
        if (poll(fds, 2, 60000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable, so a closed pipe reads 0 bytes and is closed here. poll
            // ignores the entry once its fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

std::vector<std::pair<std::string, std::string>> KeyValues(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& kv, const std::string& key,
                  int nth) {
    for (const auto& [k, v] : kv)
        if (k == key && --nth == 0) return v;
    return {};
}

std::string ProbeVideoCodec(const std::filesystem::path& file) {
    const auto r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name", "-of", "default=noprint_wrappers=1", file.string()});
    return r.exitCode == 0 ? Value(KeyValues(r.out), "codec_name") : std::string();
}

}  // namespace kvtest
