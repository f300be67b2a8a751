// The account dialogs driven with mouse and keys offscreen: the login dialog (local logins,
// registration, the unlock form), the exit confirmation, the user manager, and the platform
// user-group and user dialogs against a fake platform server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "device/pltserver/CKlyPltLibrary.h"
#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "platform/GuiDispatcher.h"
#include "platform/Log.h"
#include "shell/accounts/CLoginDialog.h"
#include "shell/accounts/CLogoutDlg.h"
#include "shell/accounts/CRegUserDlg.h"
#include "shell/accounts/CRemoteUserGroupDlg.h"
#include "shell/accounts/CRemoteUserManageDlg.h"
#include "shell/accounts/CUserManageDialog.h"
#include "shell/view/COrvikView.h"
#include "skinlib/PngButton.h"
#include "support/MainWindowKit.h"
#include "tools/fakeplt/FakePlatformServer.h"
#include "uikit/CVEdit.h"

using namespace std::chrono_literals;
using kvtest::MainWindowKit;

namespace {

struct FakeHost : kv::ILoginHost {
    void SetAutoLogin(int on) override { autoLogin = on; }
    void SetUserID(const std::string& name) override { userId = name; }
    int GetRegUser() const override { return regUser; }
    void SetRegUser(int value) override { regUser = value; }
    int autoLogin = -1;
    std::string userId;
    int regUser = 0;
};

template <class T = QWidget>
T* Ctl(QWidget* w, int id) {
    return w->findChild<T*>(QStringLiteral("ctl%1").arg(id));
}

void Type(QWidget* w, int id, const QString& text) {
    auto* edit = Ctl<QLineEdit>(w, id);
    edit->clear();
    QTest::keyClicks(edit, text);
}

void Click(QWidget* w, int id) {
    QTest::mouseClick(Ctl<QAbstractButton>(w, id), Qt::LeftButton);
}

bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs `fill` on the next modal window when it shows.
void OnNextModal(std::function<void(QWidget*)> fill) {
    QTimer::singleShot(0, [fill] {
        QWidget* modal = nullptr;
        WaitUntil([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 2000);
        if (modal) fill(modal);
    });
}

class AccountDialogsTest : public ::testing::Test {
protected:
    kv::LoginOptions Options() const {
        kv::LoginOptions o;
        o.loginType = 1;
        o.programPath = kit.Home() + "Kelvane";
        return o;
    }
    // A platform login to `server`, which keeps silent on the login, and the operator pressing
    // "login" with an account in a shown dialog.
    kv::LoginOptions SilentPlatformOptions(kv::FakePlatformServer& server) const {
        server.OnSilent(0x566);
        kv::LoginOptions o = Options();
        o.loginType = 0;
        o.centerIp = "127.0.0.1";
        o.centerPort = server.Port();
        o.platformIniPath = kit.Home() + "Platform.ini";
        o.secretKeyFile = kit.Home() + "platform.key";
        o.platformTiming.loginWait = 60s;
        return o;
    }
    static void PressLogin(CLoginDialog& dlg) {
        dlg.show();
        Type(&dlg, CLoginDialog::IDC_USER, "oper");
        Type(&dlg, CLoginDialog::IDC_PASSWORD, "p4ss");
        Click(&dlg, CLoginDialog::IDC_LOGIN);
    }
    MainWindowKit kit;
    FakeHost host;
};

}  // namespace

TEST_F(AccountDialogsTest, ThreeWrongLocalLoginsCloseTheDialogAfterTwoMessages) {
    CUserList users(kit.Home() + "user.dat");
    users.Load();
    CLoginDialog dlg(&users, host, Options());
    dlg.show();
    EXPECT_EQ(dlg.Title(), "Kelvane Login");
    EXPECT_FALSE(dlg.RegistrationShown());  // accounts exist besides ROOT
    // Names are compared exactly: "Oper" is not "oper".
    for (auto [name, password] :
         {std::pair{"oper", "wrong"}, std::pair{"Oper", "oper"}, std::pair{"OPER", "oper"}}) {
        Type(&dlg, CLoginDialog::IDC_USER, name);
        Type(&dlg, CLoginDialog::IDC_PASSWORD, password);
        Click(&dlg, CLoginDialog::IDC_LOGIN);
    }
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(kit.Texts(), (std::vector<std::string>(2, kv::kWrongLogin)));
    EXPECT_EQ(host.autoLogin, -1);
}

TEST_F(AccountDialogsTest, ARightLocalLoginReturnsTheAccountAndItsChoices) {
    CUserList users(kit.Home() + "user.dat");
    users.Load();
    CLoginDialog dlg(&users, host, Options());
    dlg.show();
    Type(&dlg, CLoginDialog::IDC_USER, "oper");
    Type(&dlg, CLoginDialog::IDC_PASSWORD, "wrong");
    Click(&dlg, CLoginDialog::IDC_LOGIN);
    // The password field takes the focus with its text selected.
    EXPECT_TRUE(Ctl<CVEdit>(&dlg, CLoginDialog::IDC_PASSWORD)->hasSelectedText());
    Type(&dlg, CLoginDialog::IDC_PASSWORD, "oper");
    Ctl<QCheckBox>(&dlg, CLoginDialog::IDC_AUTO_LOGIN)->setChecked(true);
    QTest::keyClick(Ctl<CVEdit>(&dlg, CLoginDialog::IDC_PASSWORD), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Account().Name(), "oper");
    EXPECT_EQ(dlg.Account().rights, 0x7u);
    EXPECT_EQ(host.userId, "oper");
    EXPECT_EQ(host.autoLogin, 1);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{kv::kWrongLogin});
}

