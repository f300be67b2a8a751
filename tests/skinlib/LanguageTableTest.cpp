// The language table: file format, language choice, look-ups and the file search.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>

#include "platform/AppPaths.h"
#include "skinlib/CLanguageCfg.h"
#include "skinlib/ExeFolder.h"
#include "support/TestUtil.h"

namespace {

// Tests a translation table that reads a per-language ini file from a temporary home folder, with
// the file chosen by the Language number in Orvik.ini. The fixture points KELVANE_HOME at a fresh
// temp directory and clears the cached application directory when it is built and destroyed, so
// every path the table resolves lands in that directory. Each test writes the settings file and a
// language file, then loads a fresh CLanguageCfg and checks it through the free functions
// ConvertString and GetStringFromFile. Table-driven cases cover parsing and file choice. Later
// tests cover missing settings, the library form of Load, re-reading, buffer limits, the direct
// file look-up and Save.
class BrisoltLanguageTableTest : public ::testing::Test {
protected:
    BrisoltLanguageTableTest() : home_("KELVANE_HOME", std::optional<std::string>(dir_.str())) {
        // Clearing the cache here makes the first path look-up see the new KELVANE_HOME. Clearing
        // it again in the destructor keeps this temp directory from reaching later tests.
        kv::ResetAppDirectoryCache();
    }
    ~BrisoltLanguageTableTest() override { kv::ResetAppDirectoryCache(); }

    void WriteOrvikIni(const std::string& content) { kvtest::WriteFile(dir_ / "Orvik.ini", content); }
    void SelectLanguage(int language) {
        // The line ends are CR LF, and the number sits under the [LanguageType] section, where
        // Load looks for it.
        WriteOrvikIni("[LanguageType]\r\nLanguage=" + std::to_string(language) + "\r\n");
    }
    void WriteLanguageFile(const std::string& name, const std::string& bytes) {
        kvtest::WriteFile(dir_ / name, bytes);
    }
    // A fresh table, loaded the way the programs do it.
    CLanguageCfg& Load() {
        // make_unique builds the new table before the assignment destroys the old one, so any
        // earlier table is gone before Load runs.
        table_ = std::make_unique<CLanguageCfg>();
        // This is EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_EQ(table_->Load(), 1);
        return *table_;
    }

