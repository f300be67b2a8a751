// A program that crashes under the crash reporter: the report names the exception and the
// crashing function with its source line, the core is written when gdb is there, and the
// process ends with exit code 255.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace fs = std::filesystem;

namespace {

// Exit code of crash_child, and the last .rpt file found with its contents.
struct Crash {
    int exitCode = -1;
    std::string report;
    fs::path reportPath;
};

// Folder arguments are passed with a trailing slash; without the helper an empty path is passed.
Crash RunCrashChild(const std::string& kind, const fs::path& folder, const fs::path& fallback,
                    bool helper = true) {
    kvtest::TempDir out;
    Crash c;
    c.exitCode = kvtest::RunToFile(
        {(kvtest::BinDir().parent_path() / "tests/crash_child").string(), folder.string() + "/",
         fallback.string() + "/", helper ? (kvtest::BinDir() / "kelvane-crashdump").string() : "", kind},
        out / "output");
    // Both folders are searched because the report may fall back to the second; a path that is not
    // a folder is skipped, and with several .rpt files the last one listed wins.
    for (const fs::path& dir : {folder, fallback}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".rpt") {
                c.reportPath = e.path();
                c.report = kvtest::ReadFile(e.path());
            }
        }
    }
    return c;
}

// gdb at this path is what the core checks need; without it the test skips them.
bool HaveGdb() {
    return ::access("/usr/bin/gdb", X_OK) == 0;
}

TEST(CrashReport, ASegmentationFaultWritesTheReportWithTheCrashingFunctionAndTheCore) {
    kvtest::TempDir home, state;
    // Runs with the helper, which is what writes the core.
    const Crash c = RunCrashChild("segv", home.path(), state.path());
    EXPECT_EQ(c.exitCode, 255);
    ASSERT_FALSE(c.report.empty());
    EXPECT_TRUE(
        std::regex_match(c.reportPath.filename().string(), std::regex(R"(crash_child\d{4}-\d{6}\.rpt)")));
    // rfind at position 0 checks that the report starts with this text; lines end in CRLF.
    EXPECT_EQ(c.report.rfind("Exception report created by \r\nCreated time  ", 0), 0u) << c.report;
    EXPECT_NE(c.report.find("crash_child version 1.2.3\r\n===="), std::string::npos);
    EXPECT_NE(c.report.find("Operating System:      "), std::string::npos);
    EXPECT_NE(c.report.find("Processor Information: Vendor: "), std::string::npos);
    EXPECT_NE(c.report.find("Memory Information:    Memory Used "), std::string::npos);
    EXPECT_NE(c.report.find("Exception code: C0000005 ACCESS_VIOLATION\r\nFault address:  "),
              std::string::npos);
    const auto stack = c.report.find("\r\nCall stack:\r\n-----------\r\n\r\n");
    ASSERT_NE(stack, std::string::npos) << c.report;
    // The first frame is the faulting function, with its source line.
    const std::string frames = c.report.substr(stack);
    // The pattern takes the first frame that has a source file and line: groups 2 and 3 are the
    // function and file name.
    const std::smatch first = [&] {
        std::smatch m;
        std::regex_search(
            frames, m,
            std::regex(R"(\r\n([0-9A-F]+):[0-9A-F]+  crash_child (\S+)\+[0-9A-F]+  (\S+) line (\d+)\r\n)"));
        return m;
    }();
    ASSERT_FALSE(first.empty()) << frames;
    EXPECT_EQ(first[2], "CrashingFunction");
    EXPECT_EQ(first[3], "CrashChild.cpp");
    EXPECT_NE(frames.find(" main+"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(c.reportPath.c_str(), &st), 0);
    // The report is readable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The report checks above still count when the test is skipped here.
    if (!HaveGdb()) GTEST_SKIP() << "gdb is not installed: no core";
    const fs::path dump = home / "crash_child.dmp";
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_EQ(kvtest::ReadFile(dump).substr(0, 4),
              "\x7f"
              "ELF");
    ASSERT_EQ(::stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the core holds the program's memory";
    // gdb itself finds the crashing function in the core.
    kvtest::TempDir out;
    // gdb reads the executable for symbols and the core for the stack, then prints a backtrace and
    // quits.
    kvtest::RunToFile({"/usr/bin/gdb", "-nx", "-batch", "-ex", "bt",
                       (kvtest::BinDir().parent_path() / "tests/crash_child").string(), dump.string()},
                      out / "bt");
    EXPECT_NE(kvtest::ReadFile(out / "bt").find("CrashingFunction"), std::string::npos)
        << kvtest::ReadFile(out / "bt");
}

// An uncaught exception reaches std::terminate, which by default calls abort, so "throw" expects
// the same line as "abort".
TEST(CrashReport, OtherFaultsNameTheirExceptions) {
    struct Case {
        const char* kind;
        const char* line;
    } cases[] = {
        {"fpe", "Exception code: C0000094 INT_DIVIDE_BY_ZERO"},
        {"abort", "Exception code: 40000015 Aborted"},
        {"throw", "Exception code: 40000015 Aborted"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        kvtest::TempDir home, state;
        // Without the helper: the report still has the fault and the frames the C library names.
        const Crash c = RunCrashChild(k.kind, home.path(), state.path(), false);
        EXPECT_EQ(c.exitCode, 255);
        EXPECT_NE(c.report.find(k.line), std::string::npos) << c.report;
        EXPECT_NE(c.report.find("Call stack:"), std::string::npos);
        // No helper was given, so no core is written.
        EXPECT_FALSE(fs::exists(home / "crash_child.dmp"));
    }
}

// base/file is a regular file, so the report cannot go there and must land in the state folder.
TEST(CrashReport, AProgramFolderThatCannotBeWrittenSendsTheReportToTheStateFolder) {
    kvtest::TempDir base, state;
    kvtest::WriteFile(base / "file", "not a folder");
    const Crash c = RunCrashChild("segv", base / "file", state.path());
    EXPECT_EQ(c.exitCode, 255);
    EXPECT_EQ(c.reportPath.parent_path(), state.path());
    EXPECT_NE(c.report.find("ACCESS_VIOLATION"), std::string::npos);
}

}  // namespace