// A platform login waits on its server off the GUI thread: while the server keeps silent the
// dialog goes on taking events with its fields disabled, and the answer, once it comes, logs in.
TEST_F(AccountDialogsTest, APlatformLoginWaitsForItsServerWithoutStoppingTheDialog) {
    kv::FakePlatformServer server;
    ASSERT_TRUE(server.Start());
    const kv::LoginOptions o = SilentPlatformOptions(server);
    CLoginDialog dlg(nullptr, host, o);
    PressLogin(dlg);
    ASSERT_TRUE(dlg.LoggingIn());
    // The request reaches the server while this thread turns the dialog's event loop.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(WaitUntil([&] { return timerRan && server.Received().size() == 1; }, 20000));
    EXPECT_TRUE(dlg.LoggingIn());
    EXPECT_TRUE(dlg.isVisible());
    for (int id : {CLoginDialog::IDC_USER, CLoginDialog::IDC_PASSWORD, CLoginDialog::IDC_LOGIN})
        EXPECT_FALSE(Ctl(&dlg, id)->isEnabled()) << id;
    Click(&dlg, CLoginDialog::IDC_LOGIN);  // a second press while waiting sends nothing more
    QApplication::processEvents();
    EXPECT_EQ(server.Received().size(), 1u);

    ASSERT_TRUE(server.Push(0x8566, 0, kv::FakePlatformServer::Bytes{0, 1, 0, 0, 0xFF, 0x01, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return dlg.result() == QDialog::Accepted; }, 20000));
    EXPECT_FALSE(dlg.LoggingIn());
    EXPECT_EQ(dlg.Account().Name(), "oper");
    EXPECT_EQ(dlg.Account().rights, 0x1FFu);
    EXPECT_TRUE(std::filesystem::exists(o.platformIniPath));
}

