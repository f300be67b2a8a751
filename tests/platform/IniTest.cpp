/*
 * Tests CIni against real files in a temporary folder: case-insensitive lookups where the first
 * section and first key of a name win, GetInt's leading-digit parsing, rewrites that change one
 * line and keep every other byte and line end, file modes on creation, GBK text written back as
 * UTF-8, deletions, refusal of text that would break the file's structure, all-or-nothing
 * multi-key writes, and seeing changes made by others. IniDocument is tested alone for round trips
 * and each line's own end.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ScopedUmask.h"
#include "platform/IniDocument.h"
#include "support/TestUtil.h"

namespace {

using kvtest::ReadFile;
using kvtest::WriteFile;

class IniFile : public testing::Test {
protected:
    // gtest builds a fresh fixture for each test, so each test gets its own temporary folder and
    // file.
    std::string Path() const { return (dir_ / "Orvik.ini").string(); }
    CIni Ini() const { return CIni(Path()); }
    unsigned Mode() const {
        struct stat st {};
        stat(Path().c_str(), &st);
        // Only permission bits are compared; the file-type bits are masked off.
        return st.st_mode & 0777;
    }
    kvtest::TempDir dir_;
};

TEST_F(IniFile, ReadsLikeTheProfileFunctions) {
    WriteFile(Path(),
              "; settings\n"
              "orphan=before any section\n"
              "[Login]\n"
              "  UserID =  admin  \n"
              "Quoted=\"  padded  \"\n"
              "Single='x'\n"
              "Empty=\n"
              "Inline=value ; not a comment\n"
              ";Commented=1\n"
              "Dup=first\n"
              "Dup=second\n"
              "[login]\n"
              "Other=in a second section of the same name\n"
              "[ Spaced ]\n"
              "k=v\n");
    const CIni ini = Ini();
    EXPECT_EQ(ini.GetString("LOGIN", "userid"), "admin");
    EXPECT_EQ(ini.GetString("Login", "Quoted"), "  padded  ");
    EXPECT_EQ(ini.GetString("Login", "Single"), "x");
    // An empty value counts as absent and yields the default.
    EXPECT_EQ(ini.GetString("Login", "Empty", "dflt"), "dflt");
    // A ';' after a value is kept as part of it; only a ';' that starts the line comments it out.
    EXPECT_EQ(ini.GetString("Login", "Inline"), "value ; not a comment");
    EXPECT_EQ(ini.GetString("Login", "Commented", "none"), "none");
    // The first Dup wins, and the second section spelled [login] is never read, so its key stays
    // unseen.
    EXPECT_EQ(ini.GetString("Login", "Dup"), "first");
    EXPECT_EQ(ini.GetString("Login", "Other", "unseen"), "unseen");
    EXPECT_EQ(ini.GetString("Spaced", "k"), "v");
    // Keys before the first section cannot be reached, not even with an empty section name.
    EXPECT_EQ(ini.GetString("", "orphan", "none"), "none");
    EXPECT_EQ(ini.GetString("Missing", "UserID", "d"), "d");
    EXPECT_EQ(ini.GetString("Login", "Missing", "d"), "d");
    EXPECT_EQ(CIni((dir_ / "absent.ini").string()).GetString("Login", "UserID", "d"), "d");
    // A default-constructed CIni has no file and returns defaults.
    EXPECT_EQ(CIni().GetString("Login", "UserID", "d"), "d");
    // Section names are listed once each, in first spelling, with the padding of [ Spaced ]
    // trimmed.
    EXPECT_EQ(ini.GetSectionNames(), (std::vector<std::string>{"Login", "Spaced"}));
    // Keys come in file order, Dup once, and the second section's Other is not among them.
    EXPECT_EQ(ini.GetKeyNames("login"),
              (std::vector<std::string>{"UserID", "Quoted", "Single", "Empty", "Inline", "Dup"}));
    EXPECT_TRUE(CIni((dir_ / "absent.ini").string()).GetSectionNames().empty());
}

TEST_F(IniFile, GetIntTakesLeadingDigits) {
    struct Case {
        const char* value;
        int expected;
    };
    // After optional padding and sign, parsing stops at the first non-digit, so "12abc" gives 12
    // and "0x10" gives 0; no digits gives 0, yet an empty value gives the default.
    const Case cases[] = {
        {"42", 42},
        {"  42  ", 42},
        {"+7", 7},
        {"-7", -7},
        {"12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"007", 7},
        {"-", 0},
        {"", 99},
        {"2147483647", 2147483647},
        {"4294967295", -1},  // wraps at 32 bits like the Windows call
    };
    // All values go into one section as k0, k1 and so on, and are read back with section and key
    // names in another case.
    std::string text = "[N]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    WriteFile(Path(), text);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Ini().GetInt("n", "K" + std::to_string(i), 99), cases[i].expected) << cases[i].value;
    EXPECT_EQ(Ini().GetInt("N", "missing", -3), -3);
}

TEST_F(IniFile, RewritesOneKeyInPlaceAndKeepsEverythingElse) {
    const std::string before =
        "; Kelvane settings\r\n"
        "[Login]\r\n"
        "UserID=admin\r\n"
        "  ; keep me\r\n"
        "Unknown line without equals\r\n"
        "AutoLogin = 0\r\n"
        "\r\n"
        "[Path]\r\n"
        "Snap=D:\\Snap\r\n";
    WriteFile(Path(), before);
    CIni ini = Ini();
    // Section and key match case-insensitively; only the AutoLogin line changes, losing its spaces
    // around '=', while the comment and the line without '=' survive.
    ASSERT_TRUE(ini.WriteString("login", "AUTOLOGIN", "1"));
    // The key keeps its own spelling; the line end style stays CR LF.
    EXPECT_EQ(ReadFile(Path()),
              "; Kelvane settings\r\n"
              "[Login]\r\n"
              "UserID=admin\r\n"
              "  ; keep me\r\n"
              "Unknown line without equals\r\n"
              "AutoLogin=1\r\n"
              "\r\n"
              "[Path]\r\n"
              "Snap=D:\\Snap\r\n");
    // The same object reads back the value it just wrote.
    EXPECT_EQ(ini.GetInt("Login", "AutoLogin"), 1);
}

TEST_F(IniFile, NewKeyGoesAfterTheSectionsLastKeyAndNewSectionAtTheEnd) {
    WriteFile(Path(),
              "[A]\n"
              "x=1\n"
              "\n"
              "; about B\n"
              "[B]\n"
              "y=2");  // no final line end
    CIni ini = Ini();
    // The new key goes right after the section's last key, ahead of the blank line and the comment
    // that lead into [B].
    ASSERT_TRUE(ini.WriteString("a", "z", "3"));
    // The last line gets a line end before the new key is added after it.
    ASSERT_TRUE(ini.WriteString("B", "w", "4"));
    // A missing section is appended at the end, set off by a blank line.
    ASSERT_TRUE(ini.WriteString("C", "v", "5"));
    EXPECT_EQ(ReadFile(Path()),
              "[A]\n"
              "x=1\n"
              "z=3\n"
              "\n"
              "; about B\n"
              "[B]\n"
              "y=2\n"
              "w=4\n"
              "\n"
              "[C]\n"
              "v=5\n");
}

TEST_F(IniFile, CreatesTheFileWithItsModeAndKeepsAnExistingMode) {
    kvtest::ScopedUmask mask(0077);
    CIni plain = Ini();
    // The create mode applies only when the file does not yet exist; the chmod below shows an
    // existing file keeps its mode.
    plain.SetCreateMode(0644);
    ASSERT_TRUE(plain.WriteInt("S", "n", -12));
    EXPECT_EQ(ReadFile(Path()), "[S]\nn=-12\n");
    EXPECT_EQ(Mode(), 0644u);  // despite the umask

    chmod(Path().c_str(), 0640);
    ASSERT_TRUE(plain.WriteString("S", "n", "1"));
    EXPECT_EQ(Mode(), 0640u);

    // A settings file ("Orvik.ini" may carry camera passwords) is private unless told
    // otherwise, and one that was not loses group and other access on its next save.
    CIni secret = Ini();
    ASSERT_TRUE(secret.WriteString("QVCamera", "DefaultPassword", "2"));
    EXPECT_EQ(Mode(), 0600u);
    // Removing the file makes the next write create it afresh, now under umask 0.
    std::filesystem::remove(Path());
    mask.Set(0);
    ASSERT_TRUE(secret.WriteString("QVCamera", "TalkPassword", "3"));
    EXPECT_EQ(Mode(), 0600u) << "created private whatever the umask";

    const std::string fresh = (dir_ / "Platform.ini").string();
    CIni created(fresh);
    // An explicit create mode of 0600 under umask 0 still yields exactly 0600.
    created.SetCreateMode(0600);
    mask.Set(0);
    ASSERT_TRUE(created.WriteString("Platform", "pwd", "x"));
    struct stat st {};
    stat(fresh.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFile, ReadsGbkAndWritesItBackAsUtf8) {
    // "无" (none) and "串口" (serial port) as a Chinese Windows wrote them.
    WriteFile(Path(), "[Serial]\r\nParityBit=\xCE\xDE\r\nName=\xB4\xAE\xBF\xDA\r\n");
    CIni ini = Ini();
    EXPECT_EQ(ini.GetString("Serial", "ParityBit"), "无");
    EXPECT_EQ(ini.GetString("Serial", "Name"), "串口");
    // Writing one key re-encodes the whole file as UTF-8, the untouched lines too.
    ASSERT_TRUE(ini.WriteString("Serial", "BaudRate", "9600"));
    EXPECT_EQ(ReadFile(Path()), "[Serial]\r\nParityBit=无\r\nName=串口\r\nBaudRate=9600\r\n");

    // A byte-order mark in front of GBK text is kept, and the text still decoded.
    WriteFile(Path(), "\xEF\xBB\xBF[Serial]\nParityBit=\xCE\xDE\n");
    // The same CIni rereads the changed file without being built again.
    EXPECT_EQ(ini.GetString("Serial", "ParityBit"), "无");
}

TEST_F(IniFile, DeletesKeysAndSections) {
    WriteFile(Path(), "[A]\nx=1\ny=2\n; about A\n[B]\nz=3\n");
    CIni ini = Ini();
    // Key names match case-insensitively when deleting.
    ASSERT_TRUE(ini.DeleteKey("A", "X"));
    EXPECT_EQ(ReadFile(Path()), "[A]\ny=2\n; about A\n[B]\nz=3\n");
    // An empty key name deletes the whole section, with the comment that follows its keys.
    ASSERT_TRUE(ini.DeleteKey("a", ""));
    EXPECT_EQ(ReadFile(Path()), "[B]\nz=3\n");
    EXPECT_TRUE(ini.DeleteKey("Nope", "k"));  // nothing to do is not a failure
    EXPECT_EQ(ReadFile(Path()), "[B]\nz=3\n");
}

TEST_F(IniFile, RefusesTextThatWouldBreakTheFile) {
    WriteFile(Path(), "[A]\nx=1\n");
    CIni ini = Ini();
    // Values with line ends, keys with '=' or a leading ';', section names with a line end, empty
    // keys and values with a NUL are each refused, and the file stays as it was.
    EXPECT_FALSE(ini.WriteString("A", "x", "1\n[Evil]\nk=v"));
    EXPECT_FALSE(ini.WriteString("A", "x=y", "1"));
    EXPECT_FALSE(ini.WriteString("A", ";x", "1"));
    EXPECT_FALSE(ini.WriteString("A\n", "x", "1"));
    EXPECT_FALSE(ini.WriteString("A", "", "1"));
    EXPECT_FALSE(ini.WriteString("A", "x", std::string("a\0b", 3)));
    EXPECT_EQ(ReadFile(Path()), "[A]\nx=1\n");
}

TEST_F(IniFile, SeveralKeysGoInOneRewriteOrNotAtAll) {
    WriteFile(Path(), "[A]\nb=old\n");
    CIni ini = Ini();
    // The existing b is updated in place, while a and c are appended in the order given.
    ASSERT_TRUE(ini.WriteStrings("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_EQ(ReadFile(Path()), "[A]\nb=2\na=1\nc=3\n");
    // One key that cannot be stored leaves the file as it was, the others too.
    EXPECT_FALSE(ini.WriteStrings("A", {{"a", "9"}, {"d", "x\ny"}}));
    EXPECT_EQ(ReadFile(Path()), "[A]\nb=2\na=1\nc=3\n");
}

TEST_F(IniFile, AnUnreadableFileIsNotReplaced) {
    // A folder in the file's place cannot be read; the write must not replace it.
    std::filesystem::create_directory(Path());
    EXPECT_FALSE(Ini().WriteString("A", "x", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

TEST_F(IniFile, SeesChangesMadeBehindItsBack) {
    WriteFile(Path(), "[A]\nx=1\n");
    const CIni ini = Ini();
    EXPECT_EQ(ini.GetString("A", "x"), "1");
    // Same size, written within the same timestamp tick: still seen.
    for (char c = '2'; c <= '5'; ++c) {
        WriteFile(Path(), std::string("[A]\nx=") + c + "\n");
        EXPECT_EQ(ini.GetString("A", "x"), std::string(1, c));
    }
    CIni writer = Ini();
    for (int i = 6; i <= 9; ++i) {
        // Writes through a second CIni on the same file are seen by the first.
        ASSERT_TRUE(writer.WriteInt("A", "x", i));
        EXPECT_EQ(ini.GetInt("A", "x"), i);
    }
}

TEST(IniDocument, ListsSectionsAndKeysAndRoundTripsUntouchedText) {
    // The text mixes a byte-order mark, CR LF ends, padding around '=', a key repeated in another
    // case and a section repeated in another case.
    const std::string text = "\xEF\xBB\xBF[One]\r\nA=1\r\nb = 2\r\na=dup\r\n[two]\r\n[ONE]\r\nc=3\r\n";
    const auto doc = kv::IniDocument::Parse(text);
    EXPECT_EQ(doc.Serialize(), text);
    EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"One", "two"}));
    // Only the first [One] section's keys are listed, and a=dup counts as a repeat of A, so c is
    // not among them.
    EXPECT_EQ(doc.Keys("one"), (std::vector<std::string>{"A", "b"}));
    EXPECT_TRUE(doc.HasSection("TWO"));
    EXPECT_FALSE(doc.HasSection("three"));
}

// Files edited on both systems mix their line ends, and some end in a lone carriage return:
// every line untouched stays byte for byte, a rewritten line keeps its own end, and new lines
// take the end of the file's first line.
TEST(IniDocument, KeepsEachLinesOwnEnd) {
    const std::string texts[] = {
        "[A]\r\nx=1\ny=2\r\n",
        "[A]\nx=1\r\ny=2",
        "[A]\r\nx=1\r",
        "[A]\nx=1\rz=3\n",
        "[A]\r\nx=1\r\r\n\n\r\n",
        "\r",
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text, kv::IniDocument::Parse(text).Serialize());
    }
    struct Edit {
        std::string before;
        const char* key;
        std::string after;
    } edits[] = {
        {"[A]\r\nx=1\ny=2\r\n", "x", "[A]\r\nx=9\ny=2\r\n"},
        {"[A]\r\nx=1\ny=2\r\n", "w", "[A]\r\nx=1\ny=2\r\nw=9\r\n"},
        {"[A]\nx=1\r\ny=2", "w", "[A]\nx=1\r\ny=2\nw=9\n"},
        {"[A]\r\nx=1\r", "x", "[A]\r\nx=9"},
        {"[A]\r\nx=1\r", "w", "[A]\r\nx=1\r\r\nw=9\r\n"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.before + " + " + e.key);
        // New lines take the first line's end: in the third edit the file starts with LF, so y=2
        // first gets LF and then w=9 follows with LF.
        auto doc = kv::IniDocument::Parse(e.before);
        ASSERT_TRUE(doc.Set("A", e.key, "9"));
        EXPECT_EQ(e.after, doc.Serialize());
    }
    auto doc = kv::IniDocument::Parse("[A]\nx=1\r\n");
    ASSERT_TRUE(doc.Set("B", "k", "v"));
    // The blank line and [B] use the first line's LF, even though the line before them ends in CR
    // LF.
    EXPECT_EQ("[A]\nx=1\r\n\n[B]\nk=v\n", doc.Serialize());
    // Get still finds the untouched key after the edit.
    EXPECT_EQ("1", doc.Get("A", "x"));
}

}  // namespace
