// The programs' application objects driven in-process: start-up, the ways they end and the
// refusal of a second instance.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "hub/COrvikHub.h"
#include "platform/AppPaths.h"
#include "platform/MessageBoxPolicy.h"
#include "platform/Registry.h"
#include "player/CKLYPlayerApp.h"
#include "player/CKLYPlayerDlg.h"
#include "program/AppMessageBox.h"
#include "shell/CMainFrame.h"
#include "shell/COrvikApp.h"
#include "shell/ControlCommands.h"
#include "program/DebugLog.h"
#include "program/ProgramExit.h"
#include "shell/accounts/CLogoutDlg.h"
#include "shell/view/COrvikView.h"
#include "support/TestUtil.h"
#include "uikit/CRHYesNoToAllDialog.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The login section every test starts with, so that start-up takes ROOT as the operator without a
// prompt; the defaults test removes the file and the unknown-user test overwrites it.
constexpr char kAutoLogin[] = "[Login]\r\nbAutoLogin=1\r\nUserID=ROOT\r\nLoginType=1\r\n";

// Private program folder, runtime folder (single-instance locks) and configuration folder.
class AppObjectsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so these initializers can read home, run and cfg
    // only because the TempDir members are declared before the ScopedEnv members. KELVANE_MSGBOX
    // is unset for the fixture's lifetime, so no policy from the outer environment answers a box.
    AppObjectsTest()
        : homeEnv("KELVANE_HOME", home.str()),
          runEnv("XDG_RUNTIME_DIR", run.path().string()),
          cfgEnv("XDG_CONFIG_HOME", cfg.path().string()),
          boxEnv("KELVANE_MSGBOX", std::nullopt) {
        // Closing the log and resetting the cached folders first makes the log and the folder
        // lookups follow this test's variables rather than those of an earlier test.
        kv::CloseDebugLog();
        kv::ResetAppDirectoryCache();
        // The operator is logged in automatically: no login prompt in a test.
        kvtest::WriteFile(home / "Orvik.ini", kAutoLogin);
    }
    // Runs before any member is destroyed, so the log is closed while its folder under home still
    // exists.
    ~AppObjectsTest() override {
        kv::CloseDebugLog();
        kv::ResetAppDirectoryCache();
    }

    // Joins every file under home/log in directory-iteration order, which is unspecified, so
    // callers only search the result for a line. Returns an empty string when no log folder was
    // ever made.
    std::string Log() const {
        std::string all;
        if (!fs::exists(home / "log")) return all;
        for (const auto& e : fs::directory_iterator(home / "log"))
            all += kvtest::ReadFile(e.path());
        return all;
    }

    // Must stay declared ahead of the ScopedEnv members, whose initializers read these folders.
    kvtest::TempDir home, run, cfg;
    kvtest::ScopedEnv homeEnv, runEnv, cfgEnv, boxEnv;
    // The tests never advance this clock, so the watchdog can be armed without firing; the
    // shutdown tests check exactly that through fired.
    kv::ManualClock clock;
    std::atomic<int> fired{0};
    // Declared after clock and fired because it captures both; reordering would hand it
    // unconstructed members.
    kv::ShutdownWatchdog watchdog{clock, [this] { ++fired; }};
};

// The first timer runs once Run() has started the event loop. The inner timer is queued before
// close(), so it fires inside the logout dialog's modal loop that close() opens; it fills ctl1048
// and clicks ctl1 to confirm the exit.
TEST_F(AppObjectsTest, ClosingTheMainWindowBeginsTheShutdownAndEndsWithZero) {
    COrvikApp app(watchdog);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(app.GetMainFrame(), nullptr);
        EXPECT_TRUE(app.GetMainFrame()->isVisible());
        EXPECT_EQ(app.GetMainFrame()->windowTitle(), "Kelvane");
        EXPECT_FALSE(app.IsShuttingDown());
        // The exit confirmation asks for ROOT's initial password.
        QTimer::singleShot(0, [] {
            auto* logout = qobject_cast<CLogoutDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(logout, nullptr);
            QTest::keyClicks(logout->findChild<QLineEdit*>("ctl1048"), "kelvane");
            QTest::mouseClick(logout->findChild<QAbstractButton*>("ctl1"), Qt::LeftButton);
        });
        // Blocks in the logout dialog until the inner timer answers it; only then does the
        // shutdown begin and the loop end.
        app.GetMainFrame()->close();
    });
    // Run() returns only after the loop has ended, so the checks below see the finished shutdown.
    EXPECT_EQ(app.Run(), kv::kExitOk);
    EXPECT_TRUE(app.IsShuttingDown());
    EXPECT_TRUE(watchdog.Armed());
    EXPECT_EQ(fired.load(), 0);
    // home.str() already ends in a separator, since the database path is that string with the file
    // name appended directly.
    EXPECT_EQ(app.GetDatabasePath(), home.str() + "Orvik.db");
    const std::string log = Log();
    EXPECT_NE(log.find("shut-down begins (main window closed)"), std::string::npos) << log;
    EXPECT_NE(log.find("Kelvane exits with code 0"), std::string::npos);
}

