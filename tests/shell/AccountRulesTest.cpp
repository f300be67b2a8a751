// The login, exit confirmation and registration rules, with a local user file and a platform
// server on 127.0.0.1 that answers each result code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hub/stores/CUserList.h"
#include "hub/stores/PasswordHash.h"
#include "platform/AppPaths.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "shell/accounts/LoginLogic.h"
#include "support/TestUtil.h"
#include "tools/fakeplt/FakePlatformServer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kv::LoginLogic;
using Outcome = kv::LoginLogic::Outcome;

namespace {

struct FakeHost : kv::ILoginHost {
    void SetAutoLogin(int on) override { autoLogin.push_back(on); }
    void SetUserID(const std::string& name) override { userId = name; }
    int GetRegUser() const override { return regUser; }
    void SetRegUser(int value) override { regUser = value; }
    std::vector<int> autoLogin;
    std::string userId;
    int regUser = 0;
};

class AccountRulesTest : public ::testing::Test {
protected:
    AccountRulesTest() {
        // A user file from an older version: passwords in the clear, names differing in case.
        std::string bytes;
        for (const CUserData& u :
             {CUserData("admin", "pw", 255), CUserData("Admin", "PW2", 0x400), CUserData("guest", "", 0)})
            bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
        kvtest::WriteFile(dir / "user.dat", bytes);
        users.Load();
        options.loginType = 1;
        options.platformIniPath = (dir / "Platform.ini").string();
        options.secretKeyFile = (dir / "key" / "secret.key").string();
        options.programPath = "/opt/kelvane/Kelvane";
        options.platformTiming.loginWait = 300ms;
        options.platformTiming.threadStop = 1s;
    }
    fs::path Autostart() const { return config.path() / "autostart" / "Kelvane.desktop"; }

    kvtest::TempDir dir, config;
    kvtest::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    CUserList users{(dir / "user.dat").string(), "rootpw", 4};
    FakeHost host;
    kv::LoginOptions options;
};

}  // namespace

TEST_F(AccountRulesTest, ThreeWrongLocalLoginsGiveUpAfterTwoMessages) {
    LoginLogic login(&users, host, options);
    const auto first = login.Login("admin", "wrong", false);
    EXPECT_EQ(first.outcome, Outcome::kStay);
    ASSERT_TRUE(first.notice);
    EXPECT_EQ(*first.notice, (kv::Notice{kv::kWrongLogin, "warning", kv::kNoticeExclamation, false}));
    // A name differing only in case is another account.
    const auto second = login.Login("ADMIN", "pw", false);
    EXPECT_EQ(second.outcome, Outcome::kStay);
    EXPECT_TRUE(second.notice);
    const auto third = login.Login("Admin", "pw", false);
    EXPECT_EQ(third.outcome, Outcome::kGiveUp);
    EXPECT_FALSE(third.notice);
    EXPECT_TRUE(host.autoLogin.empty());
    EXPECT_TRUE(host.userId.empty());
}

TEST_F(AccountRulesTest, LocalLoginSavesTheChoicesAndTheHashedList) {
    struct Case {
        const char* name;
        const char* password;
        bool autoLogin;
        std::uint32_t rights;
    };
    // The start-up's pass over the clear passwords of the older file.
    auto pass = users.ClearPasswords();
    CUserList::HashClearPasswords(pass, 4);
    ASSERT_EQ(users.ReplaceClearPasswords(pass), 3);
    for (const Case& c : {Case{"Admin", "PW2", true, 0x400}, Case{"guest", "", false, 0}}) {
        SCOPED_TRACE(c.name);
        host = FakeHost{};
        LoginLogic login(&users, host, options);
        const auto r = login.Login(c.name, c.password, c.autoLogin);
        ASSERT_EQ(r.outcome, Outcome::kAccepted);
        EXPECT_EQ(login.Account().Name(), c.name);
        EXPECT_EQ(login.Account().rights, c.rights);
        EXPECT_TRUE(kv::IsPasswordHash(login.Account().Password()));
        EXPECT_EQ(host.userId, c.name);
        ASSERT_FALSE(host.autoLogin.empty());
        EXPECT_EQ(host.autoLogin.back(), c.autoLogin ? 1 : 0);
        // Auto login also means auto start; clearing the box removes the entry again.
        EXPECT_EQ(fs::exists(Autostart()), c.autoLogin);
        if (c.autoLogin) {
            EXPECT_NE(kvtest::ReadFile(Autostart()).find("/opt/kelvane/Kelvane"), std::string::npos);
        }
    }
    // The list was saved with every clear password replaced by its hash.
    CUserList saved((dir / "user.dat").string());
    saved.Load();
    ASSERT_EQ(saved.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kv::IsPasswordHash(saved.GetAt(i)->Password()));
    EXPECT_TRUE(saved.Verify("admin", "pw"));
}

