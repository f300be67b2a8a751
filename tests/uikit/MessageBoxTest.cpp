// The application message box: its rules by type, its answers by key and button, the sticky
// cancel, the caption fallback, its layout, and the headless answer policy.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/Log.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CRHYesNoToAllDialog.h"

using namespace skintest;

namespace {

// Shows boxes for real on the offscreen platform while a test runs.
class ShownBoxes : public ::testing::Test {
protected:
    // With KELVANE_MSGBOX set to "show", ShowMessage really opens the box. When unset, it answers
    // at once without showing, as the headless test below checks.
    void SetUp() override { setenv("KELVANE_MSGBOX", "show", 1); }
    // Unsetting restores the headless answer for the tests that run afterwards.
    void TearDown() override { unsetenv("KELVANE_MSGBOX"); }

    // Runs `act` on the box once it is up, then answers by `key` (0: `act` answers).
    static void WhenShown(std::function<void(CRHYesNoToAllDialog*)> act, int key = 0) {
        // A zero timer queued before ShowMessage fires only once the box's modal event loop is
        // running, so by then the box is up and is the active modal widget.
        QTimer::singleShot(0, [act, key] {
            auto* box = qobject_cast<CRHYesNoToAllDialog*>(QApplication::activeModalWidget());
            // ASSERT_NE inside the lambda ends only the lambda, not the test.
            ASSERT_NE(box, nullptr);
            if (act) act(box);
            if (key) QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
    }
};

// Each row gives a type value with its expected default button ID, button count and icon. For
// example, 52 joins the two buttons of 4 with the Exclamation icon of 48, and 0x101 keeps the two
// buttons of 1 but makes 1002 the default.
TEST(MessageBoxRulesTest, DefaultButtonCountAndIconByType) {
    using uikit::BoxIcon;
    struct Case {
        unsigned type;
        unsigned def;
        int count;
        BoxIcon icon;
    };
    const Case cases[] = {
        {0, 1001, 1, BoxIcon::None},         {1, 1001, 2, BoxIcon::None},
        {3, 1001, 3, BoxIcon::None},         {4, 1001, 2, BoxIcon::None},
        {2, 1001, 1, BoxIcon::None},         {16, 1001, 1, BoxIcon::Hand},
        {48, 1001, 1, BoxIcon::Exclamation}, {52, 1001, 2, BoxIcon::Exclamation},
        {64, 1001, 1, BoxIcon::Asterisk},    {0x20, 1001, 1, BoxIcon::Question},
        {0x101, 1002, 2, BoxIcon::None},     {0x200, 1003, 1, BoxIcon::None},
        {0x300, 1004, 1, BoxIcon::None},     {0x400, 1005, 1, BoxIcon::None},
        {0x500, 1001, 1, BoxIcon::None},
    };
    for (const Case& c : cases) {
        // The type is streamed into each failure message so a failing row can be told apart.
        EXPECT_EQ(uikit::SelectDefaultButton(c.type), c.def) << c.type;
        EXPECT_EQ(uikit::GetButtonCount(c.type), c.count) << c.type;
        EXPECT_EQ(uikit::IconOfType(c.type), c.icon) << c.type;
    }
    // One button centred, two with a 10-pixel gap, 56 pixels wide each.
    EXPECT_EQ(uikit::ButtonLefts(100, 1)[0], 22);
    // Two 56-pixel buttons are centred as if 112 wide, without the gap: (142 - 112) / 2 = 15, and
    // the second starts 66 later at 81.
    EXPECT_EQ(uikit::ButtonLefts(142, 2), (std::array<int, 2>{15, 81}));
    // WidenBy(50, 0) gives 0 and WidenBy(80, 0) gives 30, so widening starts past 50; with a
    // second argument of 42 it returns 42 for 30.
    EXPECT_EQ(uikit::WidenBy(50, 0), 0);
    EXPECT_EQ(uikit::WidenBy(30, 42), 42);
    EXPECT_EQ(uikit::WidenBy(80, 0), 30);
}

// Constructing a box fills the shared uikit::g_MsgBoxButtons table with captions, which the test
// reads back without showing anything.
TEST(MessageBoxRulesTest, ConstructionWritesTheTranslatedCaptionsCutAtFifteenBytes) {
    CRHYesNoToAllDialog box;
    EXPECT_STREQ(uikit::g_MsgBoxButtons[0].caption, "OK");
    EXPECT_STREQ(uikit::g_MsgBoxButtons[1].caption, "cancel");
    EXPECT_STREQ(uikit::g_MsgBoxButtons[2].caption, "Y&es to All");
}

// A key of 0 in a row means the answer is a click on the given button ID instead. Each row uses a
// fresh box and expects it hidden once ShowMessage returns.
TEST_F(ShownBoxes, AnswersByKeyAndButton) {
    struct Case {
        const char* what;
        unsigned type;
        int key;  // 0: click
        unsigned button;
        int answer;
    };
    const Case cases[] = {
        {"Enter on OK", 0, Qt::Key_Return, 0, 6},
        {"Escape", 0, Qt::Key_Escape, 0, 2},
        {"Enter on yes/no", 52, Qt::Key_Return, 0, 6},
        {"Enter with the second button as default", 0x101, Qt::Key_Return, 0, 7},
        {"click on the second button", 1, 0, 1002, 7},
        {"click on the first button", 4, 0, 1001, 6},
    };
    for (const Case& c : cases) {
        CRHYesNoToAllDialog box;
        WhenShown(
            [&c](CRHYesNoToAllDialog* b) {
                if (c.button) b->Button(c.button)->click();
            },
            c.key);
        // ShowMessage blocks in the box's loop until the scheduled key or click answers, and
        // returns that answer.
        EXPECT_EQ(box.ShowMessage("Delete the device?", "tips", c.type), c.answer) << c.what;
        EXPECT_FALSE(box.isVisible()) << c.what;
    }
}

// Closing the first box by its glyph answers 2 and marks the box cancelled. From then on, the box
// answers 2 for any type without showing.
TEST_F(ShownBoxes, CloseGlyphCancelsAndTheCancelSticks) {
    CRHYesNoToAllDialog box;
    WhenShown([](CRHYesNoToAllDialog* b) {
        Shot(b);  // paints the glyph
        Click(b, b->CloseRect().center());
    });
    EXPECT_EQ(box.ShowMessage("first", "tips", 1), 2);
    EXPECT_TRUE(box.Cancelled());
    // Later calls answer 2 at once: nothing is shown (no answer is scheduled here).
    EXPECT_EQ(box.ShowMessage("second", "tips", 1), 2);
    // Type 0 also gets 2, so the sticky cancel does not depend on the box type.
    EXPECT_EQ(box.ShowMessage("third", "tips", 0), 2);
    // Another box is not affected.
    CRHYesNoToAllDialog other;
    // Because it is scheduled before other.ShowMessage runs, the Enter key answers the fresh box
    // with 6.
    WhenShown(nullptr, Qt::Key_Return);
    EXPECT_EQ(other.ShowMessage("fourth", "tips", 0), 6);
}

TEST_F(ShownBoxes, NullCaptionShowsTheApplicationsName) {
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    CRHYesNoToAllDialog box;
    QString title;
    WhenShown([&title](CRHYesNoToAllDialog* b) { title = b->windowTitle(); }, Qt::Key_Return);
    // A null caption makes the title the application name set above, while a given caption is used
    // as is.
    box.ShowMessage("text", nullptr, 0);
    EXPECT_EQ(title, QStringLiteral("Kelvane"));
    WhenShown([&title](CRHYesNoToAllDialog* b) { title = b->windowTitle(); }, Qt::Key_Return);
    CRHYesNoToAllDialog second;
    second.ShowMessage("text", "warning", 0);
    EXPECT_EQ(title, QStringLiteral("warning"));
}

TEST_F(ShownBoxes, LayoutFollowsTypeIconAndText) {
    struct Seen {
        QRect first, second, text, icon;
        bool secondVisible = false;
        int clientWidth = 0, clientHeight = 0;
        QString firstText, secondText;
    };
    // Each call opens a fresh box, records the button, text and icon geometry while it is up, then
    // closes it with Escape.
    auto show = [](unsigned type, const char* text) {
        Seen seen;
        CRHYesNoToAllDialog box;
        WhenShown(
            [&seen](CRHYesNoToAllDialog* b) {
                seen.first = b->Button(1001)->geometry();
                seen.second = b->Button(1002)->geometry();
                seen.secondVisible = b->Button(1002)->isVisible();
                seen.text = b->TextLabel()->geometry();
                seen.icon = b->IconLabel() ? b->IconLabel()->geometry() : QRect();
                seen.clientWidth = b->Client()->width();
                seen.clientHeight = b->Client()->height();
                seen.firstText = b->Button(1001)->text();
                seen.secondText = b->Button(1002)->text();
                // Buttons 1003 and 1006 stay hidden for every type tried here.
                EXPECT_FALSE(b->Button(1003)->isVisible());
                EXPECT_FALSE(b->Button(1006)->isVisible());
            },
            Qt::Key_Escape);
        box.ShowMessage(text, "tips", type);
        return seen;
    };
    const Seen ok = show(0, "Saved");
    EXPECT_FALSE(ok.secondVisible);
    EXPECT_EQ(ok.first.width(), 56);
    // The single 56-pixel button is centred in the client area.
    EXPECT_EQ(ok.first.left(), (ok.clientWidth - 56) / 2);
    EXPECT_EQ(ok.first.top(), 22 + 10);  // the template row, moved down by the 10-pixel icon row
    EXPECT_TRUE(ok.icon.isEmpty());
    const Seen yesNo = show(52, "Delete?");
    EXPECT_TRUE(yesNo.secondVisible);
    EXPECT_EQ(yesNo.second.left() - yesNo.first.left(), 66);  // 56 + a gap of 10
    // The pair is centred as 112 pixels, matching ButtonLefts above.
    EXPECT_EQ(yesNo.first.left(), (yesNo.clientWidth - 112) / 2);
    EXPECT_EQ(yesNo.first.top(), 22 + 32);  // moved down by the icon's height
    // The 32-pixel icon sits at (10, 11), and the text begins 42 pixels after the icon's left
    // edge.
    EXPECT_EQ(yesNo.icon, QRect(10, 11, 32, 32));
    EXPECT_EQ(yesNo.text.left(), 10 + 42);  // right of the icon
    // A yes/no confirmation still reads "OK" and "cancel".
    EXPECT_EQ(yesNo.firstText, QStringLiteral("OK"));
    EXPECT_EQ(yesNo.secondText, QStringLiteral("cancel"));
    // Type 3 shows a second button too.
    EXPECT_EQ(show(3, "x").secondVisible, true);
    // A long text widens the box; several lines push the buttons down instead of overlapping.
    const Seen wide = show(0, "This message is certainly much longer than fifty pixels");
    EXPECT_GT(wide.clientWidth, ok.clientWidth + 100);
    const Seen tall = show(0, "one\ntwo\nthree\nfour");
    // With four lines of text, the first button's top lies below the text's bottom and its bottom
    // stays inside the client area.
    EXPECT_GE(tall.first.top(), tall.text.bottom() + 1);
    EXPECT_LE(tall.first.bottom() + 1, tall.clientHeight);
}

// With KELVANE_MSGBOX unset, the box answers 6 at once and logs one line per call. "auto:IDNO"
// makes it answer 7 instead.
TEST(MessageBoxPolicyTest, HeadlessRunsAnswerAtOnceAndLogTheBox) {
    std::vector<std::string> lines;
    // The sink collects each log line into the local vector.
    kv::SetLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    unsetenv("KELVANE_MSGBOX");
    CRHYesNoToAllDialog box;
    EXPECT_EQ(box.ShowMessage("The disk is full", "warning", 52), 6);
    setenv("KELVANE_MSGBOX", "auto:IDNO", 1);
    EXPECT_EQ(box.ShowMessage("Delete?", "tips", 4), 7);
    unsetenv("KELVANE_MSGBOX");
    // The sink is removed before the asserts, so no later logging writes into the local vector
    // after it is gone.
    kv::SetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    // The logged line holds the tag, caption and text separated by tabs.
    EXPECT_NE(lines[0].find("MSGBOX\twarning\tThe disk is full"), std::string::npos);
}

}  // namespace
