/*
 * Tests RegistryStore, which keeps registry-style keys and typed values in an INI file and mirrors
 * one Run value into a desktop autostart entry. The fixture builds each store over a fresh
 * temporary directory, so a second Store() call reads the file the first one wrote. Cases cover
 * case-insensitive names, byte-exact data, deletion rules, two processes writing at once, damaged
 * lines, file permissions, the XDG default location and the autostart entry.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ChildProcess.h"
#include "support/TestUtil.h"

namespace {

constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class Registry : public testing::Test {
protected:
    // Each call builds a new object over the same two paths: the store file under kelvane/ and the
    // autostart directory beside it.
    kv::RegistryStore Store() const {
        return kv::RegistryStore((dir_ / "kelvane/registry.ini").string(), (dir_ / "autostart").string());
    }
    // REG_SZ as the Windows callers write it: the text and its terminating zero.
    static std::string Sz(std::string_view s) { return std::string(s) + '\0'; }
    kvtest::TempDir dir_;
};

TEST_F(Registry, WritingCreatesTheKeyAndEveryMissingParent) {
    auto reg = Store();
    EXPECT_FALSE(reg.KeyExists(kVersionKey));
    // Only the deepest key is named; the checks after it show that every ancestor now exists and
    // that key lookups ignore case.
    ASSERT_TRUE(reg.SetValue(kVersionKey, "Kelvane", kv::kRegSz, Sz("/opt/kelvane/Kelvane")));
    EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
    EXPECT_TRUE(reg.KeyExists("software\\microsoft\\WINDOWS"));
    EXPECT_TRUE(reg.KeyExists(kVersionKey));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Other"));
    EXPECT_EQ(reg.SubKeys("SOFTWARE"), (std::vector<std::string>{"Microsoft"}));
    // A second store object over the same file sees the same values.
    std::uint32_t type = 0;
    std::string data;
    // Written as Kelvane, read as kelvane: value names also ignore case.
    ASSERT_TRUE(Store().QueryValue(kVersionKey, "kelvane", type, data));
    EXPECT_EQ(type, kv::kRegSz);
    EXPECT_EQ(data, Sz("/opt/kelvane/Kelvane"));
}

TEST_F(Registry, ValuesKeepTypeAndExactBytes) {
    auto reg = Store();
    struct Case {
        std::string name;
        std::uint32_t type;
        std::string data;
    };
    // Names include the empty name, INI syntax characters (=, ;, trailing space), @ and a percent
    // sequence; data includes NULs, a newline, high bytes and nothing at all; one type is a bare
    // number. Each must read back unchanged.
    const Case cases[] = {
        {"Text", kv::kRegSz, Sz("abc")},
        {"Chinese", kv::kRegSz, Sz("监控")},
        {"Dword", kv::kRegDword, std::string("\x01\x00\x00\x80", 4)},
        {"Binary", kv::kRegBinary, std::string("\x00\xFF\n=;[\r", 7)},
        {"Empty", kv::kRegBinary, ""},
        {"", kv::kRegSz, Sz("default value")},
        {"=odd; name ", 7, "x"},
        {"@", kv::kRegNone, "at"},
        {"%41", kv::kRegSz, Sz("percent")},
    };
    // Written under Software\\Kelvane and read under SOFTWARE\\KELVANE below.
    for (const auto& c : cases)
        ASSERT_TRUE(reg.SetValue("Software\\Kelvane", c.name, c.type, c.data)) << c.name;
    for (const auto& c : cases) {
        std::uint32_t type = 99;
        std::string data;
        ASSERT_TRUE(reg.QueryValue("SOFTWARE\\KELVANE", c.name, type, data)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    // Names come back in the order they were first written.
    EXPECT_EQ(reg.ValueNames("Software\\Kelvane"), names);

    // A REG_SZ of three letters is four bytes stored; the reader drops exactly one.
    std::uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(reg.QueryValue("Software\\Kelvane", "Text", type, data));
    EXPECT_EQ(data.size(), 4u);

    // A name differing only in case overwrites Text, so reading text yields the new type.
    ASSERT_TRUE(reg.SetValue("Software\\Kelvane", "TEXT", kv::kRegDword, std::string(4, '\0')));
    ASSERT_TRUE(reg.QueryValue("Software\\Kelvane", "text", type, data));
    EXPECT_EQ(type, kv::kRegDword);
}

TEST_F(Registry, MissingValuesAndKeysAreReportedAsSuch) {
    auto reg = Store();
    std::uint32_t type = 5;
    std::string data = "untouched";
    // A missing key, or a missing value under an existing key, makes every query and delete return
    // false.
    EXPECT_FALSE(reg.QueryValue("Nope", "x", type, data));
    ASSERT_TRUE(reg.SetValue("A", "x", kv::kRegSz, Sz("1")));
    EXPECT_FALSE(reg.QueryValue("A", "y", type, data));
    EXPECT_FALSE(reg.DeleteValue("A", "y"));
    EXPECT_FALSE(reg.DeleteValue("Nope", "x"));
    EXPECT_FALSE(reg.DeleteKey("Nope"));
    EXPECT_FALSE(reg.DeleteTree("Nope"));
    EXPECT_TRUE(reg.DeleteValue("a", "X"));
    EXPECT_FALSE(reg.QueryValue("A", "x", type, data));
    EXPECT_TRUE(reg.KeyExists("A"));  // the key stays without values
    EXPECT_TRUE(reg.ValueNames("A").empty());
}

TEST_F(Registry, DeletingKeysAndTrees) {
    auto reg = Store();
    // Root gets children A (with A1 and A2\\deep), B and an empty C from CreateKey; Rooted starts
    // with the same letters but is not under Root and must survive deleting it.
    ASSERT_TRUE(reg.SetValue("Root\\A\\A1", "v", kv::kRegSz, Sz("1")));
    ASSERT_TRUE(reg.SetValue("Root\\A\\A2\\deep", "v", kv::kRegSz, Sz("2")));
    ASSERT_TRUE(reg.SetValue("Root\\B", "v", kv::kRegSz, Sz("3")));
    ASSERT_TRUE(reg.SetValue("Rooted", "v", kv::kRegSz, Sz("4")));  // shares a prefix, not a parent
    ASSERT_TRUE(reg.CreateKey("Root\\C"));
    EXPECT_EQ(reg.SubKeys("root"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(reg.SubKeys("Root\\A"), (std::vector<std::string>{"A1", "A2"}));

    // DeleteKey refuses a key that still has subkeys.
    EXPECT_FALSE(reg.DeleteKey("Root\\A"));  // still has subkeys
    EXPECT_TRUE(reg.DeleteKey("Root\\A\\A1"));
    EXPECT_FALSE(reg.KeyExists("Root\\A\\A1"));

    // DeleteTree removes the key and everything below it, matched case-insensitively, and leaves
    // the siblings B and C.
    EXPECT_TRUE(reg.DeleteTree("ROOT\\a"));
    EXPECT_FALSE(reg.KeyExists("Root\\A"));
    EXPECT_FALSE(reg.KeyExists("Root\\A\\A2\\deep"));
    EXPECT_EQ(reg.SubKeys("Root"), (std::vector<std::string>{"B", "C"}));

    EXPECT_TRUE(reg.DeleteTree("Root"));
    EXPECT_FALSE(reg.KeyExists("Root"));
    std::uint32_t type = 0;
    std::string data;
    EXPECT_TRUE(reg.QueryValue("Rooted", "v", type, data));
}

// Kelvane and Player write the same store; neither may lose the other's values.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    // After fork, parent and child each write 60 distinct names to one key through their own store
    // objects; if either write lost the other's values, the final count would fall below 120.
    constexpr int kEach = 60;
    const auto writeMany = [this](const char* prefix) {
        auto reg = Store();
        for (int i = 0; i < kEach; ++i)
            if (!reg.SetValue("Software\\Kelvane", prefix + std::to_string(i), kv::kRegDword, "1234"))
                return 1;
        return 0;
    };
    const pid_t child = fork();
    // _exit ends the child without running the test's destructors, so the temporary directory is
    // left to the parent.
    if (child == 0) _exit(writeMany("child"));
    const int parentResult = writeMany("parent");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(parentResult, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Store().ValueNames("Software\\Kelvane").size(), 2u * kEach);
}

// A hand-edited or damaged store: bad values read as missing, and a write keeps every line.
TEST_F(Registry, DamagedValuesReadAsMissingAndAreKept) {
    auto reg = Store();
    std::filesystem::create_directories(dir_ / "kelvane");
    // The good line shows the format, name=type:hex data. The others each break one part:
    // odd-length hex, non-hex digits, no colon, a type too large for 32 bits; a comment and a line
    // without = sit around them.
    const std::string damaged =
        "; edited by hand\n"
        "[A]\n"
        "odd=1:abc\n"
        "nohex=1:zz\n"
        "nocolon=616263\n"
        "hugetype=99999999999:00\n"
        "good=4:01000000\n"
        "junk line\n";
    kvtest::WriteFile(reg.FilePath(), damaged);
    std::uint32_t type = 0;
    std::string data;
    for (const char* name : {"odd", "nohex", "nocolon", "hugetype"})
        EXPECT_FALSE(reg.QueryValue("A", name, type, data)) << name;
    ASSERT_TRUE(reg.QueryValue("A", "good", type, data));
    EXPECT_EQ(type, kv::kRegDword);
    EXPECT_EQ(data, std::string("\x01\0\0\0", 4));
    ASSERT_TRUE(reg.SetValue("B", "new", kv::kRegSz, Sz("x")));
    // After a write to another section the original text is still the file's exact prefix, so
    // unreadable lines are neither dropped nor rewritten.
    EXPECT_EQ(kvtest::ReadFile(reg.FilePath()).substr(0, damaged.size()), damaged);
}

TEST_F(Registry, TheStoreFileIsPrivate) {
    auto reg = Store();
    ASSERT_TRUE(reg.SetValue("A", "x", kv::kRegSz, Sz("1")));
    // Masking with perms::all drops file-type bits; group and others must have no access.
    EXPECT_EQ(std::filesystem::status(reg.FilePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Registry, DefaultLocationFollowsXdgConfigHome) {
    kvtest::ScopedEnv env("XDG_CONFIG_HOME", dir_.path().string());
    kv::RegistryStore reg;
    EXPECT_EQ(reg.FilePath(), dir_.str() + "kelvane/registry.ini");
    EXPECT_EQ(reg.AutostartFile(), dir_.str() + "autostart/Kelvane.desktop");
}

// desktop-file-validate is the outside judge of the entry we write.
std::string Validate(const std::string& file) {
    // Returns "" for a clean pass, "missing" when the tool is not installed, otherwise the tool's
    // combined output with a prefix.
    const std::string tool = "/usr/bin/desktop-file-validate";
    if (access(tool.c_str(), X_OK) != 0) return "missing";
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends both standard output and error into the pipe and exits with 127 if execl
        // fails.
        dup2(out[1], 1);
        dup2(out[1], 2);
        execl(tool.c_str(), tool.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close its own write end, or read would never reach end of file.
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed: " + text;
    // Warnings and errors both print the file name; a clean entry prints nothing.
    return text.empty() ? "" : "complaints: " + text;
}

TEST_F(Registry, RunValueMaintainsTheAutostartEntry) {
    auto reg = Store();
    const std::string file = reg.AutostartFile();
    struct Case {
        std::string value;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/kelvane/Kelvane", "/opt/kelvane/Kelvane"},
        {"/home/op/My Kelvane/Kelvane", "\"/home/op/My Kelvane/Kelvane\""},
        {"\"/home/op/My Kelvane/Kelvane\" --autorun", "\"/home/op/My Kelvane/Kelvane\" --autorun"},
        {"/opt/a$b`c\"d\\e/Kelvane", "\"/opt/a\\\\$b\\\\`c\\\\\"d\\\\\\\\e/Kelvane\""},
        {"/opt/100%/Kelvane", "/opt/100%%/Kelvane"},
    };
    for (const auto& c : cases) {
        // Each write of the Run value Kelvane rewrites the whole entry, compared in full.
        ASSERT_TRUE(reg.SetValue(kv::kRunKeyPath, "Kelvane", kv::kRegSz, Sz(c.value))) << c.value;
        const std::string entry = kvtest::ReadFile(file);
        EXPECT_EQ(entry,
                  "[Desktop Entry]\nType=Application\nName=Kelvane\nExec=" + c.exec + "\nTerminal=false\n");
        const std::string verdict = Validate(file);
        // Without the tool the entry text is still checked; only the outside check is skipped.
        if (verdict == "missing") {
            std::cout << "desktop-file-validate is not installed: entry not validated\n";
        } else {
            EXPECT_EQ(verdict, "") << c.value;
        }
    }
    // Other values under Run and the same name elsewhere leave the entry alone.
    ASSERT_TRUE(reg.SetValue(kv::kRunKeyPath, "Other", kv::kRegSz, Sz("/usr/bin/other")));
    ASSERT_TRUE(reg.SetValue(kVersionKey, "Kelvane", kv::kRegSz, Sz("/usr/bin/other")));
    // The entry still holds the last case's command.
    EXPECT_NE(kvtest::ReadFile(file).find("Exec=/opt/100%%/Kelvane"), std::string::npos);

    // The Run key path and value name match in any case, and deletion removes the entry file.
    ASSERT_TRUE(reg.DeleteValue("software\\microsoft\\windows\\currentversion\\run", "KELVANE"));
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(reg.SetValue(kv::kRunKeyPath, "Kelvane", kv::kRegSz, Sz("/opt/kelvane/Kelvane")));
    ASSERT_TRUE(std::filesystem::exists(file));
    // Deleting an ancestor tree of the Run key removes the entry as well.
    ASSERT_TRUE(reg.DeleteTree("SOFTWARE\\Microsoft"));
    EXPECT_FALSE(std::filesystem::exists(file));

    // A command that no desktop entry can hold is refused rather than written half-way.
    EXPECT_FALSE(reg.SetValue(kv::kRunKeyPath, "Kelvane", kv::kRegSz, Sz("/opt/x\n/Kelvane")));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