// SIGTERM is raised from inside the running loop. The handler must end the loop with kExitOk and
// arm the watchdog. The log must hold no MSGBOX line, which shows that no box was raised on the
// way out.
TEST_F(AppObjectsTest, ShutdownSignalEndsTheLoopWithoutAnyBox) {
    COrvikApp app(watchdog);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(app.Run(), kv::kExitOk);
    EXPECT_TRUE(watchdog.Armed());
    const std::string log = Log();
    EXPECT_NE(log.find("signal 15 received"), std::string::npos) << log;
    EXPECT_EQ(log.find("MSGBOX"), std::string::npos);
}

// Both applications share the fixture's runtime folder, where the single-instance lock lives. The
// refusal is matched as a whole log line: MSGBOX, the title and the text, separated by tabs.
TEST_F(AppObjectsTest, ASecondKelvaneIsRefusedWithTheTranslatedMessage) {
    COrvikApp first(watchdog);
    ASSERT_TRUE(first.InitInstance());

    // The second application gets its own watchdog, so nothing it arms or fires touches the
    // fixture's counter.
    kv::ShutdownWatchdog otherDog(clock, [] {});
    COrvikApp second(otherDog);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.ExitCode(), kv::kExitAnotherInstance);
    EXPECT_EQ(second.GetMainFrame(), nullptr);
    EXPECT_NE(Log().find("MSGBOX\tKelvane\tprocedures have been opened, can not be repeated open\n"),
              std::string::npos);
    // The refused instance is closed first; the lock goes away only when first's ExitInstance
    // runs.
    second.ExitInstance();
    first.ExitInstance();

    // The lock is gone with the first: a new start succeeds.
    COrvikApp third(otherDog);
    EXPECT_TRUE(third.InitInstance());
    third.ExitInstance();
}

// InitInstance stores the program's full path in the registry store under the fixture's
// configuration folder. Player later reads that value back and derives the main folder from it.
TEST_F(AppObjectsTest, KelvaneRegistersTheProgramPathInTheFolderItKeepsItsFilesIn) {
    COrvikApp app(watchdog);
    ASSERT_TRUE(app.InitInstance());
    app.ExitInstance();
    kv::RegistryStore reg;
    std::uint32_t type = 0;
    std::string data;
    ASSERT_TRUE(reg.QueryValue(COrvikApp::kRegistryKey, COrvikApp::kRegistryValue, type, data));
    EXPECT_EQ(type, kv::kRegSz);
    // Building a std::string from c_str() stops at the first NUL, so any terminator stored with
    // the string value does not affect the comparison.
    EXPECT_EQ(std::string(data.c_str()), home.str() + kv::ExecutableName());

    // Player finds that folder.
    kv::ShutdownWatchdog otherDog(clock, [] {});
    // The empty second argument gives Player no start file.
    CKLYPlayerApp player(otherDog, {});
    ASSERT_TRUE(player.InitInstance());
    EXPECT_EQ(player.GetMainFolder(), home.str());
    player.ExitInstance();
}

// Player reads the main program's index when it finds one; otherwise it builds its own, which
// lives only while Player runs.
TEST_F(AppObjectsTest, PlayerReadsTheMainIndexOrScansIntoAnIndexOfItsOwn) {
    // The first Player starts before Orvik.db exists, so it builds KLYPlayer.db and must delete it
    // in ExitInstance.
    kv::ShutdownWatchdog otherDog(clock, [] {});
    {
        CKLYPlayerApp player(otherDog, {});
        ASSERT_TRUE(player.InitInstance());
        EXPECT_FALSE(player.UsesMainDatabase());
        EXPECT_TRUE(fs::exists(home / "KLYPlayer.db"));
        player.ExitInstance();
        EXPECT_FALSE(fs::exists(home / "KLYPlayer.db"));
    }
    {
        // One start and exit of Kelvane leaves Orvik.db in home, which the second Player must pick
        // up.
        COrvikApp app(watchdog);
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
    }
    ASSERT_TRUE(fs::exists(home / "Orvik.db"));
    // A stale KLYPlayer.db from a run that was killed: Player uses the main index even so, and
    // still removes the stale file on exit.
    std::ofstream(home / "KLYPlayer.db") << "left from a run that was killed";
    CKLYPlayerApp player(otherDog, {});
    ASSERT_TRUE(player.InitInstance());
    EXPECT_TRUE(player.UsesMainDatabase());
    player.ExitInstance();
    EXPECT_FALSE(fs::exists(home / "KLYPlayer.db"));
    EXPECT_TRUE(fs::exists(home / "Orvik.db"));
}