TEST_F(AccountRulesTest, AnAutomaticLoginNeverStartsAnEmptyUserFromARefusedStore) {
    CPlatformData platform;
    kv::CopyToField(platform.Name.data(), platform.Name.size(), "desk1");
    kv::CopyToField(platform.Psd.data(), platform.Psd.size(), "secret");
    platform.DwPower = 0x4FF;
    // Local login type: the named account, or the dialog for a name the list lacks (never a
    // nameless operator whose every command is refused without a word).
    const auto admin = kv::AutomaticLoginAccount(1, "Admin", &users, nullptr);
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->rights, 0x400u);
    EXPECT_FALSE(kv::AutomaticLoginAccount(1, "nobody", &users, nullptr));
    EXPECT_FALSE(kv::AutomaticLoginAccount(1, "admin", nullptr, &platform))
        << "refused user list: the dialog";
    // Platform login type: the account of "Platform.ini", unless that was refused.
    const auto desk = kv::AutomaticLoginAccount(0, "admin", &users, &platform);
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->Name(), "desk1");
    EXPECT_EQ(desk->rights, 0x4FFu);
    EXPECT_TRUE(kv::VerifyPassword("secret", desk->Password()));
    EXPECT_FALSE(kv::AutomaticLoginAccount(0, "admin", &users, nullptr));
    // A platform account without a name is nobody to start as.
    platform.Name.fill('\0');
    EXPECT_FALSE(kv::AutomaticLoginAccount(0, "admin", &users, &platform));
}

// Enter on the empty dialog over a file of zero records: the file was set aside, and neither
// the dialog nor the automatic login lets an empty name in.
TEST_F(AccountRulesTest, AnEmptyNameNeverLogsInFromAFileOfZeroRecords) {
    kvtest::WriteFile(dir / "zeros.dat", std::string(2 * CUserData::kSize, '\0'));
    CUserList zeros((dir / "zeros.dat").string(), "rootpw", 4);
    EXPECT_EQ(zeros.Load().outcome, CUserList::Outcome::kRefused);
    EXPECT_FALSE(kv::AutomaticLoginAccount(1, "", &zeros, nullptr));
    LoginLogic login(&zeros, host, options);
    const auto empty = login.Login("", "", false);
    EXPECT_EQ(empty.outcome, Outcome::kStay);
    ASSERT_TRUE(empty.notice);
    EXPECT_EQ(empty.notice->text, std::string(kv::kWrongLogin));
    EXPECT_TRUE(host.userId.empty());
    const auto root = login.Login("ROOT", "rootpw", false);
    ASSERT_EQ(root.outcome, Outcome::kAccepted);
    EXPECT_EQ(login.Account().rights, CUserData::kAllRights);
}

TEST_F(AccountRulesTest, UnlockTakesOnlyTheLoggedInPasswordAndNeverGivesUp) {
    LoginLogic unlock(nullptr, host, options);
    unlock.SetUnlockMode(CUserData("admin", kv::HashPassword("pw", 4), 255));
    EXPECT_FALSE(unlock.RegistrationAllowed());
    for (int i = 0; i < 5; ++i) {
        const auto r = unlock.Login("someone", "wrong", false);
        EXPECT_EQ(r.outcome, Outcome::kStay);
        ASSERT_TRUE(r.notice);
        EXPECT_TRUE(r.notice->topmost);
    }
    // The name field is not asked: it shows the logged-in account.
    EXPECT_EQ(unlock.Login("", "pw", true).outcome, Outcome::kAccepted);
    EXPECT_TRUE(host.autoLogin.empty());
    EXPECT_FALSE(fs::exists(Autostart()));
}

TEST_F(AccountRulesTest, RegistrationOnlyForTheRealFirstUser) {
    CUserList fresh((dir / "fresh.dat").string(), "rootpw", 4);
    fresh.Load();  // no file: ROOT alone
    LoginLogic login(&fresh, host, options);
    EXPECT_TRUE(login.RegistrationAllowed());
    login.Register("boss", "12345678");
    EXPECT_EQ(host.regUser, 1);
    EXPECT_FALSE(login.RegistrationAllowed());
    CUserList saved((dir / "fresh.dat").string());
    saved.Load();
    CUserData boss;
    ASSERT_TRUE(saved.Find("boss", boss));
    EXPECT_EQ(boss.rights, CUserData::kRegisteredRights);
    EXPECT_TRUE(saved.Verify("boss", "12345678"));

    // Accounts besides ROOT exist: no registration even with RegUser 0.
    FakeHost other;
    LoginLogic withUsers(&users, other, options);
    EXPECT_FALSE(withUsers.RegistrationAllowed());
    withUsers.Register("intruder", "x");
    EXPECT_EQ(users.GetCount(), 3);
    EXPECT_EQ(other.regUser, 0);

    // A name that exists, or an empty one (no account at all), changes no account but still
    // ends the registration; the saved list loads at the next start.
    for (const char* name : {"ROOT", ""}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / "again.dat";
        fs::remove(path);
        CUserList again(path.string(), "rootpw", 4);
        again.Load();
        FakeHost third;
        LoginLogic root(&again, third, options);
        root.Register(name, "");
        EXPECT_EQ(third.regUser, 1);
        EXPECT_EQ(again.GetCount(), 1);
        EXPECT_TRUE(again.Verify("ROOT", "rootpw"));
        EXPECT_EQ(root.Login(name, "", false).outcome, Outcome::kStay);
        CUserList next(path.string(), "rootpw", 4);
        EXPECT_EQ(next.Load().outcome, CUserList::Outcome::kLoaded);
    }
}

