// The registry helper over the per-user store in a private XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Registry.h"
#include "skinlib/Regedit.h"
#include "support/TestUtil.h"

namespace {

// Tests Regedit's reads, writes and deletions against the per-user registry store, with
// XDG_CONFIG_HOME pointed at a temporary directory so each test starts from an empty store. The
// fixture's Set helper writes raw bytes with their exact length. KeyExists asks kv::RegistryStore
// directly, so the checks do not rest only on Regedit's own reads. All values go under
// HKEY_CURRENT_USER. kCurrentVersion is a nested path, used to show that one write creates every
// missing parent key.
const char* const kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class BrisoltRegeditTest : public ::testing::Test {
protected:
    // dir_ is declared first, so it exists before config_ reads its path.
    BrisoltRegeditTest() : config_("XDG_CONFIG_HOME", std::optional<std::string>(dir_.str())) {}

    // The size is bytes.size(), so inner and trailing zeros are stored exactly as given. Callers
    // append the terminating zero of a REG_SZ text themselves; for example, std::string("x", 2) is
    // 'x' followed by a zero.
    bool Set(const char* key, const char* name, std::uint32_t type, const std::string& bytes) {
        return reg_.SetValue(HKEY_CURRENT_USER, key, type, name,
                             reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size()));
    }
    bool KeyExists(const char* key) { return kv::RegistryStore().KeyExists(key); }

    kvtest::TempDir dir_;
    kvtest::ScopedEnv config_;
    // reg_ is built after config_, so by then the variable already points at the temp directory.
    Regedit reg_;
};

TEST_F(BrisoltRegeditTest, WriteCreatesTheKeyPathAndReadDropsTheTerminatingZero) {
    ASSERT_FALSE(KeyExists(kCurrentVersion));
    const std::string path = "/opt/kelvane/Kelvane";
    // The stored text includes its zero. The read returns the text without it, and size reports
    // path.size().
    ASSERT_TRUE(Set(kCurrentVersion, "Kelvane", REG_SZ, path + '\0'));
    EXPECT_TRUE(KeyExists(kCurrentVersion));
    EXPECT_TRUE(KeyExists("SOFTWARE\\Microsoft"));

    std::uint32_t type = 99, size = 99;
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, kCurrentVersion, "Kelvane", type, size), path);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, path.size());

    // std::string("abc", 4) is four bytes, the last of them a zero, so the reported size is 3.
    ASSERT_TRUE(Set("SOFTWARE\\Test", "abc", REG_SZ, std::string("abc", 4)));
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Test", "abc", type, size), "abc");
    EXPECT_EQ(size, 3u);
}

TEST_F(BrisoltRegeditTest, ValuesKeepTheirRawBytes) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string stored;
        std::string read;
    };
    // A REG_SZ read drops exactly one final zero. So "a\0b\0" (4 bytes) reads as 3 bytes with the
    // inner zero kept, a lone zero reads as empty, and a text stored without a zero comes back
    // whole. Binary and DWORD data return byte for byte.
    const Case cases[] = {
        {"binary data keeps embedded zeros", REG_BINARY, std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"a DWORD is four little-endian bytes", REG_DWORD, std::string("\x01\x00\x00\x00", 4),
         std::string("\x01\x00\x00\x00", 4)},
        {"a text written without its zero keeps its last letter", REG_SZ, "abc", "abc"},
        {"an empty text", REG_SZ, std::string("\0", 1), ""},
        {"a text with an embedded zero keeps everything before the final one", REG_SZ,
         std::string("a\0b\0", 4), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Set("SOFTWARE\\Raw", "v", c.type, c.stored));
        std::uint32_t type = 0, size = 0;
        EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Raw", "v", type, size), c.read);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.read.size());
    }
}

TEST_F(BrisoltRegeditTest, FailedReadsGiveEmptyTextAndLeaveTheOutputs) {
    ASSERT_TRUE(Set("SOFTWARE\\Test", "there", REG_SZ, std::string("x", 2)));
    // The 77 values act as markers: they show that a failed read leaves both outputs untouched.
    std::uint32_t type = 77, size = 77;
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Test", "missing", type, size), "");
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Nowhere", "there", type, size), "");
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(size, 77u);
    // Reading never creates the key it looked for.
    EXPECT_FALSE(KeyExists("SOFTWARE\\Nowhere"));

    // Only the current user's root exists.
    HKEY other = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
    EXPECT_FALSE(
        reg_.SetValue(other, "SOFTWARE\\Test", REG_SZ, "v", reinterpret_cast<const unsigned char*>("a"), 2));
    EXPECT_EQ(reg_.ReadValue(other, "SOFTWARE\\Test", "there", type, size), "");
    EXPECT_FALSE(reg_.DeleteItem(other, "SOFTWARE\\Test"));
    EXPECT_TRUE(KeyExists("SOFTWARE\\Test"));
}

