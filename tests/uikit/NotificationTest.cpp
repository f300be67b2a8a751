// The sliding notice: its position at every step, restarts, the close button and its look.
#include "skinlib/CxSkinButton.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CMessageBoxDlg.h"

using namespace skintest;

namespace {

const QRect kWork(0, 0, 800, 600);

TEST(NotificationTest, SlidesInSevenStepsAndOutInSix) {
    EXPECT_EQ(uikit::SlideInTop(600, 7), 600 - 168);
    EXPECT_EQ(uikit::SlideOutTop(432, 6), 600);
    CMessageBoxDlg dlg;
    dlg.SetWorkArea(kWork);
    dlg.SetMessage("tips", "Export finished");
    dlg.ReShow();
    const int w = dlg.width();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.pos(), QPoint(800 - w, 600));  // just below the work area at its right end
    EXPECT_TRUE(dlg.TimerActive(CMessageBoxDlg::kSlideIn));
    EXPECT_TRUE(dlg.TimerActive(CMessageBoxDlg::kAutoHide));
    const int up[] = {594, 582, 564, 540, 510, 474, 432};
    for (int top : up) {
        dlg.OnTimer(CMessageBoxDlg::kSlideIn);
        EXPECT_EQ(dlg.y(), top);
    }
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kSlideIn));
    EXPECT_EQ(dlg.x(), 800 - w);
    dlg.OnTimer(CMessageBoxDlg::kAutoHide);
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kAutoHide));
    EXPECT_TRUE(dlg.TimerActive(CMessageBoxDlg::kSlideOut));
    const int down[] = {440, 456, 480, 512, 552, 600};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(dlg.isVisible());
        dlg.OnTimer(CMessageBoxDlg::kSlideOut);
        EXPECT_EQ(dlg.y(), down[i]);
    }
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kSlideOut));
}

// The channels a full drive stopped, more than the template's size holds.
QString ChannelList(int count) {
    QString text = QStringLiteral("recording data is lost: no record drive takes it\n");
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? QStringLiteral(", ") : QString()) + QStringLiteral("Gate CH%1").arg(i);
    return text;
}

TEST(NotificationTest, ATallerNoticeRisesWholeIntoTheWorkAreaAndSinksOutOfIt) {
    // The steps keep their proportions for a larger rise.
    EXPECT_EQ(uikit::SlideInTop(600, 1, 280), 590);
    EXPECT_EQ(uikit::SlideInTop(600, 7, 280), 320);
    EXPECT_EQ(uikit::SlideOutTop(320, 6, 280), 600);
    CMessageBoxDlg dlg;
    dlg.SetWorkArea(kWork);
    const int templateHeight = dlg.height();
    dlg.SetMessage("tips", ChannelList(40).toUtf8().constData());
    ASSERT_GT(dlg.height(), templateHeight);
    dlg.ReShow();
    for (int i = 0; i < 7; ++i)
        dlg.OnTimer(CMessageBoxDlg::kSlideIn);
    // Risen as far above the bottom edge as the template's notice is.
    EXPECT_EQ(dlg.y() + dlg.height(), 600 - (uikit::kNoticeRise - templateHeight));
    EXPECT_EQ(dlg.x() + dlg.width(), 800);
    dlg.StartHide();
    for (int i = 0; i < 6; ++i)
        dlg.OnTimer(CMessageBoxDlg::kSlideOut);
    EXPECT_EQ(dlg.y(), 600);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(NotificationTest, ASecondNoticeReplacesTheFirstAndSlidesInAgain) {
    CMessageBoxDlg dlg;
    dlg.SetWorkArea(kWork);
    dlg.SetMessage("tips", "first");
    dlg.ReShow();
    for (int i = 0; i < 7; ++i)
        dlg.OnTimer(CMessageBoxDlg::kSlideIn);
    dlg.StartHide();
    dlg.OnTimer(CMessageBoxDlg::kSlideOut);
    dlg.SetMessage("warning", "second");
    dlg.ReShow();
    EXPECT_EQ(dlg.Text(), QStringLiteral("second"));
    EXPECT_EQ(dlg.y(), 600);
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kSlideOut));
    EXPECT_TRUE(dlg.TimerActive(CMessageBoxDlg::kSlideIn));
    dlg.OnTimer(CMessageBoxDlg::kSlideIn);
    EXPECT_EQ(dlg.y(), 594);
}

