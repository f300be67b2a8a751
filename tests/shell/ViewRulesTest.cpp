// The top tool bar's column and menus and the view commands' decisions, as rules.
#include <gtest/gtest.h>

#include <vector>

#include "device/families/AllFamilies.h"
#include "shell/view/TopToolMenus.h"
#include "shell/view/ViewCommandIds.h"
#include "shell/view/ViewCommandRules.h"
#include "support/FamilyAnswers.h"

using kv::MenuItem;

namespace {

// Returns the command ids in menu order; an entry that holds a submenu has command 0, as help[0]
// shows.
std::vector<int> Commands(const std::vector<MenuItem>& items) {
    std::vector<int> ids;
    for (const MenuItem& m : items)
        ids.push_back(m.command);
    return ids;
}

}  // namespace

TEST(ViewRulesTest, ButtonColumnStaysCentredOnTheBar) {
    // 1081 and 700 check the integer halving: 1081/2 is 540, so pos[4].y is 470, just as for 1080.
    for (int bottom : {1080, 720, 1081, 700}) {
        SCOPED_TRACE(bottom);
        const auto pos = kv::ArrangeButtonColumn(bottom);
        EXPECT_EQ(pos[4].y, bottom / 2 - 70);
        for (int k = 1; k < 10; ++k) {
            EXPECT_EQ(pos[k].y - pos[k - 1].y, 61);
            EXPECT_EQ(pos[k].x, 5);
        }
    }
    // Worked: 1080/2 - 70 = 470 for pos[4], less four steps of 61 gives 226 for pos[0].
    EXPECT_EQ(kv::ArrangeButtonColumn(1080)[0], (kv::ButtonPos{5, 226}));
    // Only the two ends of the initial column are pinned; its spacing is not checked here.
    EXPECT_EQ(kv::InitialButtonColumn()[0], (kv::ButtonPos{5, 155}));
    EXPECT_EQ(kv::InitialButtonColumn()[9], (kv::ButtonPos{5, 700}));
}

TEST(ViewRulesTest, MenusOfTheTopToolBar) {
    EXPECT_EQ(Commands(kv::ConfigMenu(true)), (std::vector<int>{32778, 32864, 32863, 32865}));
    // With false only the first and third of the four commands remain.
    EXPECT_EQ(Commands(kv::ConfigMenu(false)), (std::vector<int>{32778, 32863}));
    EXPECT_EQ(Commands(kv::PlaybackMenu()), (std::vector<int>{32815, 32816}));
    EXPECT_EQ(kv::PlaybackMenu()[1].text, "remot playback");

    struct Case {
        int language;
        std::vector<int> commands;
        int checked;  // command with the check mark, 0 for none
    };
    // Language 2 swaps the second entry for 32868; 3 keeps both entries with no check; 4 and -1
    // give an empty menu.
    for (const Case& c :
         {Case{0, {32856, 32857}, 32857}, Case{1, {32856, 32857}, 32856}, Case{2, {32856, 32868}, 32868},
          Case{3, {32856, 32857}, 0}, Case{4, {}, 0}, Case{-1, {}, 0}}) {
        SCOPED_TRACE(c.language);
        const auto items = kv::LanguageMenu(c.language);
        EXPECT_EQ(Commands(items), c.commands);
        for (const MenuItem& m : items)
            EXPECT_EQ(m.checked, m.command == c.checked) << m.command;
    }
    const auto help = kv::HelpMenu(2);
    EXPECT_EQ(Commands(help), (std::vector<int>{0, 32878, 32880, 32881, 57664}));
    EXPECT_EQ(help[0].text, "language");
    // The help menu's first entry carries the whole language menu for the same language.
    EXPECT_EQ(help[0].submenu, kv::LanguageMenu(2));
    EXPECT_EQ(help[4].text, "About Orvik(A)...");
}

TEST(ViewRulesTest, ViewCommandDecisions) {
    kv::RegisterAllFamilies();  // the routes are the families'
    struct Web {
        const char* version;
        int type;
        bool web;
    };
    // Only type 1 at version "60" or "120abc" opens the page; "59", "-70", empty or null text and
    // type 4 do not.
    for (const Web& w : {Web{"60", 1, true}, Web{"59", 1, false}, Web{"120abc", 1, true}, Web{"", 1, false},
                         Web{nullptr, 1, false}, Web{"60", 4, false}, Web{"-70", 1, false}}) {
        // SCOPED_TRACE cannot take a null pointer, so that case is traced as "null".
        SCOPED_TRACE(w.version ? w.version : "null");
        EXPECT_EQ(kv::OpensDeviceWebPage(w.version, w.type), w.web);
    }

    using Route = kv::RemoteConfigRoute;
    struct Config {
        int type, language;
        Route route;
    };
    // Types 1 and 6 open the dialog; 11 and 5 open a web control at language 0 or 1 and nothing at
    // 2 or 3.
    for (const Config& c : {Config{1, 2, Route::kDialog}, Config{6, 0, Route::kDialog},
                            Config{11, 0, Route::kWebControl1376}, Config{5, 1, Route::kWebControl1375},
                            Config{11, 2, Route::kNothing}, Config{5, 3, Route::kNothing}}) {
        EXPECT_EQ(kv::RemoteConfigRouteFor(c.type, c.language), c.route) << c.type << " " << c.language;
    }
    EXPECT_STREQ(kv::ManualFileName(0), "Kelvane-EN.doc");
    EXPECT_STREQ(kv::ManualFileName(2), "Kelvane-CN.doc");
    EXPECT_EQ(kv::LanguageOfCommand(kv::ID_LANGUAGE_FRENCH), "2");
    EXPECT_EQ(kv::LanguageOfCommand(kv::ID_LANGUAGE_CHINESE), "1");
    EXPECT_EQ(kv::LanguageOfCommand(kv::ID_LANGUAGE_ENGLISH), "0");
    // A command that picks no language gives a value that tests false.
    EXPECT_FALSE(kv::LanguageOfCommand(kv::ID_HELP_MANUAL));
}

namespace {

// Which families' front settings are a web page or the web-configuration control.
class ViewFamilyTest : public ::testing::TestWithParam<kvtest::FamilyAnswers> {
protected:
    // Families are registered before each parameterised case, since the routes depend on them.
    ViewFamilyTest() { kv::RegisterAllFamilies(); }
};

TEST_P(ViewFamilyTest, ConfigurationRoutesFollowTheFamily) {
    const auto& f = GetParam();
    // Every family's web page needs "60" or more; its control flag decides web control at language
    // 0 and nothing at 2, otherwise the dialog.
    EXPECT_EQ(kv::OpensDeviceWebPage("60", f.type), f.webPage);
    EXPECT_FALSE(kv::OpensDeviceWebPage("59", f.type));
    using Route = kv::RemoteConfigRoute;
    EXPECT_EQ(kv::RemoteConfigRouteFor(f.type, 0),
              f.webConfigControl ? Route::kWebControl1376 : Route::kDialog);
    EXPECT_EQ(kv::RemoteConfigRouteFor(f.type, 2), f.webConfigControl ? Route::kNothing : Route::kDialog);
}

// Each family's name becomes the case name, so it must be a unique gtest parameter name.
INSTANTIATE_TEST_SUITE_P(Families, ViewFamilyTest, ::testing::ValuesIn(kvtest::kFamilyAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
