// The user manager's rules over a real "user.dat": who is listed, what add, update and delete
// do to the rights word and the password, the protected accounts, and two windows working on
// the same file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hub/stores/PasswordHash.h"
#include "shell/accounts/UserManagerLogic.h"
#include "support/TestUtil.h"

using kv::UserManagerLogic;
using Fields = kv::UserManagerLogic::Fields;

namespace {

// Host handed to UserManagerLogic: it returns the logged-in user, logs every rights bit it is
// asked about and answers from that user's own rights, and counts how often the logic swaps in a
// new current user.
struct FakeHost : kv::IUserManagerHost {
    CUserData CurrentUser() const override { return current; }
    bool CheckPermission(int bit) override {
        // The bit is logged before answering, so a test can check which right each refused action
        // asked for, e.g. 10 three times when carol tries add, update and delete.
        asked.push_back(bit);
        return current.HasRight(bit);
    }
    void ReplaceCurrentUser(const CUserData& user) override {
        current = user;
        // Tests read this count to tell whether an update touched the logged-in account: it is 1
        // after boss renames himself and stays 0 when ROOT edits boss.
        ++replaced;
    }
    CUserData current;
    std::vector<int> asked;
    int replaced = 0;
};

// Flattens a Refresh result into names in the order shown; an empty optional gives an empty list.
std::vector<std::string> Names(const std::optional<UserManagerLogic::Shown>& shown) {
    std::vector<std::string> names;
    if (shown)
        for (const CUserData& u : shown->accounts)
            names.push_back(u.Name());
    return names;
}

class UserManagerRulesTest : public ::testing::Test {
protected:
    // Each test starts from a fresh user.dat with five accounts: ROOT with every right, admin with
    // 255, boss with kRegisteredRights, carol with 0x03 and dave with 0x401, which is bits 0 and
    // 10.
    UserManagerRulesTest() {
        CUserList list(path);
        list.Add(CUserData("ROOT", kv::HashPassword("root", 4), CUserData::kAllRights));
        list.Add(CUserData("admin", kv::HashPassword("admin", 4), 255));
        list.Add(CUserData("boss", kv::HashPassword("boss", 4), CUserData::kRegisteredRights));
        list.Add(CUserData("carol", kv::HashPassword("carol", 4), 0x03));
        list.Add(CUserData("dave", kv::HashPassword("dave", 4), 0x401));
        list.Save();
    }
    // A fatal assertion here returns only from LogIn, so the calling test goes on with the
    // previous current user.
    void LogIn(const std::string& name) {
        CUserList list(path);
        list.Load();
        ASSERT_TRUE(list.Find(name, host.current));
    }
    // Reads the file again on each call, so it sees what the logic wrote; an unknown name leaves u
    // default-built, which the tests detect by an empty Name().
    CUserData Stored(const std::string& name) const {
        CUserList list(path);
        list.Load();
        CUserData u;
        list.Find(name, u);
        return u;
    }

    kvtest::TempDir dir;
    // path is built from dir, so dir must stay declared first: members are initialised in
    // declaration order.
    std::string path = (dir / "user.dat").string();
    FakeHost host;
};

}  // namespace

TEST_F(UserManagerRulesTest, WhoIsListed) {
    struct Case {
        const char* user;
        std::vector<std::string> shown;
        bool buttons;
    };
    // ROOT sees all five accounts and boss all but ROOT, both with the buttons on; admin and carol
    // see only admin and carol, with the buttons off.
    for (const Case& c :
         {Case{"ROOT", {"ROOT", "admin", "boss", "carol", "dave"}, true},
          Case{"boss", {"admin", "boss", "carol", "dave"}, true}, Case{"admin", {"admin", "carol"}, false},
          Case{"carol", {"admin", "carol"}, false}}) {
        SCOPED_TRACE(c.user);
        LogIn(c.user);
        // A new logic object for each case, so nothing from the previous user's listing carries
        // over.
        UserManagerLogic m(path, host, {}, 4);
        const auto shown = m.Refresh();
        EXPECT_EQ(Names(shown), c.shown);
        // shown is dereferenced unchecked: every case here expects a listing.
        EXPECT_EQ(shown->buttonsEnabled, c.buttons);
    }
    // A platform operator whose name is not in the file sees nothing.
    host.current = CUserData("platformuser", "", 0xFFFF);
    UserManagerLogic m(path, host, {}, 4);
    EXPECT_FALSE(m.Refresh());
}