// The operator leaves the dialog while its platform login waits: the late answer logs nobody in.
TEST_F(AccountDialogsTest, APlatformAnswerAfterTheDialogWasLeftLogsNobodyIn) {
    kv::FakePlatformServer server;
    ASSERT_TRUE(server.Start());
    const kv::LoginOptions o = SilentPlatformOptions(server);
    CLoginDialog dlg(nullptr, host, o);
    PressLogin(dlg);
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() == 1; }, 20000));
    Click(&dlg, CLoginDialog::IDC_EXIT);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    ASSERT_TRUE(server.Push(0x8566, 0, kv::FakePlatformServer::Bytes{0, 1, 0, 0, 0xFF, 0x01, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return !dlg.LoggingIn(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.Account().Name().empty());
    EXPECT_TRUE(kit.Texts().empty());
}

TEST_F(AccountDialogsTest, TheFirstUserRegistersFromTheLoginDialog) {
    CUserList fresh(kit.Home() + "fresh.dat", "root");
    fresh.Load();  // ROOT alone
    CLoginDialog dlg(&fresh, host, Options());
    dlg.show();
    ASSERT_TRUE(dlg.RegistrationShown());
    // A different confirmation is refused first; the limits cut the name at 16, the password at 8.
    OnNextModal([this](QWidget* reg) {
        Type(reg, CRegUserDlg::IDC_NAME, "a-very-long-first-user-name");
        Type(reg, CRegUserDlg::IDC_PASSWORD, "1234567890");
        Type(reg, CRegUserDlg::IDC_CONFIRM, "1234");
        Click(reg, CRegUserDlg::IDC_OK);
        EXPECT_TRUE(reg->isVisible());
        EXPECT_EQ(kit.Texts(), std::vector<std::string>{"confirm password is error"});
        Type(reg, CRegUserDlg::IDC_CONFIRM, "12345678");
        Click(reg, CRegUserDlg::IDC_OK);
    });
    Click(&dlg, CLoginDialog::IDC_REGISTRATION);
    EXPECT_FALSE(dlg.RegistrationShown());
    EXPECT_EQ(host.regUser, 1);
    CUserData first;
    ASSERT_TRUE(fresh.Find("a-very-long-firs", first));
    EXPECT_EQ(first.rights, CUserData::kRegisteredRights);
    EXPECT_TRUE(kv::VerifyPassword("12345678", first.Password()));
    // The dialog stays for the login.
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AccountDialogsTest, TheUnlockFormTakesOnlyTheLoggedInPassword) {
    COrvikView& view = kit.Open(kit.User("oper"));
    std::vector<bool> lockChanges;
    QObject::connect(&view, &COrvikView::screenLockChanged,
                     [&](bool locked) { lockChanges.push_back(locked); });
    view.SetScreenLocked(true);
    view.ShowUnlockDialog();
    CLoginDialog* unlock = view.UnlockDialog();
    ASSERT_TRUE(unlock->isVisible());
    EXPECT_EQ(unlock->Title(), "unlock screen");
    EXPECT_FALSE(Ctl(unlock, CLoginDialog::IDC_USER)->isEnabled());
    EXPECT_EQ(Ctl<CVEdit>(unlock, CLoginDialog::IDC_USER)->text(), "oper");
    EXPECT_FALSE(Ctl(unlock, CLoginDialog::IDC_AUTO_LOGIN)->isVisible());
    EXPECT_FALSE(unlock->RegistrationShown());
    for (int i = 0; i < 4; ++i) {
        Type(unlock, CLoginDialog::IDC_PASSWORD, "root");
        Click(unlock, CLoginDialog::IDC_LOGIN);
    }
    EXPECT_TRUE(unlock->isVisible());
    EXPECT_TRUE(view.ScreenLocked());
    ASSERT_EQ(kit.Notices().size(), 4u);
    EXPECT_TRUE(kit.Notices().back().topmost);
    Type(unlock, CLoginDialog::IDC_PASSWORD, "oper");
    Click(unlock, CLoginDialog::IDC_LOGIN);
    EXPECT_FALSE(unlock->isVisible());
    EXPECT_FALSE(view.ScreenLocked());
    EXPECT_EQ(lockChanges, (std::vector<bool>{true, false}));
}

TEST_F(AccountDialogsTest, ExitConfirmationFollowsTheOwnAccountThroughTheUserManager) {
    COrvikView& view = kit.Open(kit.User("boss"));
    CUserManageDialog& manager = *view.UserManagerPage();
    // boss holds right 10: every account but ROOT.
    QStringList names;
    for (int i = 0; i < manager.List()->count(); ++i)
        names << manager.List()->item(i)->text();
    EXPECT_EQ(names, (QStringList{"admin", "boss", "oper", "guest"}));
    manager.List()->setCurrentRow(1);
    EXPECT_EQ(Ctl<QLineEdit>(&manager, CUserManageDialog::IDC_NAME)->text(), "boss");
    EXPECT_EQ(Ctl<QLineEdit>(&manager, CUserManageDialog::IDC_PASSWORD)->text().toStdString(),
              kv::kUnchangedPassword);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Ctl<QCheckBox>(&manager, CUserManageDialog::IDC_RIGHT_FIRST + i)->isChecked());
    Type(&manager, CUserManageDialog::IDC_NAME, "chief");
    Click(&manager, CUserManageDialog::IDC_UPDATE);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"modify success"});
    EXPECT_EQ(view.CurrentUser().Name(), "chief");
    // The update took right 10 away: the list is now the restricted one, the buttons are off.
    EXPECT_FALSE(Ctl(&manager, CUserManageDialog::IDC_ADD)->isEnabled());
    EXPECT_EQ(manager.List()->count(), 4);

    CLogoutDlg logout;
    logout.SetUser(view.CurrentUser());
    logout.show();
    EXPECT_EQ(Ctl<CVEdit>(&logout, CLogoutDlg::IDC_USER)->text(), "chief");
    EXPECT_FALSE(Ctl(&logout, CLogoutDlg::IDC_USER)->isEnabled());
    for (int i = 0; i < 3; ++i) {
        Type(&logout, CLogoutDlg::IDC_PASSWORD, "chief");
        Click(&logout, CLogoutDlg::IDC_OK);
        EXPECT_TRUE(logout.isVisible());
    }
    // The password did not change with the name.
    Type(&logout, CLogoutDlg::IDC_PASSWORD, "boss");
    Click(&logout, CLogoutDlg::IDC_OK);
    EXPECT_EQ(logout.result(), QDialog::Accepted);
}

