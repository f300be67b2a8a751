// The devicedat tool on a two-entry "device.dat" made from the golden entries.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "support/TestUtil.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
}

// Runs the tool without a shell and collects what it prints.
RunResult RunTool(const std::vector<std::string>& args) {
    const std::string tool = (kvtest::BinDir() / "devicedat").string();
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    RunResult r;
    // Outputs are small, far below a pipe's buffer, so reading one after the other cannot stall.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string TwoEntries() {
    const auto a = kvtest::DeviceFixture("device_dat_entry");
    const auto b = kvtest::DeviceFixture("device_dat_entry2");
    std::string bytes(a.begin(), a.end());
    bytes.append(b.begin(), b.end());
    return bytes;
}

TEST(DeviceDatTool, PrintsEveryEntry) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "device.dat", TwoEntries());
    const RunResult r = RunTool({(dir / "device.dat").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "2 entries\n"
        "#0 type 1 id 7 address 192.168.1.64 control 8000 media 8001 name \"Lobby\" channels 4\n"
        "#1 type 4 id 42 address nvr.example.org control 5000 media 5001 name \"\xe5\xa4\xa7\xe5\x8e\x85\" "
        "channels 16\n");
}

TEST(DeviceDatTool, ReportsAPartialEntryAfterTheWholeOnes) {
    kvtest::TempDir dir;
    std::string bytes = TwoEntries();
    bytes.resize(bytes.size() - 10);
    kvtest::WriteFile(dir / "device.dat", bytes);
    const RunResult r = RunTool({(dir / "device.dat").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.out,
        "1 entry\n#0 type 1 id 7 address 192.168.1.64 control 8000 media 8001 name \"Lobby\" channels 4\n");
    EXPECT_NE(r.err.find("2646 bytes at offset 2656"), std::string::npos) << r.err;
}

TEST(DeviceDatTool, EmptyMissingAndNoArguments) {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "device.dat", "");
    const RunResult empty = RunTool({(dir / "device.dat").string()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "0 entries\n");
    EXPECT_EQ(RunTool({(dir / "missing.dat").string()}).status, 1);
    EXPECT_EQ(RunTool({}).status, 1);
}

}  // namespace