TEST_F(AccountRulesTest, ExitAndRegistrationChecks) {
    const CUserData current("oper", kv::HashPassword("secret", 4), 255);
    EXPECT_FALSE(kv::CheckLogout(current, "oper", "secret"));
    for (auto [name, password] :
         {std::pair{"oper", "Secret"}, std::pair{"Oper", "secret"}, std::pair{"oper", ""}}) {
        const auto n = kv::CheckLogout(current, name, password);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->text, kv::kWrongLogin);
        EXPECT_EQ(n->icon, kv::kNoticeExclamation);
    }
    EXPECT_FALSE(kv::CheckRegistration("", ""));
    EXPECT_FALSE(kv::CheckRegistration("12345678", "12345678"));
    const auto differ = kv::CheckRegistration("1234", "1235");
    ASSERT_TRUE(differ);
    EXPECT_EQ(*differ, (kv::Notice{"confirm password is error", "tips", kv::kNoticeStop}));
}

// Every answer of the platform server to the login request.
TEST_F(AccountRulesTest, PlatformLoginForEveryResultCode) {
    using Bytes = kv::FakePlatformServer::Bytes;
    auto reply = [](std::uint8_t result) {
        return std::vector<kv::FakePlatformServer::Reply>{
            {0x8566, 0, Bytes{result, 1, 0, 0, 0xFF, 0x01, 0, 0}}};
    };
    struct Case {
        const char* name;
        std::vector<kv::FakePlatformServer::Reply> replies;  // empty: no answer
        Outcome outcome;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"accepted", reply(0), Outcome::kAccepted, nullptr},
        {"wrong password (2)", reply(2), Outcome::kStay, kv::kWrongLogin},
        {"database down (6)", reply(6), Outcome::kStay, kv::kPlatformUnreachable},
        {"no answer", {}, Outcome::kStay, kv::kPlatformUnreachable},
        {"unknown refusal (9)", reply(9), Outcome::kStay, kv::kWrongLogin},
        {"refusal code 1", reply(1), Outcome::kStay, kv::kWrongLogin},
    };
    options.loginType = 0;
    options.centerIp = "127.0.0.1";
    const std::string longName = "operator-with-20-ch";  // 19 characters
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "Platform.ini");
        fs::remove(Autostart());
        kv::FakePlatformServer server;
        ASSERT_TRUE(server.Start());
        if (c.replies.empty())
            server.OnSilent(0x566);
        else
            server.On(0x566, c.replies);
        options.centerPort = server.Port();
        // Only the silent server is waited out; an answer may come late on a loaded machine.
        options.platformTiming.loginWait = c.replies.empty() ? 300ms : 20s;
        host = FakeHost{};
        LoginLogic login(nullptr, host, options);
        const auto r = login.Login(longName, "p4ss", true);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.message) {
            ASSERT_TRUE(r.notice);
            EXPECT_EQ(r.notice->text, c.message);
            EXPECT_EQ(r.notice->caption, "warning");
        } else {
            EXPECT_FALSE(r.notice);
        }
        // The server saw the name cut to 15 characters.
        ASSERT_TRUE(server.WaitForCount(0x566, 1, 5s));
        const auto frame = server.Received().front();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.payload.data())), longName.substr(0, 15));

        const bool accepted = c.outcome == Outcome::kAccepted;
        EXPECT_EQ(fs::exists(dir / "Platform.ini"), accepted);
        EXPECT_EQ(fs::exists(Autostart()), accepted);
        EXPECT_EQ(host.autoLogin.empty(), !accepted);
        EXPECT_TRUE(host.userId.empty());  // the platform login never writes UserID
        if (accepted) {
            EXPECT_EQ(login.Account().Name(), longName);
            EXPECT_EQ(login.Account().rights, 0x1FFu);
            EXPECT_TRUE(kv::VerifyPassword("p4ss", login.Account().Password()));
            CIni ini((dir / "Platform.ini").string());
            EXPECT_EQ(ini.GetString("Platform", "Name", ""), longName.substr(0, 15));
            EXPECT_EQ(ini.GetInt("Platform", "DwPower", 0), 0x1FF);
            EXPECT_EQ(ini.GetString("Platform", "PlatformIp", ""), "127.0.0.1");
            EXPECT_EQ(ini.GetString("Platform", "Psd", "").rfind("DPX1:", 0), 0u);  // sealed
        }
    }
}
