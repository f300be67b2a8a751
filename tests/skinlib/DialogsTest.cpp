// The message box and the tips: buttons and answers per type and key, the count-down, the
// box's layout and colours, the automatic answers of headless runs, the slide-in tip's corner,
// timers and slide-out, and the grid tip's measures.
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <thread>

#include "WidgetTestKit.h"
#include "platform/Log.h"
#include "skinlib/BrisoltC.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/CColorStatic.h"
#include "skinlib/CImageWnd.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/CSkinMsgBoxCl.h"
#include "skinlib/CSkinMsgTipCl.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

namespace {

using skintest::Shot;

// Gathers the ids of the specs in their order, so a whole button set can be compared with one
// vector.
std::vector<int> Ids(const std::vector<CSkinMsgBoxCl::ButtonSpec>& specs) {
    std::vector<int> ids;
    for (const auto& s : specs)
        ids.push_back(s.id);
    return ids;
}

// Each case gives a type, its button ids in order and the first button's caption when the caller
// passes "Start" and "Stop". The caller's caption takes the first button only for types 0, 4, 6,
// 0x24 and 15. Types 1, 2, 3 and 5 keep their built-in first caption. Type 0x24 gives the same ids
// {6, 7} as type 4, so the 0x20 bit has no effect. Type 15 falls back to the single button of type
// 0.
TEST(SkinMsgBoxTypesTest, ButtonsAndCaptionsPerType) {
    struct Case {
        unsigned type;
        std::vector<int> ids;
        QString first;
    };
    const Case cases[] = {
        {0, {1}, QStringLiteral("Start")},
        {1, {1, 2}, QStringLiteral("确定(&O)")},
        {2, {3, 4, 5}, QStringLiteral("中止(&A)")},
        {3, {6, 7, 2}, QStringLiteral("是(&Y)")},
        {4, {6, 7}, QStringLiteral("Start")},
        {5, {4, 2}, QStringLiteral("重试(&R)")},
        {6, {1}, QStringLiteral("Start")},
        {0x24, {6, 7}, QStringLiteral("Start")},  // icon bits are ignored
        {15, {1}, QStringLiteral("Start")},
    };
    for (const Case& c : cases) {
        // The type is traced so a failure names the case it belongs to.
        SCOPED_TRACE(c.type);
        const auto specs =
            CSkinMsgBoxCl::ButtonsOfType(c.type, QStringLiteral("Start"), QStringLiteral("Stop"));
        EXPECT_EQ(Ids(specs), c.ids);
        // front() is safe here because every case in the table has at least one button.
        EXPECT_EQ(specs.front().caption, c.first);
    }
    // Without captions of the caller's, the buttons are still named.
    EXPECT_EQ(CSkinMsgBoxCl::ButtonsOfType(4, {}, {})[1].caption, QStringLiteral("否(&N)"));
    EXPECT_EQ(CSkinMsgBoxCl::ButtonsOfType(0, {}, {})[0].caption, QStringLiteral("确定(&O)"));
}

// Boxes are shown (not answered by the headless policy) and answered by the test.
class SkinMsgBoxTest : public ::testing::Test {
protected:
    // "show" makes ShowMsgBox open the box instead of taking the automatic headless answer.
    // TearDown removes the variable, so the policy tests below see the default behaviour.
    void SetUp() override { setenv("KELVANE_MSGBOX", "show", 1); }
    void TearDown() override { unsetenv("KELVANE_MSGBOX"); }

