// Text statics, the colour static, the centred edit and the flat button.
#include <QSignalSpy>

#include "UikitTestKit.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CButtonST.h"
#include "uikit/CColorStatic.h"
#include "uikit/CStaticEx.h"
#include "uikit/CVEdit.h"

using namespace skintest;

namespace {

// The column of the leftmost pixel whose colour differs from `back`, in row band y0..y1.
int FirstInk(const QImage& img, const QColor& back, int y0, int y1) {
    // Scans column by column, so the first column holding a pixel more than 30 away from `back` is
    // the leftmost inked one; -1 means the band shows only background.
    for (int x = 0; x < img.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (!Near(Pixel(img, x, y), back, 30)) return x;
    return -1;
}

// On a 300-pixel control, centred "Centre" has to start past column 100. With indent 10, the first
// ink may fall from 10 to 13, which leaves room for the glyph's own left bearing.
TEST(StaticExTest, IndentZeroCentresAndIndentTenStartsTenPixelsIn) {
    CStaticEx s;
    s.resize(300, 40);
    s.transparent = false;
    s.backColor = 0x000000;
    s.textColor = 0xFFFFFF;
    s.font = brisolt::PixelFont(QStringLiteral("Arial"), 16);
    s.mainText = QStringLiteral("Centre");
    const int centred = FirstInk(Shot(&s), Qt::black, 0, 40);
    EXPECT_GT(centred, 100);
    s.indent = 10;
    const int indented = FirstInk(Shot(&s), Qt::black, 0, 40);
    EXPECT_GE(indented, 10);
    EXPECT_LE(indented, 13);
    // With the main text cleared, only the right text draws. Its last inked column must lie from
    // 270 to 279, that is, inside the 20-pixel right margin's edge at 300 - 20 = 280.
    s.mainText.clear();
    s.rightText = QStringLiteral("R");
    s.rightMargin = 20;
    const QImage img = Shot(&s);
    int last = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 40; ++y)
            if (!Near(Pixel(img, x, y), Qt::black, 30)) last = x;
    EXPECT_GE(last, 270);
    EXPECT_LT(last, 280);
}

// The static starts transparent. Although backColor is green, the parent's red shows at (50,20)
// until `transparent` is turned off.
TEST(StaticExTest, TransparentPaintsNothingButItsParts) {
    QWidget parent;
    uikittest::PaintParent(parent, QSize(100, 40), QColor(200, 10, 10));
    auto* s = new CStaticEx(&parent);
    s->setGeometry(0, 0, 100, 40);
    s->backColor = 0x00FF00;
    parent.show();
    EXPECT_COLOR(Shot(&parent), 50, 20, QColor(200, 10, 10));
    s->transparent = false;
    EXPECT_COLOR(Shot(&parent), 50, 20, QColor(0, 255, 0));
}

TEST(StaticExTest, EngravedFrame) {
    const auto lines = CStaticEx::FrameLines(QRect(0, 0, 50, 20));
    EXPECT_EQ(lines[0].from, QPoint(0, 0));
    EXPECT_EQ(lines[0].to, QPoint(49, 0));
    EXPECT_EQ(lines[3].from, QPoint(48, 1));
    EXPECT_EQ(lines[3].to, QPoint(48, 18));
    CStaticEx s;
    s.resize(50, 20);
    s.frame3d = true;
    s.transparent = false;
    s.backColor = 0x808080;
    const QImage img = Shot(&s);
    EXPECT_COLOR(img, 10, 0, brisolt::FromColorRef(0x010008));
    EXPECT_COLOR(img, 10, 1, brisolt::FromColorRef(0xFFFCFF));
    EXPECT_COLOR(img, 49, 10, brisolt::FromColorRef(0x000518));
    EXPECT_COLOR(img, 48, 10, brisolt::FromColorRef(0x431600));
    EXPECT_COLOR(img, 10, 19, brisolt::FromColorRef(0x020300));
    EXPECT_COLOR(img, 10, 18, brisolt::FromColorRef(0x14150C));
    EXPECT_COLOR(img, 0, 10, brisolt::FromColorRef(0x000006));
    EXPECT_COLOR(img, 1, 10, brisolt::FromColorRef(0xFDFCFF));
}

// SetText keeps the previous text as SecondText. On the first call there is no previous text, and
// SecondText equals the new one.
TEST(ColorStaticTest, TextAndSecondText) {
    uikit::CColorStatic s;
    s.SetText(QStringLiteral("first"));
    EXPECT_EQ(s.SecondText(), QStringLiteral("first"));
    s.SetText(QStringLiteral("second"));
    EXPECT_EQ(s.Text(), QStringLiteral("second"));
    EXPECT_EQ(s.SecondText(), QStringLiteral("first"));
}

// The shell handler records the URL instead of launching anything. The hover colour is yellow
// while the mouse is over the control and white after it leaves. A click opens the link only when
// it is a URL and not a program path. The handlers are reset at the end so that later tests get
// the defaults.
TEST(ColorStaticTest, HoverColourAndLinks) {
    QUrl opened;
    brisolt::SetShellHandlersForTest(
        [&opened](const QUrl& u) {
            opened = u;
            return true;
        },
        nullptr);
    uikit::CColorStatic s;
    s.resize(100, 30);
    s.SetColors(Qt::white, Qt::yellow);
    s.SetTipEnabled(false);
    Move(&s, QPoint(10, 10));
    EXPECT_EQ(s.CurrentColor(), QColor(Qt::yellow));
    Leave(&s);
    EXPECT_EQ(s.CurrentColor(), QColor(Qt::white));
    Click(&s, QPoint(10, 10));  // no link: nothing
    EXPECT_TRUE(opened.isEmpty());
    s.SetLink(QStringLiteral("https://example.invalid/help"));
    Click(&s, QPoint(10, 10));
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://example.invalid/help")));
    opened.clear();
    s.SetLink(QStringLiteral("/bin/sh"));  // never a program
    Click(&s, QPoint(10, 10));
    EXPECT_TRUE(opened.isEmpty());
    brisolt::SetShellHandlersForTest(nullptr, nullptr);
}

TEST(ColorStaticTest, TipPopupNearTheCornerOpensUpAndLeft) {
    // Away from the edges: 15 right and 20 below the cursor.
    EXPECT_EQ(uikit::TipPopupRect(QPoint(100, 100), QSize(80, 40), 400, 400), QRect(115, 120, 80, 40));
    // Near the bottom-right corner: moved up by the excess plus 5, left by its width plus 30.
    EXPECT_EQ(uikit::TipPopupRect(QPoint(380, 380), QSize(80, 40), 400, 400),
              QRect(395 - 110, 400 - 45, 80, 40));
    // Besides the geometry, a control with one tip line shows its popup on the first move and
    // hides it on leave.
    uikit::CColorStatic s;
    s.SetTipLines({{QStringLiteral("CPU"), QStringLiteral("12%"), 0}});
    s.resize(200, 30);
    s.show();
    Move(&s, QPoint(10, 10));
    ASSERT_NE(s.TipPopup(), nullptr);
    EXPECT_TRUE(s.TipPopup()->isVisible());
    Leave(&s);
    EXPECT_FALSE(s.TipPopup()->isVisible());
}

// With a 12-pixel-high text rolling up in a 30-pixel control, three ticks leave y at -15. The
// fourth tick finds the text no longer above -12 and puts it at y 30, the control's height. The
// clock timer replaces the text with 8 characters that have ':' at index 2.
TEST(ColorStaticTest, RollingWrapsAroundTheControl) {
    uikit::CColorStatic s;
    s.resize(100, 30);
    s.SetRolling(true, uikit::CColorStatic::kUp, 0, QSize(40, 12));
    for (int i = 0; i < 3; ++i)
        s.OnTimer(uikit::CColorStatic::kRollTimer);
    EXPECT_EQ(s.TextPosition().y(), 3 - 18);
    s.OnTimer(uikit::CColorStatic::kRollTimer);  // -15 is not above -12 any more: wraps to the bottom
    EXPECT_EQ(s.TextPosition().y(), 30);
    s.OnTimer(uikit::CColorStatic::kClockTimer);
    EXPECT_EQ(s.Text().size(), 8);
    EXPECT_EQ(s.Text()[2], QLatin1Char(':'));
}

// The cases fit ceil((height - textHeight - 4) / 2), clamped at 0. For example, 30 - 17 - 4 = 9
// gives 5, 30 - 16 - 4 = 10 gives 5, and 20 - 16 - 4 = 0 gives 0.
TEST(CentredEditTest, OffsetTable) {
    EXPECT_EQ(uikit::CentreOffset(30, 17), 5);  // ceiling of 9 / 2
    EXPECT_EQ(uikit::CentreOffset(30, 16), 5);
    EXPECT_EQ(uikit::CentreOffset(20, 16), 0);  // lower than the text plus 4
    EXPECT_EQ(uikit::CentreOffset(10, 16), 0);
}

// At height 30 the text is offset down, and the bands above and below keep the background colour.
// Turning bold on changes the font, not the control's size.
TEST(CentredEditTest, TallControlCentresItsTextAndKeepsItsSize) {
    CVEdit edit;
    edit.resize(200, 30);
    EXPECT_GT(edit.TextOffset(), 0);
    edit.SetBkColor(QColor(136, 136, 136));
    edit.setText(QStringLiteral("Centre"));
    const QImage img = Shot(&edit);
    EXPECT_COLOR(img, 150, 1, QColor(136, 136, 136));   // band above
    EXPECT_COLOR(img, 150, 28, QColor(136, 136, 136));  // band below
    edit.SetFontStyle(true, false, false);
    EXPECT_TRUE(edit.font().bold());
    EXPECT_EQ(edit.size(), QSize(200, 30));
    edit.SetTextColor(Qt::red);
    EXPECT_EQ(edit.TextColor(), QColor(Qt::red));
}

// Lightening 0xD8E9D8 by 30 would push 0xE9 past 0xFF, so the step shrinks to 0x16. Darkening
// 0x806040 takes the full 0x28 from each channel. White and black cannot move further.
TEST(FlatButtonTest, ShiftColorTable) {
    EXPECT_EQ(uikit::ShiftColor(0xD8E9D8, 30), 0xEEFFEEu);
    EXPECT_EQ(uikit::ShiftColor(0xD8E9D8, 300), 0xEEFFEEu);  // counts as 30
    // Darkening: the darkest channel (0x10) limits the step.
    EXPECT_EQ(uikit::ShiftColor(0x806010, -40), 0x705000u);
    EXPECT_EQ(uikit::ShiftColor(0x806040, -40), 0x583818u);
    EXPECT_EQ(uikit::ShiftColor(0xFFFFFF, 10), 0xFFFFFFu);
    EXPECT_EQ(uikit::ShiftColor(0x000000, -10), 0x000000u);
}

// The idle face and the inner frame at x 2 draw first. On hover the face becomes the +30 shift
// from the table above, and the outer frame at x 0 draws too. Hover ends on leave, and a click
// still emits `clicked` exactly once.
TEST(FlatButtonTest, HoverLookFromFirstMoveUntilLeave) {
    CButtonST b(QStringLiteral("Apply"));
    b.resize(80, 30);
    EXPECT_COLOR(Shot(&b), 5, 5, brisolt::FromColorRef(0xD8E9D8));
    EXPECT_COLOR(Shot(&b), 2, 15, QColor(0x80, 0x80, 0x80));  // inner frame
    Enter(&b);
    EXPECT_TRUE(b.Hover());
    const QImage hot = Shot(&b);
    EXPECT_COLOR(hot, 5, 5, brisolt::FromColorRef(0xEEFFEE));
    EXPECT_COLOR(hot, 0, 15, QColor(0x80, 0x80, 0x80));  // outer frame too
    Leave(&b);
    EXPECT_FALSE(b.Hover());
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    Click(&b, QPoint(40, 15));
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