TEST_F(UserManagerRulesTest, AddGivesExactlyTheTickedBasicRights) {
    LogIn("boss");
    UserManagerLogic m(path, host, {}, 4);
    // Ticking all 32 bits stores only 0xFF, so add keeps bits 0 to 7 and drops everything above.
    auto r = m.Add({"eve", "pw", "pw", 0xFFFFFFFF});
    ASSERT_TRUE(r.notice);
    EXPECT_EQ(r.notice->text, "add success");
    EXPECT_EQ(r.notice->icon, kv::kNoticeNoIcon);
    EXPECT_EQ(Stored("eve").rights, 0xFFu);
    EXPECT_TRUE(kv::VerifyPassword("pw", Stored("eve").Password()));

    struct Case {
        Fields f;
        const char* text;
        bool focusName;
    };
    // The cases run in order on the same object: an empty name puts the focus on the name field, a
    // mismatched confirmation and carol's existing name do not.
    for (const Case& c : {Case{{"", "a", "a", 1}, "The user name cannot be empty", true},
                          Case{{"frank", "a", "b", 1}, "confirm password is error", false},
                          Case{{"carol", "a", "a", 1}, "username already exists", false}}) {
        SCOPED_TRACE(c.text);
        r = m.Add(c.f);
        ASSERT_TRUE(r.notice);
        EXPECT_EQ(r.notice->text, c.text);
        EXPECT_EQ(r.focusName, c.focusName);
    }
    // frank was never written, because his confirmation did not match.
    EXPECT_FALSE(Stored("frank").Name().size());
}

TEST_F(UserManagerRulesTest, UpdateReplacesTheWholeRightsWordAndKeepsAnUntouchedPassword) {
    LogIn("ROOT");
    UserManagerLogic m(path, host, {}, 4);
    // The form gets the rights already masked to 0xFF, and the kUnchangedPassword marker instead
    // of the stored hash in both password fields.
    const auto fields = m.Select("boss");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->rights, 0xFFu);
    EXPECT_EQ(fields->password, kv::kUnchangedPassword);
    EXPECT_EQ(fields->confirmation, kv::kUnchangedPassword);

    // Ticking everything keeps only bits 0 to 7: the registered first user loses right 10.
    auto r = m.Update(std::string("boss"), *fields);
    EXPECT_EQ(r.notice->text, "modify success");
    EXPECT_EQ(Stored("boss").rights, 0xFFu);
    // Sending kUnchangedPassword back keeps the old hash, so "boss" still verifies.
    EXPECT_TRUE(kv::VerifyPassword("boss", Stored("boss").Password()));

    Fields typed = *fields;
    typed.password = typed.confirmation = "new";
    typed.rights = 0x05;
    m.Update(std::string("boss"), typed);
    EXPECT_EQ(Stored("boss").rights, 0x05u);
    EXPECT_TRUE(kv::VerifyPassword("new", Stored("boss").Password()));

    r = m.Update(std::nullopt, typed);
    EXPECT_EQ(r.notice->text, "please select the user to modify ,warning");
    typed.name = "carol";
    r = m.Update(std::string("boss"), typed);
    EXPECT_EQ(r.notice->text, "username already exists");
    // ROOT never edited his own account, so the current user was never replaced.
    EXPECT_EQ(host.replaced, 0);
}

TEST_F(UserManagerRulesTest, AdminKeepsItsNameAndAllEightRights) {
    LogIn("ROOT");
    UserManagerLogic m(path, host, {}, 4);
    // f carries admin's 255 rights and the unchanged password, so writing it back as it is
    // succeeds.
    Fields f = *m.Select("admin");
    EXPECT_EQ(m.Update(std::string("admin"), f).notice->text, "modify success");
    // Dropping bit 7 (0x7F) or renaming admin are both refused, with the stop icon, and the file
    // keeps 255.
    for (Fields bad : {Fields{"admin", f.password, f.confirmation, 0x7F},
                       Fields{"admin2", f.password, f.confirmation, 0xFF}}) {
        const auto r = m.Update(std::string("admin"), bad);
        EXPECT_EQ(r.notice->text, "Can not modify the admin user name and permissions");
        EXPECT_EQ(r.notice->icon, kv::kNoticeStop);
    }
    EXPECT_EQ(Stored("admin").rights, 255u);
    EXPECT_EQ(m.Delete(std::string("admin")).notice->text, "can not delete the admin");
    EXPECT_TRUE(Stored("admin").Name().size());
}

