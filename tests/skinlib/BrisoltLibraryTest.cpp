// libBrisolt.so as a deliverable: what it exports, and a program that translates through it.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "skinlib/CLanguageCfg.h"
#include "skinlib/CThreadPool.h"
#include "skinlib/LibraryState.h"
#include "skinlib/Regedit.h"
#include "support/TestUtil.h"

#ifndef BRISOLT_LIBRARY_PATH
#error "BRISOLT_LIBRARY_PATH must name the built libBrisolt.so"
#endif

namespace {

// One exported symbol as nm lists it: the raw name with any "@" version suffix cut off, and its
// demangled form. A name that does not demangle, such as a plain C name, is stored unchanged in
// both fields.
struct Symbol {
    std::string mangled;
    std::string demangled;
};

// "f(" or "f[abi:cxx11](" at the start of a demangled name.
bool NamesFunction(const std::string& demangled, const std::string& function) {
    // rfind(function, 0) == 0 is a prefix test. The size check keeps the index in range. The next
    // character must open a parameter list or an abi tag. Example with "ConvertString":
    // "ConvertString[abi:cxx11](char const*)" has '[' at position 13, so it matches;
    // "ConvertStringEx(...)" has 'E' there, so it does not.
    return demangled.rfind(function, 0) == 0 && demangled.size() > function.size() &&
           (demangled[function.size()] == '(' || demangled[function.size()] == '[');
}

// __cxa_demangle returns a malloc'd buffer, so the unique_ptr releases it with std::free. Any
// nonzero status or null buffer returns the input as it came, which is how C names pass through.
std::string Demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// The dynamic symbols the library defines, as "nm -D --defined-only" lists them.
std::vector<Symbol> DefinedDynamicSymbols(const std::string& library) {
    std::vector<Symbol> symbols;
    // The single quotes keep a path with spaces as one argument to the shell.
    const std::string command = "nm -D --defined-only '" + library + "'";
    // If the command cannot be started, the list comes back empty. The tests that assert a
    // non-empty list then fail instead of passing with nothing checked.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // The name is taken after the last space, so the line ending must go first or it would
        // become part of the name.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Defined symbols print as "address type name". Raw mangled names hold no spaces, so the
        // last space separates the name; a line without one is skipped.
        std::size_t space = text.rfind(' ');
        if (space == std::string::npos) continue;
        std::string name = text.substr(space + 1);
        // A versioned entry such as "name@VERSION" or "name@@VERSION" is cut back to "name" before
        // demangling and comparison.
        if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
        symbols.push_back({name, Demangle(name)});
    }
    // pclose yields nm's exit status. A failure is reported, but whatever lines were read are
    // still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

TEST(BrisoltExportsTest, TranslationFunctionsAreExportedWithTheirSignatures) {
    const std::vector<Symbol> symbols = DefinedDynamicSymbols(BRISOLT_LIBRARY_PATH);
    ASSERT_FALSE(symbols.empty());
    for (const char* name : {"ConvertString", "SetWndStaticText", "GetStringFromFile"}) {
        bool found = false;
        for (const Symbol& s : symbols) {
            // Decorated with the signature: a mangled name that contains the function's name.
            if (s.mangled.rfind("_Z", 0) == 0 && s.mangled.find(name) != std::string::npos &&
                NamesFunction(s.demangled, name))
                found = true;
        }
        EXPECT_TRUE(found) << name << " is not exported";
    }
    // Members are matched only by the demangled prefix "Class::member(", so any overload of the
    // member satisfies the check.
    for (const char* member :
         {"CLanguageCfg::Load", "CLanguageCfg::Save", "Regedit::ReadValue", "Regedit::DeleteItem",
          "CThreadPool::AddTask", "CThreadPool::UnInit", "CThreadPoolTask::SetRunning"}) {
        bool found = false;
        for (const Symbol& s : symbols)
            found = found || NamesFunction(s.demangled, member);
        EXPECT_TRUE(found) << member << " is not exported";
    }
    // Programs derive their jobs from the task class: its vtable and type must be visible.
    for (const char* cls : {"vtable for CThreadPoolTask", "typeinfo for CThreadPoolTask"}) {
        bool found = false;
        for (const Symbol& s : symbols)
            found = found || s.demangled == cls;
        EXPECT_TRUE(found) << cls << " is not exported";
    }
}

// A C-linkage export shows in nm with no decoration at all, so the raw name must equal the plain
// function name exactly.
TEST(BrisoltExportsTest, TheBoxAndTipFunctionsHavePlainCNames) {
    const std::vector<Symbol> symbols = DefinedDynamicSymbols(BRISOLT_LIBRARY_PATH);
    for (const char* name : {"ShowMsgBoxCl", "ShowMsgBoxClEx", "ShowMsgTipCl", "ShowMsgTipClDlg"}) {
        bool found = false;
        for (const Symbol& s : symbols)
            found = found || s.mangled == name;
        EXPECT_TRUE(found) << name << " is not exported under its plain name";
    }
    // A C caller reaches them by name.
    void* self = dlopen(BRISOLT_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    EXPECT_NE(dlsym(self, "ShowMsgTipClDlg"), nullptr);
    dlclose(self);
}

TEST(BrisoltExportsTest, TheControlsAreExportedWholeWithTheirMetaObjects) {
    const std::vector<Symbol> symbols = DefinedDynamicSymbols(BRISOLT_LIBRARY_PATH);
    // This is a prefix match on the demangled name, so every overload and both constructor
    // variants satisfy one entry.
    auto has = [&](const std::string& demangled) {
        for (const Symbol& s : symbols)
            if (s.demangled.rfind(demangled, 0) == 0) return true;
        return false;
    };
    for (const char* member : {"PngButton::SetButtonImage",
                               "PngButton::SetButtonText",
                               "CXPPNGButton::CXPPNGButton",
                               "CSkinMsgBoxCl::ShowMsgBox",
                               "CSkinMsgTipCl::ShowTipMessage",
                               "CMsgTipClDlg::ShowMsgTip",
                               "CImageEx::Draw2",
                               "CColorStatic::BeginRoll",
                               "CImageWnd::SetImagePath",
                               "CEditWithButton::SetBitmaps",
                               "CSkinEdit::CSkinEdit",
                               "ClrBarBase::InsertItem",
                               "ClrToolBar::RemoveTab",
                               "CListCtrlCl::SetItemColor",
                               "ClrTreeCtrlEx::InsertItem",
                               "CBitComboBox::LoadHistory",
                               "CCheckComboBoxCl::RecalcText",
                               "CComboBoxCl::AddString",
                               "CBaseTabCtrl::AddPage",
                               "CXDataPack::SetData",
                               "CBitmapSlider::SetBitmapChannel",
                               "CACListWnd::SortList",
                               "CACEdit::AddSearchStringsEx",
                               "CxSkinButton::SetSkin",
                               "ClrButton::SetImage"})
        EXPECT_TRUE(has(member)) << member << " is not exported";
    // staticMetaObject is the static member moc generates for a Q_OBJECT class. Code in a program
    // that uses these classes' signals or qobject_cast refers to it.
    for (const char* cls :
         {"PngButton", "CSkinMsgBoxCl", "ClrToolBar", "CListCtrlCl", "CXDataPack", "CBitmapSlider"})
        EXPECT_TRUE(has(std::string(cls) + "::staticMetaObject")) << cls;
}

TEST(BrisoltExportsTest, NoInternalsLeak) {
    const std::vector<Symbol> symbols = DefinedDynamicSymbols(BRISOLT_LIBRARY_PATH);
    ASSERT_FALSE(symbols.empty());
    for (const Symbol& s : symbols) {
        // This is a substring search, so a symbol that only mentions an internal type in its
        // parameters also fails.
        EXPECT_EQ(s.demangled.find("kv::"), std::string::npos) << s.demangled;
        EXPECT_EQ(s.demangled.find("brisolt::"), std::string::npos) << s.demangled;
        EXPECT_EQ(s.demangled.find("CIni"), std::string::npos) << s.demangled;
        // The platform layer inside the library must not interpose the program's own copy.
        EXPECT_NE(s.demangled.rfind("GetExeFolder", 0), 0u) << s.demangled;
        EXPECT_NE(s.demangled.rfind("GetAppDirectory", 0), 0u) << s.demangled;
    }
}

// The programs' use: the table comes from the library, not from a copy in the program.
class BrisoltLinkedTranslationTest : public ::testing::Test {
protected:
    // One temporary folder serves the whole suite, and KELVANE_HOME points there with overwrite
    // enabled. The files UseShippedLanguage writes there are the ones each Load in these tests is
    // expected to read.
    static void SetUpTestSuite() {
        dir_ = new kvtest::TempDir;
        setenv("KELVANE_HOME", dir_->str().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        // The pointer is reset so no stale folder survives into a later run of the suite.
        dir_ = nullptr;
    }
    // The shipped language file of `language`, as the build copies it next to the programs.
    void UseShippedLanguage(int language) {
        // Both files are overwritten on each call, so every case in a loop sees only its own
        // language. The settings file selects the language with CRLF line endings.
        kvtest::WriteFile(dir_->path() / "Orvik.ini",
                          "[LanguageType]\r\nLanguage=" + std::to_string(language) + "\r\n");
        const char* name = CLanguageCfg::LanguageFileName(language);
        // The shipped file is copied from the source tree's lang folder under the name
        // LanguageFileName gives for that language.
        kvtest::WriteFile(dir_->path() / name, kvtest::ReadFile(kvtest::SourceDir() / "lang" / name));
    }
    static kvtest::TempDir* dir_;
};
kvtest::TempDir* BrisoltLinkedTranslationTest::dir_ = nullptr;

TEST_F(BrisoltLinkedTranslationTest, ConvertStringResolvesIntoTheSharedLibrary) {
    Dl_info info{};
    // The static_cast picks the overload taking const char* and returning std::string. dladdr then
    // names the object that holds that code. If the program carried its own copy, dli_fname would
    // be the test executable instead.
    auto convert = static_cast<std::string (*)(const char*)>(&ConvertString);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(convert), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libBrisolt.so"), std::string::npos) << info.dli_fname;
}

TEST_F(BrisoltLinkedTranslationTest, ShippedLanguageFilesTranslateTheProgramsTexts) {
    struct Case {
        int language;
        const char* source;
        const char* expected;
    };
    // Language 0 is expected to give the source text back unchanged.
    const Case cases[] = {
        {1, "tips", "提示"},
        {1, "procedures have been opened, can not be repeated open", "程序已经打开，不能重复打开"},
        {1, "cancel", "取消"},
        {2, "warning", "Avertissement"},
        {2, "cancel", "Annuler"},
        {3, "OK", "Tamam"},
        {3, "tips", "İpucu"},
        {0, "tips", "tips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case rewrites the files and loads a fresh table, and the translation is checked
        // while that table is still alive.
        UseShippedLanguage(c.language);
        CLanguageCfg table;
        // Load reports success as 1. More than 10 entries guards against a file that loaded but is
        // nearly empty.
        ASSERT_EQ(table.Load(), 1);
        EXPECT_GT(table.GetEntryCount(), 10u);
        EXPECT_EQ(ConvertString(c.source), c.expected);
    }
}

TEST_F(BrisoltLinkedTranslationTest, ShippedFilesHaveNoLineThatWouldFillEmptyControls) {
    // Languages 0 through 3 inclusive are the four shipped files.
    for (int language = 0; language <= 3; ++language) {
        SCOPED_TRACE(language);
        UseShippedLanguage(language);
        CLanguageCfg table;
        table.Load();
        // An entry keyed by the empty string would give every empty caption a text, so no shipped
        // file may contain one.
        EXPECT_FALSE(table.Find("").has_value());
        EXPECT_GE(table.GetEntryCount(), 40u);
    }
}

TEST(BrisoltLibraryLogTest, TheLibrarysDiagnosticsReachTheProgramsSink) {
    kvtest::TempDir config;
    // XDG_CONFIG_HOME points at an empty folder, so the key to delete does not exist.
    kvtest::ScopedEnv env("XDG_CONFIG_HOME", std::optional<std::string>(config.str()));
    std::vector<std::string> lines;
    // The lambda captures lines by reference. The sink is therefore reset to nullptr before lines
    // goes out of scope.
    BrisoltSetLogSink([&](std::string_view line) { lines.emplace_back(line); });
    Regedit reg;
    // Deleting the absent key fails and must produce exactly one log line that names the key.
    EXPECT_FALSE(reg.DeleteKey(HKEY_CURRENT_USER, "SOFTWARE\\Missing"));
    BrisoltSetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("SOFTWARE\\Missing"), std::string::npos) << lines[0];
}

}  // namespace