// Defaults are checked after a start that fails at the login step, so the settings must already be
// read before login.
TEST_F(AppObjectsTest, OrvikIniSettingsFallBackToTheirDefaults) {
    fs::remove(home / "Orvik.ini");
    {
        // No automatic login: the login dialog, which a headless run without the control socket
        // never shows, ends the start.
        COrvikApp app(watchdog);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetMainFrame(), nullptr);
        EXPECT_NE(Log().find("login dialog not shown in a headless run"), std::string::npos);
        EXPECT_EQ(app.GetAutoLogin(), 0);
        EXPECT_EQ(app.GetUserID(), "admin");
        EXPECT_EQ(app.GetLoginType(), 0);  // platform login
        EXPECT_EQ(app.GetDatabaseFlag(), 0);
        EXPECT_EQ(app.GetRegUser(), 0);
        EXPECT_EQ(app.GetCenterPort(), 7056);
        EXPECT_EQ(app.GetCenterIP(), "");
        const auto& serial = app.GetSerialSettings();
        EXPECT_EQ(serial.portName, "COM1");
        EXPECT_EQ(serial.baudRate, "9600");
        EXPECT_EQ(serial.dataBits, "8");
        EXPECT_EQ(serial.stopBit, "1");
        EXPECT_EQ(serial.parityBit, "无");
        EXPECT_EQ(serial.protoType, "PELCO-D");
        EXPECT_EQ(serial.openSerial, 0);
        app.ExitInstance();
    }
    // Section and key names here differ in case from the first file (login, userid), so lookups
    // must ignore case. BaudRate is present but empty and must still fall back to 9600.
    kvtest::WriteFile(home / "Orvik.ini",
                      "[login]\r\nbAutoLogin=1\r\nuserid=ROOT\r\ndatabase=1\r\nLoginType=1\r\nRegUser=1\r\n"
                      "[Serial]\r\nPortName=COM3\r\nParityBit=\xCE\xDE\r\nOpenSerial=1\r\nBaudRate=\r\n"
                      "[socket]\r\ncenport=9000\r\ncenIP=10.0.0.1\r\n");
    COrvikApp app(watchdog);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetAutoLogin(), 1);
    EXPECT_EQ(app.GetUserID(), "ROOT");
    EXPECT_EQ(app.GetLoginType(), 1);
    EXPECT_EQ(app.GetDatabaseFlag(), 1);
    EXPECT_EQ(app.GetRegUser(), 1);
    EXPECT_EQ(app.GetCenterPort(), 9000);
    EXPECT_EQ(app.GetCenterIP(), "10.0.0.1");
    EXPECT_EQ(app.GetSerialSettings().portName, "COM3");
    EXPECT_EQ(app.GetSerialSettings().parityBit, "无");   // a legacy GBK file
    EXPECT_EQ(app.GetSerialSettings().baudRate, "9600");  // empty key: default
    EXPECT_EQ(app.GetSerialSettings().openSerial, 1);
    // The user list made the built-in ROOT account at the first start; it is the operator now.
    EXPECT_EQ(app.GetCurrentUser().Name(), "ROOT");
    EXPECT_EQ(app.GetCurrentUser().rights, CUserData::kAllRights);
    // user.dat is created at the first start together with the built-in ROOT account.
    EXPECT_EQ(fs::file_size(home / "user.dat"), 136u);
    app.ExitInstance();
}