TEST_F(UserManagerRulesTest, UpdatingTheOwnAccountChangesTheCurrentUserAtOnce) {
    LogIn("boss");
    UserManagerLogic m(path, host, {}, 4);
    // f.rights is 0xFF here, so this update also strips bit 10 from boss's stored rights.
    Fields f = *m.Select("boss");
    f.name = "chief";
    EXPECT_EQ(m.Update(std::string("boss"), f).notice->text, "modify success");
    EXPECT_EQ(host.replaced, 1);
    EXPECT_EQ(host.current.Name(), "chief");
    // The update took right 10 away from the logged-in account: it applies at once.
    EXPECT_FALSE(host.current.HasRight(RIGHT_USER_MANAGER));
    const auto shown = m.Refresh();
    // chief now gets the same listing as admin and carol, taking the place boss had.
    EXPECT_EQ(Names(shown), (std::vector<std::string>{"admin", "chief", "carol"}));
    EXPECT_FALSE(shown->buttonsEnabled);
    // From now on the buttons' changes are refused by the rights check.
    const auto r = m.Delete(std::string("carol"));
    // The rights check refuses without any notice; the last bit asked about shows which right it
    // was.
    EXPECT_FALSE(r.notice);
    EXPECT_EQ(host.asked.back(), RIGHT_USER_MANAGER);
    EXPECT_TRUE(Stored("carol").Name().size());
}

TEST_F(UserManagerRulesTest, DeleteRules) {
    LogIn("boss");
    UserManagerLogic m(path, host, {}, 4);
    struct Case {
        std::optional<std::string> selected;
        const char* text;
    };
    // The cases run in order on one object and only carol's succeeds; "nobody", who is not in the
    // file, gives "delete failure".
    for (const Case& c : {Case{std::nullopt, "please select the user to delete"},
                          Case{"boss", "can not delete yourself"}, Case{"admin", "can not delete the admin"},
                          Case{"nobody", "delete failure"}, Case{"carol", "delete success"}}) {
        SCOPED_TRACE(c.text);
        const auto r = m.Delete(c.selected);
        ASSERT_TRUE(r.notice);
        EXPECT_EQ(r.notice->text, c.text);
    }
    EXPECT_FALSE(Stored("carol").Name().size());
}

TEST_F(UserManagerRulesTest, WithoutRightTenNothingChanges) {
    LogIn("carol");
    UserManagerLogic m(path, host, {}, 4);
    EXPECT_FALSE(m.Add({"x", "", "", 1}).notice);
    EXPECT_FALSE(m.Update(std::string("admin"), {"admin", "", "", 255}).notice);
    EXPECT_FALSE(m.Delete(std::string("dave")).notice);
    // Each action asks for right 10 once, and gives no notice when carol lacks it.
    EXPECT_EQ(host.asked, (std::vector<int>{10, 10, 10}));
    EXPECT_FALSE(Stored("x").Name().size());
    EXPECT_TRUE(Stored("dave").Name().size());
}

// The page and a modal window: neither brings back what the other changed.
TEST_F(UserManagerRulesTest, TwoWindowsDoNotUndoEachOthersChanges) {
    LogIn("ROOT");
    UserManagerLogic page(path, host, {}, 4);
    UserManagerLogic modal(path, host, {}, 4);
    // The modal window deletes dave while the page has neither refreshed nor written anything.
    ASSERT_EQ(modal.Delete(std::string("dave")).notice->text, "delete success");
    Fields f = *page.Select("carol");
    f.password = f.confirmation = "changed";
    // The page's write must not bring dave back from an older copy of the list.
    ASSERT_EQ(page.Update(std::string("carol"), f).notice->text, "modify success");
    EXPECT_FALSE(Stored("dave").Name().size());  // stays deleted
    // The page still shows dave; changing him now finds him gone.
    Fields d{"dave", "x", "x", 1};
    // dave is missing from the file, so the update is refused and does not recreate him.
    EXPECT_EQ(page.Update(std::string("dave"), d).notice->text, "please select the user to modify ,warning");
    EXPECT_FALSE(Stored("dave").Name().size());
    // And the modal window's next change keeps the page's new password.
    ASSERT_EQ(modal.Add({"eve", "e", "e", 1}).notice->text, "add success");
    EXPECT_TRUE(kv::VerifyPassword("changed", Stored("carol").Password()));
}