    // Runs `act` on the box once it is up, then returns what the box ended with.
    static int Answer(unsigned type, std::function<void(CSkinMsgBoxCl&)> act, unsigned seconds = 0) {
        // The box lives on this frame. The zero-delay shot runs only once ShowMsgBox spins its
        // loop, so `act` sees a box that is up. The box is captured by reference, which holds
        // because ShowMsgBox returns only after the box has ended.
        CSkinMsgBoxCl box;
        QTimer::singleShot(0, [&] { act(box); });
        return box.ShowMsgBox("Title", "Line", type, "Yes", "No", seconds);
    }
    static void Key(QWidget* w, int key) {
        // sendEvent delivers the key press synchronously, so the box has already reacted when Key
        // returns.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(SkinMsgBoxTest, AnswersByKeyAndButton) {
    struct Case {
        const char* what;
        unsigned type;
        std::function<void(CSkinMsgBoxCl&)> act;
        int answer;
    };
    // The 0x100 bits pick the default button: 0x101 makes the second button the default, so Enter
    // answers 2. With 0x204 the default index 2 lies past the two buttons, and Enter falls back to
    // the first button, 6. Escape answers with the last button (5 for type 2), and also with the
    // only button of type 0. A close request on type 3 answers 2, the id of its last button.
    // OnCommand ends the box with any id it is given.
    const Case cases[] = {
        {"Enter, first button default", 1, [](CSkinMsgBoxCl& b) { Key(&b, Qt::Key_Return); }, 1},
        {"Enter, second button default", 0x101, [](CSkinMsgBoxCl& b) { Key(&b, Qt::Key_Return); }, 2},
        {"Enter, default past the buttons", 0x204, [](CSkinMsgBoxCl& b) { Key(&b, Qt::Key_Enter); }, 6},
        {"Escape: the last button", 2, [](CSkinMsgBoxCl& b) { Key(&b, Qt::Key_Escape); }, 5},
        {"Escape on one button", 0, [](CSkinMsgBoxCl& b) { Key(&b, Qt::Key_Escape); }, 1},
        {"a close request", 3, [](CSkinMsgBoxCl& b) { b.close(); }, 2},
        {"the close glyph", 3, [](CSkinMsgBoxCl& b) { b.CloseButton()->click(); },
         brisolt::IDC_BRISOLT_CLOSE},
        {"the second button", 4, [](CSkinMsgBoxCl& b) { b.Button(1)->click(); }, 7},
        {"retry", 5, [](CSkinMsgBoxCl& b) { b.Button(0)->click(); }, 4},
        {"another command", 1, [](CSkinMsgBoxCl& b) { b.OnCommand(1234); }, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(c.type, c.act), c.answer);
    }
}

TEST_F(SkinMsgBoxTest, TheCountDownShowsTheSecondsOnTheDefaultButtonThenAnswersWithTheLast) {
    CSkinMsgBoxCl box;
    // Type 0x103 gives the buttons {6, 7, 2}, and its 0x100 bits make index 1 the default. Its
    // caption without the "(&N)" mnemonic is what the count-down decorates.
    box.PrepareBox("Title", "Line", 0x103, nullptr, nullptr, 5);
    ASSERT_EQ(box.DefaultButtonIndex(), 1);
    EXPECT_EQ(box.DefaultCaption(), QStringLiteral("否"));
    EXPECT_TRUE(box.CountdownTimer().isActive());
    EXPECT_EQ(box.CountdownTimer().interval(), 1000);
    QStringList shown;
    // Five ticks for five seconds show 5 down to 1 on the default button.
    for (int tick = 0; tick < 5; ++tick) {
        box.OnTimer(CSkinMsgBoxCl::kCountdownTimer);
        shown << box.Button(1)->text();
    }
    EXPECT_EQ(shown, (QStringList{"否(5)", "否(4)", "否(3)", "否(2)", "否(1)"}));
    // Only kCountdownTimer is acted on, so another timer id leaves the caption at "(1)".
    box.OnTimer(7);  // another timer changes nothing
    EXPECT_EQ(box.Button(1)->text(), QStringLiteral("否(1)"));

    // The step after "(1)" closes the box: it answers with its last button.
    int answer = -1;
    // The sixth tick must come from inside exec()'s loop, so it is queued before exec starts. It
    // closes the box with the last button's id, 2.
    QTimer::singleShot(0, [&] { box.OnTimer(CSkinMsgBoxCl::kCountdownTimer); });
    answer = box.exec();
    EXPECT_EQ(answer, 2);
}

TEST_F(SkinMsgBoxTest, ADefaultCaptionWithoutParenthesisCountsDownTheNumberAlone) {
    CSkinMsgBoxCl box;
    // In type 4 the first button is the default. The caller's caption "Go" has no parenthesis to
    // put the seconds in, so the caption becomes "(2)" alone.
    box.PrepareBox("Title", "Line", 4, "Go", "Stay", 2);
    box.OnTimer(CSkinMsgBoxCl::kCountdownTimer);
    EXPECT_EQ(box.Button(0)->text(), QStringLiteral("(2)"));
}

TEST_F(SkinMsgBoxTest, SizeAndButtonPlacesFollowTheTextAndTheButtonCount) {
    CSkinMsgBoxCl one;
    one.PrepareBox("T", "short", 0, nullptr, nullptr, 0);
    // Narrow texts give the smallest box: 230 + 6 wide.
    EXPECT_EQ(one.width(), 236);
    // Worked numbers: each button takes a 90-pixel slot. (236 - 90 - 20) / 2 + 20 gives x 83, on a
    // row 30 pixels above the bottom, with a size of 70 × 23.
    EXPECT_EQ(one.Button(0)->geometry(), QRect((236 - 90 - 20) / 2 + 20, one.height() - 30, 70, 23));

    CSkinMsgBoxCl three;
    three.PrepareBox("T", "short", 2, nullptr, nullptr, 0);
    // Three buttons make the box wider than the minimum: 3 × 90 + 44 + 6 = 320. The buttons then
    // start at (320 - 270 - 20) / 2 + 20 = 35, and then sit at 125 and 215.
    EXPECT_EQ(three.width(), 3 * 90 + 44 + 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(three.Button(i)->x(), (three.width() - 270 - 20) / 2 + 20 + 90 * i) << i;

    // Two lines are measured as two lines: the box is one line taller.
    CSkinMsgBoxCl lines;
    lines.PrepareBox("T", "first\nsecond", 0, nullptr, nullptr, 0);
    const int lineHeight = QFontMetrics(lines.font()).height();
    EXPECT_EQ(lines.height(), one.height() + lineHeight);
    // A one-line box is one line height plus 120 pixels tall.
    EXPECT_EQ(one.height(), lineHeight + 120);

    CSkinMsgBoxCl wide;
    const std::string text(120, 'm');
    wide.PrepareBox("T", text.c_str(), 0, nullptr, nullptr, 0);
    // A 120-character line outgrows the minimum, so the width follows the text's advance plus 62
    // plus 6. The 19 × 19 close glyph stays flush with the top right corner.
    EXPECT_EQ(wide.width(),
              QFontMetrics(wide.font()).horizontalAdvance(QString::fromStdString(text)) + 62 + 6);
    EXPECT_EQ(wide.CloseButton()->geometry(), QRect(wide.width() - 19, 0, 19, 19));
}

TEST_F(SkinMsgBoxTest, TitleStripAndBodyColours) {
    CSkinMsgBoxCl box;
    box.PrepareBox("Title", "", 1, nullptr, nullptr, 0);
    const QImage img = Shot(&box);
    const int w = box.width(), h = box.height();
    // The dark title strip is at row 0, the darker border at the bottom left, and the grey body is
    // both at row 30 and near the bottom left.
    EXPECT_COLOR(img, w / 2, 0, QColor(50, 50, 50));
    EXPECT_COLOR(img, 2, h - 1, QColor(20, 20, 20));
    EXPECT_COLOR(img, w / 2, 30, QColor(117, 116, 116));
    EXPECT_COLOR(img, 5, h - 5, QColor(117, 116, 116));
    // The icon at the top left corner, 18 x 18.
    EXPECT_GT(skintest::Pixel(img, 5, 4).blue(), 150);
}

TEST_F(SkinMsgBoxTest, TheUpperPartDragsTheBox) {
    CSkinMsgBoxCl box;
    box.PrepareBox("Title", "Line", 0, nullptr, nullptr, 0);
    box.move(100, 100);
    const QPoint start = box.pos();
    skintest::Press(&box, {40, 10});
    // The move event reports the global position 30 and 20 pixels past the press with the left
    // button held. The box must follow by exactly that offset.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 30),
                     QPointF(box.mapToGlobal(QPoint(40, 10)) + QPoint(30, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&box, &move);
    skintest::Release(&box, {70, 30});
    EXPECT_EQ(box.pos(), start + QPoint(30, 20));
    // Below the band nothing moves.
    skintest::Press(&box, {40, box.height() - 3});
    QApplication::sendEvent(&box, &move);
    EXPECT_EQ(box.pos(), start + QPoint(30, 20));
}

TEST(SkinMsgBoxPolicyTest, HeadlessRunsAnswerAtOnceAndLogTheBox) {
    std::vector<std::string> lines;
    kv::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    // Without the variable, the offscreen platform answers at once with the first button's id: 3
    // for type 2.
    unsetenv("KELVANE_MSGBOX");
    // The offscreen platform: the first button's answer.
    EXPECT_EQ(ShowMsgBoxCl("all is well", 2, 0), 3);
    // "auto:IDNO" chooses the answer by name, here 7, the No button of type 4.
    setenv("KELVANE_MSGBOX", "auto:IDNO", 1);
    EXPECT_EQ(ShowMsgBoxClEx("Disk", "full", 4, "Keep", "Drop", 0), 7);
    unsetenv("KELVANE_MSGBOX");
    kv::SetLogSink(nullptr);
    // Each headless box writes one line: MSGBOX, the title and the text, separated by tabs.
    // ShowMsgBoxCl has no title argument, so its line carries the default title shown.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MSGBOX\t系统提示\tall is well\n");
    EXPECT_EQ(lines[1], "MSGBOX\tDisk\tfull\n");
}

TEST(SkinMsgBoxPolicyTest, NoBoxFromAnotherThread) {
    std::vector<std::string> lines;
    kv::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    int answer = -1;
    intptr_t grid = -1;
    std::thread worker([&] {
        // All three calls run on a thread that is not the GUI thread. The two calls that return
        // something return 0, and each of the three logs one line. The first line names the GUI
        // thread.
        answer = ShowMsgBoxCl("from a worker", 1, 0);
        grid = ShowMsgTipClDlg(nullptr);
        ShowMsgTipCl(nullptr, "t", "x", "", "");
    });
    worker.join();
    kv::SetLogSink(nullptr);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(grid, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("GUI thread"), std::string::npos) << lines[0];
}

// --- slide-in tip ----------------------------------------------------------------------------

TEST(SkinMsgTipTest, AppearsInTheCornerAndHidesAfterItsTime) {
    // Without a picture path, the tip opens flush with the bottom right corner of the screen's
    // available area. It does not take activation, stays on top and starts its hide timer. It
    // keeps the picture window and the link line hidden.
    CSkinMsgTipCl tip;
    tip.ShowTipMessage(nullptr, "warning", "disk full", "", "");
    const QRect area = tip.screen()->availableGeometry();
    EXPECT_EQ(tip.frameGeometry().bottomRight(), area.bottomRight());
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tip.HideTimer().isActive());
    EXPECT_EQ(tip.HideTimer().interval(), CSkinMsgTipCl::kHideInterval);
    EXPECT_FALSE(tip.PictureShown());
    EXPECT_FALSE(tip.PictureWindow()->isVisibleTo(&tip));
    EXPECT_FALSE(tip.LinkLine()->isVisibleTo(&tip));
    // Sending the hide timer's id directly stands in for waiting out kHideInterval.
    tip.OnTimer(CSkinMsgTipCl::kHideTimer);
    EXPECT_FALSE(tip.isVisible());
}

TEST(SkinMsgTipTest, ASecondShowStartsTheTimeAgain) {
    CSkinMsgTipCl tip;
    tip.ShowTipMessage(nullptr, "a", "b", "", "");
    const QTimer& timer = tip.HideTimer();
    // The second show must restart the hide timer. Its remaining time may not drop, and it must be
    // within a second of the full interval. The new text replaces the old one.
    const int before = timer.remainingTime();
    tip.ShowTipMessage(nullptr, "a", "c", "", "");
    EXPECT_GE(timer.remainingTime(), before);
    EXPECT_GT(timer.remainingTime(), CSkinMsgTipCl::kHideInterval - 1000);
    EXPECT_EQ(tip.Text(), QStringLiteral("c"));
}

TEST(SkinMsgTipTest, TheCloseGlyphSlidesItDown168PixelsInSixSteps) {
    CSkinMsgTipCl tip;
    tip.ShowTipMessage(nullptr, "a", "b", "", "");
    const int top = tip.y();
    // The close glyph starts a 100 ms slide timer instead of hiding at once.
    tip.CloseButton()->click();
    EXPECT_TRUE(tip.SlideTimer().isActive());
    EXPECT_EQ(tip.SlideTimer().interval(), 100);
    std::vector<int> offsets;
    // The cap of 10 steps ends the loop even if the slide never stops.
    while (tip.SlideTimer().isActive() && offsets.size() < 10) {
        tip.OnTimer(CSkinMsgTipCl::kSlideOutTimer);
        offsets.push_back(tip.y() - top);
    }
    // Step k moves the tip a further 8·k pixels down: 8, then +16 = 24, +24 = 48, and so on up to
    // 168 after six steps. The sixth step also hides the tip.
    EXPECT_EQ(offsets, (std::vector<int>{8, 24, 48, 80, 120, 168}));
    EXPECT_FALSE(tip.isVisible());
    // Shown again at once in the corner.
    tip.ReShow();
    EXPECT_EQ(tip.y(), top);
}

TEST(SkinMsgTipTest, APictureShowsWithItsPathAndADoubleClickRevealsTheFile) {
    kvtest::TempDir dir;
    // The file name holds a space, and the same path must come back whole in the link line and in
    // the reveal handler.
    const std::string picture = skintest::SolidPicture(dir, "snap 1.png", {20, 10}, QColor(255, 0, 0));
    QString revealed;
    // The reveal handler only records the path, so no real file manager runs. The handlers are
    // reset to null at the end so later tests are unaffected.
    brisolt::SetShellHandlersForTest(nullptr, [&](const QString& p) {
        revealed = p;
        return true;
    });
    CSkinMsgTipCl tip;
    tip.ShowTipMessage(nullptr, "alarm", "motion", "", picture.c_str());
    EXPECT_TRUE(tip.PictureShown());
    EXPECT_TRUE(tip.PictureWindow()->HasPicture());
    EXPECT_EQ(tip.LinkLine()->NewText(), QString::fromStdString(picture));
    ASSERT_EQ(tip.LinkLine()->TipRows().size(), 1);
    EXPECT_EQ(tip.LinkLine()->TipRows()[0].label, QString::fromStdString(picture));
    EXPECT_EQ(tip.LinkLine()->TextColor(), QColor(59, 59, 59));
    // The file manager is asked on a pool thread.
    skintest::Mouse(tip.PictureWindow(), QEvent::MouseButtonDblClick, {5, 5});
    // The reveal runs on the global pool, so the pool is drained before `revealed` is read. A
    // double click on the link line must reach the same handler.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_EQ(revealed, QString::fromStdString(picture));
    revealed.clear();
    skintest::Mouse(tip.LinkLine(), QEvent::MouseButtonDblClick, {5, 5});
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    EXPECT_EQ(revealed, QString::fromStdString(picture));
    brisolt::SetShellHandlersForTest(nullptr, nullptr);

    // ShowPic returns kFail for a path with no file, and 0 for a picture it loaded.
    EXPECT_EQ(tip.ShowPic((dir.path() / "none.png").string().c_str()), CSkinMsgTipCl::kFail);
    EXPECT_EQ(tip.ShowPic(picture.c_str()), 0);
}

TEST(SkinMsgTipTest, BodyColoursAndTitleStrip) {
    CSkinMsgTipCl tip;
    // SetContents fills the tip without showing it. Shot draws it as laid out, with the light blue
    // bands at the top and bottom and the pale body between them.
    tip.SetContents("title", "", "", "");
    const QImage img = Shot(&tip);
    const int h = tip.height(), w = tip.width();
    EXPECT_COLOR(img, w / 2, 19, QColor(184, 220, 252));
    EXPECT_COLOR(img, w / 2, h - 29, QColor(237, 245, 254));
    EXPECT_COLOR(img, w / 2, h - 10, QColor(184, 220, 252));
    EXPECT_COLOR(img, w / 2, 1, QColor(50, 50, 50));
    EXPECT_COLOR(img, 0, h / 2, QColor(20, 20, 20));
    EXPECT_COLOR(img, w - 1, h / 2, QColor(50, 50, 50));
}

TEST(SkinMsgTipTest, TheLibraryKeepsOneTipAndOneGridTip) {
    // Two calls through the library leave one top-level tip, which shows the second title.
    ShowMsgTipCl(nullptr, "one", "first", "", "");
    ShowMsgTipCl(nullptr, "two", "second", "", "");
    int tips = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<CSkinMsgTipCl*>(w)) {
            ++tips;
            EXPECT_EQ(tip->Title(), QStringLiteral("two"));
            EXPECT_TRUE(tip->isVisible());
        }
    EXPECT_EQ(tips, 1);
    // ShowMsgTipClDlg hands back the same non-zero handle on each call, and that handle is the
    // widget's address carried in an intptr_t.
    const intptr_t a = ShowMsgTipClDlg(nullptr);
    const intptr_t b = ShowMsgTipClDlg(nullptr);
    ASSERT_NE(a, 0);
    EXPECT_EQ(a, b);
    auto* grid = reinterpret_cast<CMsgTipClDlg*>(a);
    EXPECT_TRUE(grid->isVisible());
    // A pointer wider than 32 bits comes back whole.
    EXPECT_EQ(qobject_cast<CMsgTipClDlg*>(reinterpret_cast<QObject*>(a)), grid);
}

// --- grid tip --------------------------------------------------------------------------------

TEST(MsgTipDlgTest, MeasuresFromTheWidestLabelsValuesAndHeadings) {
    CMsgTipClDlg tip;
    // The sizes are computed with the same pixel font the grid tip uses, so the expected values
    // match its own measures exactly.
    const QFont font = brisolt::PixelFont(QStringLiteral("Times New Roman"), 15, 600);
    const QFontMetrics fm(font);
    const QString longLabel = QStringLiteral("Channel name"), value = QStringLiteral("Gate 4 camera");

    // Rows whose values are all empty: the widest label + 18.
    QSize size = tip.ShowMsgTip({{QStringLiteral("IP"), {}, 0}, {longLabel, {}, 0}});
    // Worked widths, all in pixels of that font. With only empty values, the width is the widest
    // label plus 18. Each row is the font height plus 4. The label column is the widest label plus
    // 8.
    EXPECT_EQ(size.width(), fm.horizontalAdvance(longLabel) + 18);
    EXPECT_EQ(tip.RowHeight(), fm.height() + 4);
    EXPECT_EQ(size.height(), 2 * (fm.height() + 4));
    EXPECT_EQ(tip.LabelColumnWidth(), fm.horizontalAdvance(longLabel) + 8);
    EXPECT_EQ(tip.size(), size);

    // With a value: label column + widest value + 10.
    size = tip.ShowMsgTip({{QStringLiteral("IP"), value, 0}});
    // With a value, the width is the label column plus the widest value plus 10.
    EXPECT_EQ(size.width(),
              fm.horizontalAdvance(QStringLiteral("IP")) + 8 + fm.horizontalAdvance(value) + 10);

    // One heading wider than both columns sets the width alone.
    const QString heading = QStringLiteral("A very long heading over the rows");
    size = tip.ShowMsgTip(
        {{heading, QStringLiteral("ignored"), kMsgTipHeading}, {QStringLiteral("IP"), value, 0}});
    // A kMsgTipHeading row's value is not measured. A heading wider than both columns sets the
    // width to its own advance plus 5.
    EXPECT_EQ(size.width(), fm.horizontalAdvance(heading) + 5);

    // An empty row list gives a zero size.
    EXPECT_EQ(tip.ShowMsgTip({}), QSize(0, 0));
}

TEST(MsgTipDlgTest, ARowIsLabelInDarkAndValueInRedOnGrey) {
    CMsgTipClDlg tip;
    tip.ShowMsgTip({{QStringLiteral("WWWW"), QStringLiteral("WWWW"), 0}});
    const QImage img = Shot(&tip);
    bool dark = false, red = false;
    for (int y = 0; y < img.height(); ++y) {
        // The scan splits each row at the label column: some pixel on the left must be dark
        // (lightness under 60), and some pixel on the right must be red.
        for (int x = 0; x < tip.LabelColumnWidth(); ++x)
            dark = dark || QColor(img.pixel(x, y)).lightness() < 60;
        for (int x = tip.LabelColumnWidth(); x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            red = red || (c.red() > 200 && c.green() < 100);
        }
    }
    EXPECT_TRUE(dark);
    EXPECT_TRUE(red);
    EXPECT_COLOR(img, img.width() - 1, 0, QColor(192, 192, 192));
}

TEST(MsgTipDlgTest, SeeThroughWithoutFocusAndGoneWhenThePointerComesOver) {
    CMsgTipDlg tip;  // the main program's copy behaves the same
    // The tip is translucent at kOpacity and opens without taking activation. Moving the pointer
    // over it hides it.
    EXPECT_DOUBLE_EQ(tip.windowOpacity(), CMsgTipClDlg::kOpacity);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
    tip.ShowMsgTip({{QStringLiteral("a"), QStringLiteral("b"), 0}});
    tip.show();
    ASSERT_TRUE(tip.isVisible());
    skintest::Move(&tip, {3, 3});
    EXPECT_FALSE(tip.isVisible());
}

}  // namespace