// The unlock dialog is shown non-modally here, so only the application's own lock filters clicks.
// In order: the outside click before locking counts (1), the locked outside click is swallowed but
// calls the callback once, the inside click still counts, and after unlocking outside counts again
// (2).
TEST_F(AppObjectsTest, WhileTheScreenIsLockedOnlyTheUnlockDialogGetsTheMouse) {
    COrvikApp app(watchdog);
    ASSERT_TRUE(app.InitInstance());
    QWidget window;
    QPushButton outside("outside", &window);
    window.show();
    QDialog unlock;
    QPushButton inside("unlock", &unlock);
    unlock.show();
    int outsideClicks = 0, insideClicks = 0, unlockShown = 0;
    QObject::connect(&outside, &QPushButton::clicked, [&] { ++outsideClicks; });
    QObject::connect(&inside, &QPushButton::clicked, [&] { ++insideClicks; });
    // The callback is what a press outside the dialog triggers while the screen is locked; here it
    // only counts.
    app.SetUnlockDialog(&unlock, [&] { ++unlockShown; });

    QTest::mouseClick(&outside, Qt::LeftButton);
    EXPECT_EQ(outsideClicks, 1);
    app.SetScreenLocked(true);
    QTest::mouseClick(&outside, Qt::LeftButton);
    QTest::mouseClick(&inside, Qt::LeftButton);
    EXPECT_EQ(outsideClicks, 1) << "the locked screen takes no click";
    EXPECT_EQ(unlockShown, 1) << "a press outside brings the unlock dialog forward";
    EXPECT_EQ(insideClicks, 1);
    app.SetScreenLocked(false);
    QTest::mouseClick(&outside, Qt::LeftButton);
    EXPECT_EQ(outsideClicks, 2);
    app.ExitInstance();
}

TEST_F(AppObjectsTest, AnAutomaticLoginOfAnUnknownUserShowsTheLoginDialog) {
    // No nameless operator without rights: the login dialog (not shown in a headless run) asks.
    kvtest::WriteFile(home / "Orvik.ini", "[Login]\nbAutoLogin=1\nUserID=nobody\nLoginType=1\n");
    COrvikApp app(watchdog);
    // Start-up fails before any view is made, so GetView() stays null.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetView(), nullptr);
    EXPECT_NE(Log().find("login dialog not shown in a headless run"), std::string::npos) << Log();
    app.ExitInstance();
}

// The second Player is created and refused inside the first one's loop, while its lock is held. It
// must end with kExitAnotherInstance and write only "start refused" to the log, not a MSGBOX line.
// Closing the CKLYPlayerDlg then ends Run() with kExitOk.
TEST_F(AppObjectsTest, PlayerClosesWithZeroAndASecondPlayerEndsSilently) {
    CKLYPlayerApp player(watchdog, "/rec/D/Record/cam.H264");
    QTimer::singleShot(0, [&] {
        kv::ShutdownWatchdog otherDog(clock, [] {});
        CKLYPlayerApp second(otherDog, {});
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.ExitCode(), kv::kExitAnotherInstance);
        second.ExitInstance();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<CKLYPlayerDlg*>(w)) {
                EXPECT_EQ(dlg->windowTitle(), "Player");
                EXPECT_EQ(dlg->GetStartFile(), "/rec/D/Record/cam.H264");
                dlg->close();
            }
        }
    });
    EXPECT_EQ(player.Run(), kv::kExitOk);
    EXPECT_TRUE(watchdog.Armed());
    // Nothing in this fixture's configuration folder holds Kelvane's program path, so Player has
    // no main folder.
    EXPECT_TRUE(player.GetMainFolder().empty());  // Kelvane never ran here
    const std::string log = Log();
    EXPECT_EQ(log.find("MSGBOX"), std::string::npos);
    EXPECT_NE(log.find("start refused"), std::string::npos);
}

// Keeps everything through the last '/'. A path without any slash, or an empty one, gives an empty
// folder.
TEST(PlayerPathsTest, MainFolderIsThePathUpToItsLastSlash) {
    EXPECT_EQ(CKLYPlayerApp::FolderOfProgramPath("/opt/kelvane/Kelvane"), "/opt/kelvane/");
    EXPECT_EQ(CKLYPlayerApp::FolderOfProgramPath("/Kelvane"), "/");
    EXPECT_EQ(CKLYPlayerApp::FolderOfProgramPath("Kelvane"), "");
    EXPECT_EQ(CKLYPlayerApp::FolderOfProgramPath(""), "");
}