    // dir_ must stay declared before home_. Members are built in declaration order, and home_'s
    // initializer reads dir_.str().
    kvtest::TempDir dir_;
    kvtest::ScopedEnv home_;
    // table_ keeps the loaded table alive for the rest of the test, so the later ConvertString
    // calls have a table to consult.
    std::unique_ptr<CLanguageCfg> table_;
};

// Each case gives the number written to Orvik.ini, the file that number should select, that file's
// content, the text looked up and the expected answer.
struct FormatCase {
    const char* what;
    int language;
    const char* file;
    std::string content;
    std::string source;
    std::string expected;
};

// At 300 bytes this is longer than the 255-byte cap on a stored translation.
const std::string kLongAscii(300, 'x');
// The UTF-8 byte-order mark is not stripped, so it becomes the front of the first key.
const std::string kBom = "\xEF\xBB\xBF";

// Returns s repeated n times; for n of zero or less it returns an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(BrisoltLanguageTableTest, FileFormatAndLanguageChoice) {
    // Worked cut: 300 'x' are cut at byte 255. 200 two-byte 'é' make 400 bytes; 127 of them fill
    // 254 bytes, because a 128th would need 256. A key that differs by a blank or by case, a
    // missing key and every type-0 case all return the source text unchanged.
    const FormatCase cases[] = {
        {"two equals signs: the second belongs to the translation", 2, "elt_French.ini", "a=b=c\n", "a",
         "b=c"},
        {"blanks around '=' stay in the key", 2, "elt_French.ini", "tips = Astuce\n", "tips ", " Astuce"},
        {"the key without its blank is not found", 2, "elt_French.ini", "tips = Astuce\n", "tips", "tips"},
        {"a later duplicate wins", 3, "elt_Turkey.ini", "tips=bir\ntips=İpucu\n", "tips", "İpucu"},
        {"keys are case-sensitive", 2, "elt_French.ini", "Tips=Astuce\n", "tips", "tips"},
        {"CR LF line ends are not part of the translation", 2, "elt_French.ini",
         "OK=D'accord\r\ncancel=Annuler\r\n", "OK", "D'accord"},
        {"the last line needs no line end", 2, "elt_French.ini", "a=1\ncancel=Annuler", "cancel", "Annuler"},
        {"a line without '=' goes under the empty key", 2, "elt_French.ini", "header line\nOK=D'accord\n", "",
         "header line"},
        {"an empty line gives the empty key an empty text", 2, "elt_French.ini", "header line\n\nOK=Oui\n",
         "", ""},
        {"a byte-order mark stays in the first key", 2, "elt_French.ini", kBom + "tips=Astuce\nOK=Oui\n",
         "tips", "tips"},
        {"the key with the byte-order mark is found", 2, "elt_French.ini", kBom + "tips=Astuce\n",
         kBom + "tips", "Astuce"},
        {"the second line is not affected by the mark", 2, "elt_French.ini", kBom + "tips=Astuce\nOK=Oui\n",
         "OK", "Oui"},
        {"type 0 never translates", 0, "language.ini", "tips=hint\n", "tips", "tips"},
        {"an unknown number means type 0 and language.ini", 7, "language.ini", "tips=hint\n", "tips", "tips"},
        {"a negative number means type 0", -1, "language.ini", "tips=hint\n", "tips", "tips"},
        {"a Chinese file that is already UTF-8 stays as it is", 1, "elt_Chinese.ini", "tips=提示\n", "tips",
         "提示"},
        {"a long translation is cut to 255 bytes", 2, "elt_French.ini", "long=" + kLongAscii + "\n", "long",
         kLongAscii.substr(0, 255)},
        {"the cut never splits a character", 2, "elt_French.ini", "long=" + Repeat("é", 200) + "\n", "long",
         Repeat("é", 127)},
        {"a text missing from the table comes back unchanged", 2, "elt_French.ini", "tips=Astuce\n",
         "warning", "warning"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the settings, so Load picks this case's language.
        SelectLanguage(c.language);
        WriteLanguageFile(c.file, c.content);
        CLanguageCfg& table = Load();
        // The const char* and std::string overloads must agree.
        EXPECT_EQ(ConvertString(c.source.c_str()), c.expected);
        EXPECT_EQ(ConvertString(c.source), c.expected);
        // Checking the path confirms the file choice, including in cases where the text comes back
        // unchanged.
        EXPECT_EQ(table.GetLanguageFile(), dir_.str() + c.file);
        // Removing the file means each case sees only the file it wrote.
        std::filesystem::remove(dir_ / c.file);
    }
}

// A fresh directory has no Orvik.ini, so type 0 is chosen even though a French file exists.
TEST_F(BrisoltLanguageTableTest, MissingSettingsOrFileLeaveTextsUnchanged) {
    // No "Orvik.ini": type 0 and "language.ini".
    WriteLanguageFile("elt_French.ini", "tips=Astuce\n");
    CLanguageCfg& table = Load();
    EXPECT_EQ(table.GetLanguageType(), 0);
    EXPECT_EQ(table.GetLanguageFile(), dir_.str() + "language.ini");
    EXPECT_EQ(ConvertString("tips"), "tips");

    // A section without the key.
    WriteOrvikIni("[LanguageType]\r\nOther=2\r\n[Login]\r\nLanguage=2\r\n");
    // Only a key named Language inside [LanguageType] counts. "Other" there and Language under
    // [Login] both leave type 0.
    EXPECT_EQ(Load().GetLanguageType(), 0);

    // The chosen file is missing: the table stays empty and Load still succeeds.
    SelectLanguage(3);
    // The type is kept even though elt_Turkey.ini was never written. The table loads no entries,
    // and Load still returns 1.
    CLanguageCfg& turkish = Load();
    EXPECT_EQ(turkish.GetLanguageType(), 3);
    EXPECT_EQ(turkish.GetEntryCount(), 0u);
    EXPECT_EQ(ConvertString("tips"), "tips");
}

TEST_F(BrisoltLanguageTableTest, GbkChineseFileIsDecodedKeysAndTranslations) {
    SelectLanguage(1);
    // "tips=提示", "关闭=关闭窗口" and "警告=warning" in GBK, as the old program kept the file.
    WriteLanguageFile("elt_Chinese.ini",
                      "tips=\xCC\xE1\xCA\xBE\r\n"
                      "\xB9\xD8\xB1\xD5=\xB9\xD8\xB1\xD5\xB4\xB0\xBF\xDA\r\n"
                      "\xBE\xAF\xB8\xE6=warning\r\n");
    // With type 1, Load turns the GBK bytes into UTF-8 for keys and translations alike. This is
    // why UTF-8 keys in the source text find them.
    Load();
    EXPECT_EQ(ConvertString("tips"), "提示");
    EXPECT_EQ(ConvertString("关闭"), "关闭窗口");
    EXPECT_EQ(ConvertString("警告"), "warning");

    char buffer[64];
    // GetStringFromFile returns 1 when the key is found, and its copy is decoded the same way.
    ASSERT_EQ(GetStringFromFile("关闭", buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "关闭窗口");
}

TEST_F(BrisoltLanguageTableTest, NoActiveTableAndDestroyedTableTranslateNothing) {
    SelectLanguage(2);
    WriteLanguageFile("elt_French.ini", "tips=Astuce\n");
    {
        CLanguageCfg table;
        // The library form, given the table itself, both activates the table and fills it.
        table.Load(table);
        EXPECT_EQ(CLanguageCfg::GetActive(), &table);
        EXPECT_EQ(ConvertString("tips"), "Astuce");
    }
    // The destroyed table is no longer active: texts pass unchanged instead of reading freed memory.
    EXPECT_EQ(CLanguageCfg::GetActive(), nullptr);
    EXPECT_EQ(ConvertString("tips"), "tips");
    // A null source yields an empty string, not a crash.
    EXPECT_EQ(ConvertString(static_cast<const char*>(nullptr)), "");
    char buffer[16] = "untouched";
    // With no active table, it returns 0 and leaves the buffer as it was.
    EXPECT_EQ(GetStringFromFile("tips", buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");
}

TEST_F(BrisoltLanguageTableTest, LibraryFormActivatesTheArgumentAndFillsTheCaller) {
    SelectLanguage(2);
    WriteLanguageFile("elt_French.ini", "tips=Astuce\n");
    CLanguageCfg active;
    CLanguageCfg loader;
    // The argument receives the type, the path and the active role, while the entries go to the
    // caller. ConvertString therefore consults the empty active table and returns "tips"
    // unchanged, even though loader.Find knows the translation.
    EXPECT_EQ(loader.Load(active), 1);
    // The argument becomes active and gets the type and path; the entries go to the caller.
    EXPECT_EQ(CLanguageCfg::GetActive(), &active);
    EXPECT_EQ(active.GetLanguageType(), 2);
    EXPECT_EQ(active.GetEntryCount(), 0u);
    EXPECT_EQ(loader.Find("tips"), "Astuce");
    EXPECT_EQ(ConvertString("tips"), "tips");
}

TEST_F(BrisoltLanguageTableTest, SecondReadAddsToTheFirst) {
    SelectLanguage(2);
    WriteLanguageFile("elt_French.ini", "tips=Astuce\nOK=Oui\n");
    CLanguageCfg& table = Load();
    WriteLanguageFile("elt_French.ini", "OK=D'accord\ncancel=Annuler\n");
    // Re-reading merges into the existing map without clearing it: tips is kept, OK is replaced by
    // the file's newer value, and cancel is added. The call returns 0 here.
    EXPECT_EQ(table.GetStringToMap(), 0u);
    EXPECT_EQ(ConvertString("tips"), "Astuce");
    EXPECT_EQ(ConvertString("OK"), "D'accord");
    EXPECT_EQ(ConvertString("cancel"), "Annuler");
}

TEST_F(BrisoltLanguageTableTest, GetStringFromMapCutsToTheCallersBuffer) {
    SelectLanguage(2);
    WriteLanguageFile("elt_French.ini", "e=éééé\n");
    CLanguageCfg& table = Load();
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // A size of 6 leaves 5 bytes for text before the terminating zero. Each 'é' is 2 bytes, so two
    // fit in 4 bytes, and a third would need 6.
    ASSERT_EQ(table.GetStringFromMap("e", buffer, 6), 1u);
    EXPECT_STREQ(buffer, "éé");  // 5 bytes of room: two 2-byte letters, never half of the third
    // Nothing is written past the size the caller gave.
    EXPECT_EQ(buffer[6], '#');

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(table.GetStringFromMap("missing", buffer, sizeof buffer), 0u);
    // A size of 0 returns 0 and does not touch the buffer at all.
    EXPECT_EQ(table.GetStringFromMap("e", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(BrisoltLanguageTableTest, GetStringFromFileTakesTheFirstLineAsTheFileHoldsIt) {
    SelectLanguage(2);
    const std::string longText = Repeat("ü", 200);  // 400 bytes, longer than any table entry
    WriteLanguageFile("elt_French.ini", "k=first\r\nk=second\r\nlong=" + longText + "\r\nnoequals\r\n");
    Load();
    char buffer[512];
    // The file look-up stops at the first matching line, while the map keeps the last duplicate.
    ASSERT_EQ(GetStringFromFile("k", buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(ConvertString("k"), "second");

    ASSERT_EQ(GetStringFromFile("long", buffer, sizeof buffer), 1u);
    // The file look-up has no 255-byte cap, so all 400 bytes come back. The map copy holds 127
    // two-byte 'ü', which is 254 bytes.
    EXPECT_EQ(std::string(buffer), longText);
    EXPECT_EQ(ConvertString("long").size(), 254u);

    // The caller's size bounds the copy, on a character boundary, with the zero inside it.
    char small[16];
    std::memset(small, '#', sizeof small);
    // A size of 8 leaves 7 bytes: three 'ü' use 6, and a fourth would need 8.
    ASSERT_EQ(GetStringFromFile("long", small, 8), 1u);
    EXPECT_EQ(std::string(small), Repeat("ü", 3));
    EXPECT_EQ(small[8], '#');

    // A line without '=' answers the empty key with the whole line.
    ASSERT_EQ(GetStringFromFile("", buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "noequals");

    std::memset(small, '#', sizeof small);
    // Keys are case-sensitive here too.
    EXPECT_EQ(GetStringFromFile("K", small, sizeof small), 0u);
    EXPECT_EQ(GetStringFromFile("k", small, 0), 0u);
    EXPECT_EQ(small[0], '#');

    // Type 0 still reads its file for this look-up.
    SelectLanguage(0);
    WriteLanguageFile("language.ini", "k=plain\n");
    // Type 0 still names language.ini, and GetStringFromFile reads it even though ConvertString
    // never translates.
    Load();
    ASSERT_EQ(GetStringFromFile("k", buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "plain");
}

TEST_F(BrisoltLanguageTableTest, SaveWritesTheNumberAndKeepsTheRestOfTheFile) {
    WriteOrvikIni("; main settings\r\n[Login]\r\nUserID=3\r\n[LanguageType]\r\nLanguage=2\r\n");
    WriteLanguageFile("elt_French.ini", "tips=Astuce\n");
    // Load records 2. The file is then changed to 1 behind the table's back.
    CLanguageCfg& table = Load();
    WriteOrvikIni("; main settings\r\n[Login]\r\nUserID=3\r\n[LanguageType]\r\nLanguage=1\r\n");
    // Save writes the loaded number over the file's current one and keeps the comment and the
    // [Login] lines.
    EXPECT_EQ(table.Save(), 1);
    const std::string ini = kvtest::ReadFile(dir_ / "Orvik.ini");
    EXPECT_NE(ini.find("; main settings"), std::string::npos);
    EXPECT_NE(ini.find("UserID=3"), std::string::npos);
    EXPECT_NE(ini.find("Language=2"), std::string::npos);
    EXPECT_EQ(ini.find("Language=1"), std::string::npos);

    // An out-of-range number is written back as 0.
    SelectLanguage(9);
    // 9 is out of range, so it loads as type 0, and Save writes that 0.
    Load().Save();
    EXPECT_NE(kvtest::ReadFile(dir_ / "Orvik.ini").find("Language=0"), std::string::npos);
}

TEST(BrisoltExeFolderTest, FolderOfTheRunningExecutable) {
    char exe[4096] = {};
    // readlink does not add a terminating zero, so the buffer starts zeroed and one byte is held
    // back.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string path(exe);
    // The folder is everything before the last '/'. It is expected without and with the trailing
    // slash.
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(GetExeFolder(), folder);
    EXPECT_EQ(GetExeFolderWithSlash(), folder + "/");
}

}  // namespace