TEST_F(AccountDialogsTest, AnOperatorWithoutRightTenSeesNoManagersAndChangesNothing) {
    COrvikView& view = kit.Open(kit.User("oper"));
    CUserManageDialog manager(&view);
    QStringList names;
    for (int i = 0; i < manager.List()->count(); ++i)
        names << manager.List()->item(i)->text();
    EXPECT_EQ(names, (QStringList{"admin", "oper", "guest"}));
    for (int id : {CUserManageDialog::IDC_ADD, CUserManageDialog::IDC_UPDATE, CUserManageDialog::IDC_DELETE})
        EXPECT_FALSE(Ctl(&manager, id)->isEnabled());
}

namespace {

// A platform server with 300 devices in two areas, groups and users from the default rules.
class PlatformDialogsTest : public AccountDialogsTest {
protected:
    PlatformDialogsTest() {
        server.UseDefaultRules();
        kv::FakePlatformServer::Bytes list{44, 1, 44, 1};  // 300 of 300
        for (int i = 0; i < 300; ++i) {
            _stPltDeviceRecord r;
            std::snprintf(r.deviceNumber.data(), r.deviceNumber.size(), "%08x", 0x1a2b0000 + i);
            std::snprintf(r.channelName.data(), r.channelName.size(), "cam%d", i);
            std::snprintf(r.address.data(), r.address.size(), "area%d", i % 2);
            r.port = 8000;
            std::snprintf(r.deviceName.data(), r.deviceName.size(), "Area %d", i % 2);
            std::array<std::uint8_t, _stPltDeviceRecord::kSize> bytes{};
            kv::EncodePltDeviceRecord(r, bytes);
            list.insert(list.end(), bytes.begin(), bytes.end());
        }
        server.On(0x580, {{0x8580, 0, list}});
        server.On(0x591, {{0x8591, 0, {15, 0, 0, 0}}});  // "User name already exists"
        EXPECT_TRUE(server.Start());
        std::memcpy(settings.Name.data(), "admin", 5);
        std::memcpy(settings.PlatformIp.data(), "127.0.0.1", 9);
        settings.PlatformPort = server.Port();
        timing.threadStop = 1s;
        EXPECT_EQ(client.Login(&settings), 1);
    }
    std::size_t Frames(std::uint16_t command) const { return server.CountOf(command); }