TEST_F(AppObjectsTest, MessageBoxesAreAnsweredAndLoggedWhenThePolicyAsks) {
    // Starts the log under home so that the MSGBOX lines of both calls can be found.
    InitLog("Kelvane", kDefaultLogSizeLimit, nullptr);
    {
        // This policy lives only for this block; once it is gone, the fixture's unset variable
        // applies again to the next call.
        kvtest::ScopedEnv box("KELVANE_MSGBOX", "auto:IDNO");
        EXPECT_EQ(kv::ShowAppMessage("Delete it?", "tips", 52), kv::kIdNo);
    }
    // The offscreen platform never shows a box: the first button answers.
    EXPECT_EQ(kv::ShowAppMessage("Saved", "tips", 0), kv::kIdYes);
    const std::string log = Log();
    EXPECT_NE(log.find("MSGBOX\ttips\tDelete it?\n"), std::string::npos);
    EXPECT_NE(log.find("MSGBOX\ttips\tSaved\n"), std::string::npos);
}

// With the show policy the real skinned box opens modally. The answer is given by a timer queued
// before ShowAppMessage blocks in that box.
TEST_F(AppObjectsTest, TheProgramsMessageBoxIsTheSkinnedOneWithItsAnswers) {
    // Shown on the offscreen platform so that its keys and buttons give the answers.
    kvtest::ScopedEnv box("KELVANE_MSGBOX", "show");
    // One box per case: the type passed to ShowAppMessage, the key pressed in the box, and the
    // answer ShowAppMessage must return.
    struct Case {
        unsigned type;
        int key;  // 0: the second button is clicked
        int answer;
    };
    const Case cases[] = {
        {52, Qt::Key_Return, kv::kIdYes},
        {52, 0, kv::kIdNo},
        {1, Qt::Key_Escape, kv::kIdCancel},
    };
    for (const Case& c : cases) {
        QString text, title, second;
        // Captures c, text, title and second by reference. It fires inside the box's modal loop of
        // the same iteration, so the captured values are read after ShowAppMessage returns.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* shown = qobject_cast<CRHYesNoToAllDialog*>(modal);
            if (!shown) {  // another kind of box, or none: fail without leaving it open
                ADD_FAILURE() << "not the skinned box: "
                              << (modal ? modal->metaObject()->className() : "none");
                if (modal) modal->close();
                return;
            }
            text = shown->TextLabel()->text();
            title = shown->windowTitle();
            // Button 1002 is both read and, when no key is given, clicked.
            second = shown->Button(1002)->text();
            if (c.key)
                QTest::keyClick(shown, static_cast<Qt::Key>(c.key));
            else
                shown->Button(1002)->click();
        });
        EXPECT_EQ(kv::ShowAppMessage("Delete it?", "tips", c.type), c.answer) << c.type << " " << c.key;
        EXPECT_EQ(text, QStringLiteral("Delete it?"));
        EXPECT_EQ(title, QStringLiteral("tips"));
        EXPECT_EQ(second, QStringLiteral("cancel"));  // a yes/no box shows OK and cancel
    }
    // Each case must have closed its box; none may be left open for later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