TEST(NotificationTest, CloseButtonStartsTheSlideOut) {
    CMessageBoxDlg dlg;
    dlg.SetWorkArea(kWork);
    dlg.ReShow();
    dlg.CloseButton()->click();
    EXPECT_TRUE(dlg.TimerActive(CMessageBoxDlg::kSlideOut));
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kSlideIn));
    EXPECT_FALSE(dlg.TimerActive(CMessageBoxDlg::kAutoHide));
    EXPECT_EQ(dlg.CloseButton()->geometry().topLeft(), QPoint(dlg.width() - 19, 0));
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(NotificationTest, BandBodyAndStripColours) {
    CMessageBoxDlg dlg;
    dlg.SetMessage("tips", "ok");
    const QImage img = Shot(&dlg);
    const int h = img.height();
    EXPECT_COLOR(img, 100, 1, QColor(0x32, 0x32, 0x32));    // band top
    EXPECT_COLOR(img, 100, 19, QColor(184, 222, 252));      // body top (0xFCDEB8)
    EXPECT_COLOR(img, 100, h - 29, QColor(237, 246, 254));  // body bottom (0xFEF6ED), within a step
    EXPECT_COLOR(img, 100, h - 10, QColor(184, 222, 252));  // bottom strip
    EXPECT_COLOR(img, 0, 60, QColor(0x14, 0x14, 0x14));     // frame, top and left
    EXPECT_COLOR(img, img.width() - 1, 60, QColor(0x32, 0x32, 0x32));  // frame, bottom and right
}

// Rows and columns of the notice that hold dark (text) pixels below the band and left of the
// right edge.
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;
};
Ink InkOf(const QImage& img, int fromY, int toY) {
    Ink ink;
    for (int y = fromY; y < toY; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (QColor(img.pixel(x, y)).lightness() < 90) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                if (ink.left < 0 || x < ink.left) ink.left = x;
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

TEST(NotificationTest, ShortTextsSitCentredOnOneLineLongerOnesWrapFromTwentyPixels) {
    CMessageBoxDlg dlg;
    const int lineHeight = QFontMetrics(dlg.font()).height();
    const auto shot = [&dlg](const QString& text) {
        dlg.SetMessage("tips", text.toUtf8().constData());
        const QImage img = Shot(&dlg);
        return InkOf(img, 18, img.height() - 20);  // between the band and the bottom strip
    };
    // 30 characters: one line in the middle of the window's height.
    const Ink thirty = shot(QStringLiteral("Recording moved to disk E: now"));
    ASSERT_GE(thirty.top, 0);
    EXPECT_LE(thirty.bottom - thirty.top, lineHeight);
    EXPECT_GT(thirty.top, 20 + lineHeight);
    // A short text is centred in the window with its left edge moved 15 pixels in.
    const Ink centred = shot(QStringLiteral("Done"));
    ASSERT_GE(centred.left, 0);
    EXPECT_LE(std::abs((centred.left + centred.right) / 2 - (15 + dlg.width()) / 2), 3);
    EXPECT_EQ(centred.top, thirty.top);
    // 31 characters: the text wraps from 20 pixels below the top, from the left.
    const Ink wrapped = shot(QStringLiteral("Recording moved to disk E: now!"));
    ASSERT_GE(wrapped.top, 0);
    EXPECT_GE(wrapped.top, 20);
    EXPECT_LT(wrapped.top, 20 + lineHeight);
    EXPECT_LE(wrapped.left, 15 + 3);
    const Ink lines =
        shot(QStringLiteral("Recording moved to disk E: of the recorder at 08:12 after disk D filled"));
    EXPECT_EQ(lines.top, wrapped.top);
    EXPECT_GT(lines.bottom - lines.top, lineHeight);  // more than one line
    // A file name longer than a line breaks where the line ends instead of ending in an
    // ellipsis, and a list longer than the template's height makes the notice taller: its last
    // lines are drawn below the template's height.
    const Ink broken = shot(QStringLiteral("Kelvane_record_D_Gate_entrance_north_CH01_20240517.avi"));
    EXPECT_GT(broken.bottom - broken.top, lineHeight);
    EXPECT_LT(broken.right, dlg.width() - 2);
    const int templateHeight = dlg.height();
    const Ink list = shot(ChannelList(40));
    EXPECT_GT(list.bottom, templateHeight);
}

}  // namespace