TEST_F(BrisoltRegeditTest, DeleteOneValueOrAllValues) {
    ASSERT_TRUE(Set("SOFTWARE\\Test", "a", REG_SZ, std::string("1", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Test", "b", REG_SZ, std::string("2", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Test", "c", REG_SZ, std::string("3", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Test\\Child", "d", REG_SZ, std::string("4", 2)));

    // With a value name, DeleteKey removes only that value. A second call returns false because
    // the value is gone.
    EXPECT_TRUE(reg_.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Test", "a"));
    EXPECT_FALSE(reg_.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Test", "a"));
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Test", "b", type, size), "2");

    // All values go; the key and its subkeys stay.
    EXPECT_TRUE(reg_.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Test"));
    EXPECT_TRUE(kv::RegistryStore().ValueNames("SOFTWARE\\Test").empty());
    EXPECT_TRUE(KeyExists("SOFTWARE\\Test"));
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Test\\Child", "d", type, size), "4");
    // A key without values.
    EXPECT_TRUE(reg_.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Test"));
}

TEST_F(BrisoltRegeditTest, DeletingTheValuesOfAMissingKeyIsLoggedNotShown) {
    std::mutex m;
    std::vector<std::string> lines;
    // The lock guards the captured lines. The sink is removed before lines goes out of scope.
    kv::SetLogSink([&](std::string_view line) {
        std::lock_guard<std::mutex> l(m);
        lines.emplace_back(line);
    });
    // A missing key makes DeleteKey fail and produces exactly one log line, and that line names
    // the key.
    EXPECT_FALSE(reg_.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Missing"));
    kv::SetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("SOFTWARE\\Missing"), std::string::npos);
}

TEST_F(BrisoltRegeditTest, DeleteItemRemovesTheWholeTreeAndNothingElse) {
    ASSERT_TRUE(Set("SOFTWARE\\Tree", "top", REG_SZ, std::string("t", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Tree\\A", "a", REG_SZ, std::string("a", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Tree\\A\\Deep\\Deeper", "d", REG_SZ, std::string("d", 2)));
    ASSERT_TRUE(Set("SOFTWARE\\Tree\\B", "b", REG_SZ, std::string("b", 2)));
    // Neighbours whose names start the same way must survive.
    ASSERT_TRUE(Set("SOFTWARE\\TreeHouse", "n", REG_SZ, std::string("n", 2)));
    ASSERT_TRUE(Set("SOFTWARE", "root", REG_SZ, std::string("r", 2)));

    // The whole subtree goes. SOFTWARE\TreeHouse survives, so the match is on whole path segments,
    // not on the name prefix.
    EXPECT_TRUE(reg_.DeleteItem(HKEY_CURRENT_USER, "SOFTWARE\\Tree"));
    for (const char* gone : {"SOFTWARE\\Tree", "SOFTWARE\\Tree\\A", "SOFTWARE\\Tree\\A\\Deep",
                             "SOFTWARE\\Tree\\A\\Deep\\Deeper", "SOFTWARE\\Tree\\B"}) {
        EXPECT_FALSE(KeyExists(gone)) << gone;
    }
    EXPECT_TRUE(KeyExists("SOFTWARE\\TreeHouse"));
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(reg_.ReadValue(HKEY_CURRENT_USER, "SOFTWARE", "root", type, size), "r");

    // A trailing backslash in the path is accepted.
    ASSERT_TRUE(Set("SOFTWARE\\Slash\\Child", "c", REG_SZ, std::string("c", 2)));
    EXPECT_TRUE(reg_.DeleteItem(HKEY_CURRENT_USER, "SOFTWARE\\Slash\\"));
    EXPECT_FALSE(KeyExists("SOFTWARE\\Slash\\Child"));

    // A second delete of the removed tree returns false.
    EXPECT_FALSE(reg_.DeleteItem(HKEY_CURRENT_USER, "SOFTWARE\\Tree"));
    // The empty path would be the whole root: refused.
    EXPECT_FALSE(reg_.DeleteItem(HKEY_CURRENT_USER, ""));
    EXPECT_TRUE(KeyExists("SOFTWARE\\TreeHouse"));
}

}  // namespace