// The control socket finds controls by object name: an empty name is no name, not the first
// unnamed window or control.
TEST(ControlCommandsTest, AnEmptyNameFindsNoControl) {
    QDialog dialog;
    dialog.setObjectName("named");
    auto* button = new QPushButton("OK", &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->move(0, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    // A default QString is empty, so all three lookups must find nothing and change nothing.
    EXPECT_FALSE(kv::ClickOn(QString()));
    EXPECT_FALSE(kv::TypeInto(QString(), "typed"));
    // EnabledState returns an empty string for a control it cannot find and "1" for an enabled
    // one.
    EXPECT_EQ(kv::EnabledState(QString()), "");
    // Handles any click the refused calls might have queued before the counts are checked.
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(edit->text(), "");
    // Named, both are found.
    button->setObjectName("ok");
    EXPECT_TRUE(kv::ClickOn("ok"));
    EXPECT_EQ(kv::EnabledState("ok"), "1");
    // ClickOn returns before the click is handled, so QTRY_COMPARE keeps handling events until the
    // count reaches 1.
    QTRY_COMPARE(clicks, 1);
}

// The verbs for controls the toolkit draws itself: a slider taken with the mouse and let go at a
// value (its release is told once, with that value), a click at a point of a control, a button
// found by its text, and what a control holds.
TEST(ControlCommandsTest, SlidersPointsButtonTextsAndValues) {
    QDialog dialog;
    dialog.setObjectName("panel");
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setObjectName("brightness");
    slider->setRange(0, 255);
    auto* choose = new QPushButton("&Choose", &dialog);
    auto* label = new QLabel("two\nlines", &dialog);
    label->setObjectName("status");
    auto* bar = new QProgressBar(&dialog);
    bar->setObjectName("bar");
    bar->setValue(42);
    auto* layout = new QVBoxLayout(&dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{slider, choose, label, bar})
        layout->addWidget(w);
    std::vector<int> released;
    QObject::connect(slider, &QSlider::sliderReleased, [&] { released.push_back(slider->value()); });
    int chosen = 0;
    QObject::connect(choose, &QPushButton::clicked, [&chosen] { ++chosen; });
    dialog.show();

    // SlideTo must let go at 200 with exactly one release. ShownValue then reports the range and
    // the value as "min-max value".
    EXPECT_TRUE(kv::SlideTo("brightness", 200));
    QTRY_COMPARE(released, std::vector<int>{200});
    EXPECT_EQ(kv::ShownValue("brightness").value_or("?"), "0-255 200");
    EXPECT_FALSE(kv::SlideTo("brightness", 256)) << "out of range";
    slider->setEnabled(false);
    EXPECT_FALSE(kv::SlideTo("brightness", 10)) << "disabled";
    EXPECT_FALSE(kv::SlideTo("status", 10)) << "no slider";

    // Matches the shown text with its mnemonic ampersand dropped ("&Choose" is found as "Choose");
    // a text no button shows is refused.
    EXPECT_TRUE(kv::ClickButtonText("Choose"));
    EXPECT_FALSE(kv::ClickButtonText("Cancel"));
    QTRY_COMPARE(chosen, 1);

    // A label's line break is reported as a space; a progress bar reports its value alone.
    EXPECT_EQ(kv::ShownValue("status").value_or("?"), "two lines");
    EXPECT_EQ(kv::ShownValue("bar").value_or("?"), "42");
    EXPECT_FALSE(kv::ShownValue("absent"));

    // A click at a point lands there: the slider's page step toward it.
    slider->setEnabled(true);
    slider->setValue(0);
    slider->setPageStep(10);
    // The point is two pixels from the right end of the enabled slider. Clicking there must move
    // the value up by page steps of 10 from 0.
    EXPECT_TRUE(kv::ClickOn("brightness", QPoint(slider->width() - 2, slider->height() / 2)));
    QTRY_VERIFY(slider->value() > 0);
}

// `set` drives what the operator would type or tick: an edit's text, a check box by 1 or 0, a
// time edit by HH:mm:ss, a date and time edit by yyyy-MM-dd HH:mm:ss; a time it cannot read
// leaves the edit as it was and is refused.
TEST(ControlCommandsTest, SetFillsEditsTicksBoxesAndSetsTimes) {
    QDialog dialog;
    dialog.setObjectName("form");
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("edit");
    auto* box = new QCheckBox(&dialog);
    box->setObjectName("box");
    auto* time = new QTimeEdit(QTime(1, 2, 3), &dialog);
    time->setObjectName("time");
    auto* when = new QDateTimeEdit(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), &dialog);
    when->setObjectName("when");
    auto* layout = new QVBoxLayout(&dialog);
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(box), static_cast<QWidget*>(time),
                       static_cast<QWidget*>(when)})
        layout->addWidget(w);
    dialog.show();
    struct Case {
        const char* name;
        const char* text;
        bool done;
        std::function<bool()> holds;
    };
    // The cases run in order. The refused time and date cases check that the value from the
    // accepted case before them is still there, so reordering them breaks those checks. 24:00:00
    // and "noon" are not valid times, and a date without a time is refused. The absent control is
    // refused, and its check always holds.
    const Case cases[] = {
        {"edit", "gate", true, [&] { return edit->text() == "gate"; }},
        {"box", "1", true, [&] { return box->isChecked(); }},
        {"box", "0", true, [&] { return !box->isChecked(); }},
        {"time", "23:59:58", true, [&] { return time->time() == QTime(23, 59, 58); }},
        {"time", "24:00:00", false, [&] { return time->time() == QTime(23, 59, 58); }},
        {"time", "noon", false, [&] { return time->time() == QTime(23, 59, 58); }},
        {"when", "2026-12-16 08:09:10", true,
         [&] { return when->dateTime() == QDateTime(QDate(2026, 12, 16), QTime(8, 9, 10)); }},
        {"when", "2026-12-16", false,
         [&] { return when->dateTime() == QDateTime(QDate(2026, 12, 16), QTime(8, 9, 10)); }},
        {"absent", "1", false, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        EXPECT_EQ(kv::SetText(c.name, c.text), c.done);
        EXPECT_TRUE(c.holds());
    }
}