    kv::FakePlatformServer server;
    CPlatformData settings;
    kv::PltTiming timing;
    CKlyPltLibrary client{kv::Clock::System(), timing};
};

}  // namespace

TEST_F(PlatformDialogsTest, AGroupWith300DevicesGoesOutIn128And128And44) {
    CRemoteUserGroupDlg dlg(&client);
    dlg.show();
    // All devices in the tree, the groups listed, the first group shown with its devices.
    ASSERT_TRUE(WaitUntil([&] { return dlg.Tree()->DeviceCount() == 300 && dlg.CurrentGroupId() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return dlg.Tree()->CheckedEntries().size() == 300; }));
    EXPECT_EQ(dlg.List()->count(), 2);
    EXPECT_EQ(dlg.Tree()->Root()->childCount(), 2);  // two areas
    // The default group's rights 0x1ff: bits 1 to 8 checked, user management (10) not.
    EXPECT_TRUE(Ctl<QCheckBox>(&dlg, 2011)->isChecked());
    EXPECT_FALSE(Ctl<QCheckBox>(&dlg, 2017)->isChecked());
    // Checking an area checks its devices, unchecking it unchecks them.
    QTreeWidgetItem* area = dlg.Tree()->Root()->child(0);
    area->setCheckState(0, Qt::Checked);
    area->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(dlg.Tree()->CheckedEntries().size(), 150u);
    area->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dlg.Tree()->CheckedEntries().size(), 300u);
    // The name loses its forbidden characters as it is typed.
    Type(&dlg, CRemoteUserGroupDlg::IDC_NAME, "eve!ning");
    EXPECT_EQ(Ctl<QLineEdit>(&dlg, CRemoteUserGroupDlg::IDC_NAME)->text(), "evening");
    Click(&dlg, CRemoteUserGroupDlg::IDC_ADD);
    std::vector<int> counts;
    for (const auto& f : server.Received())
        if (f.command == 0x593) counts.push_back(f.payload[46] | (f.payload[47] << 8));
    EXPECT_EQ(counts, (std::vector<int>{128, 128, 44}));
    ASSERT_EQ(dlg.List()->count(), 3);
    EXPECT_EQ(dlg.List()->item(2)->text(), "evening");
    EXPECT_EQ(dlg.CurrentGroupId(), 7u);
    EXPECT_TRUE(kit.Notices().empty());  // success has no message

    // The default group can neither be deleted nor lose the user management right.
    dlg.List()->setCurrentRow(0);
    Click(&dlg, CRemoteUserGroupDlg::IDC_DELETE);
    Click(&dlg, CRemoteUserGroupDlg::IDC_UPDATE);
    EXPECT_EQ(kit.Texts(), (std::vector<std::string>{"Can't delete default group!",
                                                     "Can't cancel the user management authority!"}));
    EXPECT_EQ(Frames(0x594), 0u);
    EXPECT_EQ(Frames(0x581), 0u);
}

TEST_F(PlatformDialogsTest, TheFirstUserAddGetsTheServersAnswer) {
    CRemoteUserManageDlg dlg(&client, true, "admin");
    dlg.show();
    ASSERT_TRUE(WaitUntil([&] { return dlg.List()->count() == 1 && dlg.Groups()->count() == 2; }));
    ASSERT_TRUE(
        WaitUntil([&] { return Ctl<QLineEdit>(&dlg, CRemoteUserManageDlg::IDC_NAME)->text() == "admin"; }));
    dlg.Groups()->setCurrentIndex(1);
    Type(&dlg, CRemoteUserManageDlg::IDC_NAME, "night1");
    Type(&dlg, CRemoteUserManageDlg::IDC_PASSWORD, "pw");
    Type(&dlg, CRemoteUserManageDlg::IDC_CONFIRM, "px");
    Click(&dlg, CRemoteUserManageDlg::IDC_ADD);  // different passwords: nothing
    EXPECT_EQ(Frames(0x591), 0u);
    Type(&dlg, CRemoteUserManageDlg::IDC_CONFIRM, "pw");
    Click(&dlg, CRemoteUserManageDlg::IDC_ADD);
    EXPECT_EQ(Frames(0x591), 1u);
    EXPECT_EQ(kit.Texts(), std::vector<std::string>{"User name already exists"});
    EXPECT_EQ(dlg.List()->count(), 1);
    // The default user cannot be deleted; nothing goes to the server.
    dlg.List()->setCurrentRow(0);
    Click(&dlg, CRemoteUserManageDlg::IDC_DELETE);
    EXPECT_EQ(kit.Texts().back(), "Can't delete default user!");
    EXPECT_EQ(Frames(0x592), 0u);
}

