// The devicedat tool on a two-entry "device.dat" made from the golden entries.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "support/TestUtil.h"

namespace {

// Outcome of one run: status stays -1 when the pipes cannot be made or the tool ends by a signal,
// and becomes 127 when execv fails in the child.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until read returns 0 at end of input or a negative value on error, then closes the
// descriptor, so each read end is drained and closed exactly once.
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
    // In the child the write ends of both pipes become stdout and stderr and the read ends are
    // closed; _exit skips the parent's atexit handlers and stdio buffers, and 127 marks a tool
    // that could not be started.
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // argv starts with the tool path, then the arguments, then the null entry execv needs; the
        // strings stay alive until exec replaces the process image.
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // The parent must close its copies of the write ends, or Drain would never see end of file,
    // because an open writer keeps each pipe alive.
    close(out[1]);
    close(err[1]);
    RunResult r;
    // Outputs are small, far below a pipe's buffer, so reading one after the other cannot stall.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    // The child is reaped only after both outputs have reached end of file.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The input file: the two golden entries back to back; the other tests treat each entry as 2656
// bytes, so the file holds 5312.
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
    // The second entry has 16 channels with empty names: ": \"\"" for the first, then ", \"\""
    // fifteen times.
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += i == 0 ? ": \"\"" : ", \"\"";
    EXPECT_EQ(
        r.out,
        "2 entries\n"
        "#0 vendor type 1 id 7 address 192.168.1.64 control 8000 media 8001 user \"admin\" name \"Lobby\" "
        "channels 4: \"Gate\", \"Hall\", \"\", \"\"\n"
        "#1 vendor type 4 id 42 address nvr.example.org control 5000 media 5001 user \"\" name "
        "\"\xe5\xa4\xa7\xe5\x8e\x85\" channels 16" +
            sixteen + "\n");
}

// A file that is not a "device.dat" is said to be none, with the reason, and nothing of it is
// printed as entries.
TEST(DeviceDatTool, FileThatIsNoDeviceFileIsSaidToBeNone) {
    // Only the first entry is kept as the base that most cases change in place.
    const std::string entry = TwoEntries().substr(0, 2656);
    // Overwrites bytes at an offset without changing the length, so the entry stays 2656 bytes and
    // only its content is wrong; offsets are 4 plus a field offset, since the record follows the
    // 4-byte vendor type, e.g. the record's own type at 4 + 132.
    auto with = [&](std::size_t at, const std::string& bytes) {
        std::string e = entry;
        e.replace(at, bytes.size(), bytes);
        return e;
    };
    // Each case names the first fault found; in the record case entry #0 is whole and valid, yet
    // stdout must stay empty, so the file is judged as a whole before anything is printed; for the
    // random bytes, four 0xA5 bytes read as one 32-bit value give 2779096485.
    struct Case {
        const char* name;
        std::string bytes;
        std::string why;
    } cases[] = {
        {"a short text", "[Login]\nUserID=1\n", "17 bytes, less than one entry (2656 bytes)"},
        {"an unknown vendor type", with(0, std::string("\x39\x05\0\0", 4)),
         "entry #0: vendor type 1337 is no device family"},
        {"a record of another type", entry + with(4 + 132, "\x05"),
         "entry #1: the record names vendor type 5, the entry 1"},
        {"a channel count beyond the slots", with(4 + 8, std::string("\x21\0\0\0", 4)),
         "entry #0: channel count 33"},
        {"a user name without its end", with(4 + 112, "12345678"),
         "entry #0: the user name or password field holds no text"},
        {"a channel name without its end", with(4 + 248 + 64, std::string(64, 'x')),
         "entry #0: the name of channel 1 holds no text"},
        {"random bytes", std::string(3 * 2656, '\xa5'),
         "entry #0: vendor type 2779096485 is no device family"},
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::WriteFile(dir / "device.dat", c.bytes);
        const RunResult r = RunTool({(dir / "device.dat").string()});
        // Status 3 is kept for a file that is no device file, apart from 1 for a missing file or
        // no argument and 2 for a trailing partial entry.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "devicedat: " + (dir / "device.dat").string() + " is no device file: " + c.why + "\n");
    }
}

TEST(DeviceDatTool, ReportsAPartialEntryAfterTheWholeOnes) {
    kvtest::TempDir dir;
    std::string bytes = TwoEntries();
    // Dropping 10 of 5312 bytes leaves the first entry whole and 2646 bytes of the second starting
    // at offset 2656; the tool must still print entry #0, report the rest on stderr and exit with
    // 2.
    bytes.resize(bytes.size() - 10);
    kvtest::WriteFile(dir / "device.dat", bytes);
    const RunResult r = RunTool({(dir / "device.dat").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.out,
        "1 entry\n#0 vendor type 1 id 7 address 192.168.1.64 control 8000 media 8001 user \"admin\" name "
        "\"Lobby\" channels 4: \"Gate\", \"Hall\", \"\", \"\"\n");
    EXPECT_NE(r.err.find("2646 bytes at offset 2656"), std::string::npos) << r.err;
}

// An empty file counts as a valid file with zero entries and exits 0, while a missing file and a
// call without arguments both exit 1.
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