TEST_F(PlatformDialogsTest, RestrictedModeShowsOnlyTheOwnAccount) {
    CRemoteUserManageDlg dlg(&client, false, "admin");
    dlg.show();
    ASSERT_TRUE(
        WaitUntil([&] { return Ctl<QLineEdit>(&dlg, CRemoteUserManageDlg::IDC_NAME)->text() == "admin"; }));
    EXPECT_FALSE(Ctl(&dlg, CRemoteUserManageDlg::IDC_ADD)->isEnabled());
    EXPECT_FALSE(Ctl(&dlg, CRemoteUserManageDlg::IDC_DELETE)->isEnabled());
    EXPECT_FALSE(dlg.Groups()->isEnabled());
    EXPECT_TRUE(Ctl(&dlg, CRemoteUserManageDlg::IDC_UPDATE)->isEnabled());
    // Only the own account was asked for.
    ASSERT_TRUE(server.WaitForCount(0x583, 1, 5s));
    for (const auto& f : server.Received())
        if (f.command == 0x583) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload.data())), "admin");
        }
}

// The platform login of the start-up: an explicit refusal by the server leaves the operator
// without rights (not with the rights "Platform.ini" remembers); no answer keeps them.
TEST_F(AccountDialogsTest, APlatformRefusalAtStartTakesTheRememberedRightsAway) {
    // The start-up's login logs its end, then reports to the view through the GUI dispatcher.
    std::atomic<int> loginsEnded{0};
    kv::SetLogSink([&](std::string_view line) {
        if (line.find("platform login at") != std::string_view::npos) ++loginsEnded;
    });
    struct SinkReset {
        ~SinkReset() { kv::SetLogSink(nullptr); }
    } sinkReset;
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "no answer");
        loginsEnded = 0;
        kv::FakePlatformServer server;
        ASSERT_TRUE(server.Start());
        if (refuse)
            server.On(0x566, {{0x8566, 0, {2, 0, 0, 0, 0, 0, 0, 0}}});
        else
            server.OnSilent(0x566);
        MainWindowKit platformKit;
        platformKit.WriteIni("[Login]\nLoginType=0\nUserID=oper\nbAutoLogin=1\n");
        kvtest::WriteFile(std::filesystem::path(platformKit.Home()) / "Platform.ini",
                          "[Platform]\nName=oper\nPsd=secret\nPlatformIp=127.0.0.1\nPlatformPort=" +
                              std::to_string(server.Port()) + "\nDwPower=255\n");
        COrvikView& view = platformKit.Open(CUserData("oper", kv::HashPassword("secret", 4), 255));
        ASSERT_TRUE(server.WaitForCount(0x566, 1, 5s));
        if (refuse) {
            ASSERT_TRUE(WaitUntil([&] { return view.CurrentUser().rights == 0; }));
            EXPECT_EQ(platformKit.Texts(), std::vector<std::string>{kv::kWrongLogin});
        } else {
            ASSERT_TRUE(WaitUntil([&] { return loginsEnded > 0; }, 20000)) << "the login's wait ends";
            bool reported = false;  // posted after the login's report, so it runs after it
            kv::PostToGui([&] { reported = true; });
            ASSERT_TRUE(WaitUntil([&] { return reported; }));
            EXPECT_EQ(view.CurrentUser().rights, 255u);
            EXPECT_TRUE(platformKit.Notices().empty());
        }
    }
}
