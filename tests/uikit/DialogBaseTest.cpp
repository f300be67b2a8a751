// The skinned dialog base: its decoration by pixel, the glyphs, dragging by the band, the
// colours its children get, and the keys of a page without caption.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include "skinlib/SkinSupport.h"
#include "skinlib/WidgetTestKit.h"
#include "uikit/CDialogEx.h"
#include "uikit/CDialog_Ex.h"
#include "uikit/CTabSheet.h"

using namespace skintest;
using uikit::DialogLook;

namespace {

// The band and frame colour, and the client colour, of the Main look; both are checked by pixel
// below.
const QColor kBand(0x32, 0x32, 0x32);
const QColor kClient(0xCD, 0xCD, 0xCD);

// Going by the code comment, the band is 300 + 2 * 8 + 4 = 320 wide. The close glyph's exclusive
// right edge is 320 - 14 - 12 = 294, so its 19 pixels start at 275.
TEST(DialogCaptionTest, GeometryOfTheDecoration) {
    const uikit::CaptionGeometry g = uikit::DialogCaption(300, 200, DialogLook::Main);
    // Themed band: W + 2 frames + 4 wide, caption + frame - 4 high.
    EXPECT_EQ(g.band, QRect(0, 0, 320, 27));
    // Close glyph: right = R - 14 - 12, 19 x 19 from y 2.
    EXPECT_EQ(g.close, QRect(275, 2, 19, 19));
    // The Main look has no help glyph.
    EXPECT_TRUE(g.help.isEmpty());
    // The three frame strips are 8 pixels thick. The client is what is left: 300 - 16 = 284 wide
    // and 200 - 27 - 8 = 165 high.
    EXPECT_EQ(g.left, QRect(0, 27, 8, 173));
    EXPECT_EQ(g.right, QRect(292, 27, 8, 173));
    EXPECT_EQ(g.bottom, QRect(0, 192, 300, 8));
    EXPECT_EQ(g.client, QRect(8, 27, 284, 165));
    // Player's main window: the help glyph 55 .. 36 left of the band's right edge minus the inset.
    const uikit::CaptionGeometry p = uikit::DialogCaption(300, 200, DialogLook::PlayerMain);
    // The help glyph has the close glyph's size and row and ends at 272, three pixels left of it.
    EXPECT_EQ(p.help, QRect(253, 2, 19, 19));
    EXPECT_EQ(p.close, g.close);
}

TEST(DialogCaptionTest, ChildColoursByKindStateAndLook) {
    using uikit::ChildBrush;
    using uikit::ChildKind;
    struct Case {
        ChildKind kind;
        bool enabled;
        DialogLook look;
        ChildBrush brush;
        unsigned back, text;
    };
    // All ones marks "no colour set", a value outside any 0xRRGGBB colour.
    constexpr unsigned kNone = 0xFFFFFFFFu;
    // In these cases tab sheets get the dialog brush only in Main. Sliders keep a background even
    // when disabled. Disabled edits and statics fall back to the default, and so do edits in
    // PlayerDialog. Statics in PlayerMain turn dark with white text.
    const Case cases[] = {
        {ChildKind::TabSheet, true, DialogLook::Main, ChildBrush::Dialog, kNone, kNone},
        {ChildKind::TabSheet, true, DialogLook::PlayerDialog, ChildBrush::Hollow, kNone, kNone},
        {ChildKind::TabSheet, true, DialogLook::PlayerMain, ChildBrush::Hollow, kNone, kNone},
        {ChildKind::Slider, true, DialogLook::Main, ChildBrush::Dialog, 0xCDCDCD, kNone},
        {ChildKind::Slider, false, DialogLook::PlayerMain, ChildBrush::Dialog, 0x5F5F5F, kNone},
        {ChildKind::Edit, true, DialogLook::Main, ChildBrush::Dialog, 0xCDCDCD, kNone},
        {ChildKind::Edit, false, DialogLook::Main, ChildBrush::Default, kNone, kNone},
        {ChildKind::Edit, true, DialogLook::PlayerDialog, ChildBrush::Default, kNone, kNone},
        {ChildKind::Static, true, DialogLook::Main, ChildBrush::Dialog, 0xCDCDCD, 0},
        {ChildKind::Static, false, DialogLook::Main, ChildBrush::Default, kNone, kNone},
        {ChildKind::Static, true, DialogLook::PlayerMain, ChildBrush::Dialog, 0x5F5F5F, 0xFFFFFF},
        {ChildKind::Other, true, DialogLook::Main, ChildBrush::Default, kNone, kNone},
    };
    for (const Case& c : cases) {
        const uikit::ChildColours got = uikit::ChildColoursFor(c.kind, c.enabled, c.look);
        EXPECT_EQ(got.brush, c.brush) << static_cast<int>(c.kind) << " " << c.enabled;
        EXPECT_EQ(got.background, c.back) << static_cast<int>(c.kind) << " " << c.enabled;
        EXPECT_EQ(got.text, c.text) << static_cast<int>(c.kind) << " " << c.enabled;
    }
}

TEST(DialogBaseTest, BandFrameClientAndGlyphByPixel) {
    CDialog_Ex dlg;
    dlg.setWindowTitle(QStringLiteral("Settings"));
    dlg.resize(300, 200);
    // `OnInitDialog` runs before the shot, so it is the look it applies that gets painted.
    dlg.OnInitDialog();
    const QImage img = Shot(&dlg);
    EXPECT_COLOR(img, 0, 0, QColor(Qt::black));  // the outer one-pixel frame
    EXPECT_COLOR(img, 150, 25, kBand);           // band (right of the title)
    EXPECT_COLOR(img, 3, 100, kBand);            // left frame strip
    EXPECT_COLOR(img, 296, 100, kBand);          // right frame strip
    EXPECT_COLOR(img, 150, 196, kBand);          // bottom strip
    EXPECT_COLOR(img, 150, 100, kClient);        // client area
    EXPECT_COLOR(img, 8, 27, kClient);
    EXPECT_EQ(dlg.CloseRect(), QRect(275, 2, 19, 19));
    // The glyph is bitmap 298 at the glyph's place: its corner pixel is the picture's.
    const QImage glyph = brisolt::LoadResourcePicture(298);
    ASSERT_FALSE(glyph.isNull());
    // Pixel (9, 9) of the 19 x 19 picture sits at the glyph's centre, so 275 + 9, 2 + 9 on screen.
    EXPECT_COLOR(img, 275 + 9, 2 + 9, QColor(glyph.pixel(9, 9)));
    // The title is white text in the band.
    bool white = false;
    // Any pixel with lightness above 200 in the band's left part counts, which tolerates
    // anti-aliased glyph edges.
    for (int x = 5; x < 80 && !white; ++x)
        for (int y = 3; y < 24 && !white; ++y)
            white = Pixel(img, x, y).lightness() > 200;
    EXPECT_TRUE(white);
}

TEST(DialogBaseTest, HoverShowsTheHotGlyphAndTheTranslatedTip) {
    CDialog_Ex dlg;
    dlg.resize(300, 200);
    dlg.show();
    // The glyph is placed by painting, so the hover test needs this shot first.
    Shot(&dlg);  // paints, which places the glyph
    // The point (284, 10) lies inside the close glyph, 275..293.
    Move(&dlg, QPoint(284, 10));
    EXPECT_TRUE(dlg.CloseHot());
    const QImage hot = brisolt::LoadResourcePicture(299);
    EXPECT_COLOR(Shot(&dlg), 284, 11, QColor(hot.pixel(9, 9)));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("关闭"));
    // The point (200, 10) is still in the band but off the glyph, so the normal picture returns.
    Move(&dlg, QPoint(200, 10));
    EXPECT_FALSE(dlg.CloseHot());
    const QImage normal = brisolt::LoadResourcePicture(298);
    EXPECT_COLOR(Shot(&dlg), 284, 11, QColor(normal.pixel(9, 9)));
}

TEST(DialogBaseTest, ClickOnTheGlyphClosesAndJustOutsideDoesNot) {
    CDialog_Ex dlg;
    dlg.resize(300, 200);
    dlg.show();
    Shot(&dlg);
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    // The glyph's left column 275 is inclusive and 274 is not; the close acts as a reject, emitted
    // once.
    Click(&dlg, QPoint(274, 10));  // one pixel left of the glyph
    EXPECT_TRUE(dlg.isVisible());
    Click(&dlg, QPoint(275, 10));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(rejected.count(), 1);
}

TEST(DialogBaseTest, DraggingTheBandMovesTheWindow) {
    CDialog_Ex dlg;
    dlg.resize(300, 200);
    dlg.move(100, 100);
    dlg.show();
    const QPoint start = dlg.pos();
    Press(&dlg, QPoint(100, 10));
    Move(&dlg, QPoint(130, 25), Qt::LeftButton);
    Release(&dlg, QPoint(130, 25));
    // The window follows the pointer's offset of (30, 15) exactly.
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 15));
    // A press in the client area drags nothing.
    Press(&dlg, QPoint(100, 100));
    Move(&dlg, QPoint(140, 140), Qt::LeftButton);
    Release(&dlg, QPoint(140, 140));
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 15));
}

TEST(DialogBaseTest, HitTestReportsTheBandAsCaption) {
    CDialog_Ex dlg;
    dlg.resize(300, 200);
    // The glyph reports caption as well; hover and click on it are handled separately from this
    // hit test.
    EXPECT_EQ(dlg.NcHitTest(QPoint(284, 10)), uikit::kHtCaption);  // over the glyph too
    EXPECT_EQ(dlg.NcHitTest(QPoint(50, 5)), uikit::kHtCaption);
    EXPECT_EQ(dlg.NcHitTest(QPoint(50, 100)), uikit::kHtClient);
    // x 2 lies in the 8-pixel left strip.
    EXPECT_EQ(dlg.NcHitTest(QPoint(2, 100)), uikit::kHtBorder);
}

TEST(DialogBaseTest, ChildrenTakeTheDialogsColours) {
    CDialog_Ex dlg;
    // The children exist before `OnInitDialog`, which is where they are expected to take the
    // colours.
    auto* label = new QLabel(QStringLiteral("name"), dlg.Client());
    auto* edit = new QLineEdit(dlg.Client());
    auto* slider = new QSlider(Qt::Horizontal, dlg.Client());
    auto* button = new QPushButton(QStringLiteral("OK"), dlg.Client());
    dlg.OnInitDialog();
    const QColor grey(0xCD, 0xCD, 0xCD);
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::Window), grey);
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), grey);
    EXPECT_EQ(slider->palette().color(QPalette::Active, QPalette::Window), grey);
    // A disabled edit keeps the default look; buttons keep theirs.
    EXPECT_NE(edit->palette().color(QPalette::Disabled, QPalette::Base), grey);
    EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::Button),
              QApplication::palette(button).color(QPalette::Active, QPalette::Button));
}

TEST(DialogBaseTest, PlayerMainWindowIsDarkWithAHelpGlyph) {
    CDialog_Ex dlg(nullptr, true, DialogLook::PlayerMain);
    auto* label = new QLabel(QStringLiteral("time"), dlg.Client());
    dlg.SetDlgCtrlID(77);
    dlg.resize(300, 200);
    dlg.OnInitDialog();
    dlg.show();
    const QImage img = Shot(&dlg);
    // PlayerMain's client is the dark 0x5F5F5F, and its labels get white text.
    EXPECT_COLOR(img, 150, 100, QColor(0x5F, 0x5F, 0x5F));
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(dlg.HelpRect(), QRect(253, 2, 19, 19));
    // The caption picture lies over the band.
    const QImage caption = brisolt::LoadResourcePicture(133);
    // The same coordinates in the picture and on screen, so the caption picture is drawn unscaled
    // from the band's origin.
    EXPECT_COLOR(img, 150, 20, QColor(caption.pixel(150, 20)));
    QSignalSpy help(&dlg, &CDialog_Ex::helpRequested);
    Move(&dlg, QPoint(260, 10));
    EXPECT_TRUE(dlg.HelpHot());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("help"));
    Click(&dlg, QPoint(260, 10));
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help[0][0].toInt(), 256);
    // The second argument carries the control id set above.
    EXPECT_EQ(help[0][1].toInt(), 77);
    // Help does not close the dialog.
    EXPECT_TRUE(dlg.isVisible());
    Move(&dlg, QPoint(280, 10));
    // Over the close glyph this look gives its own tip, not the Main look's.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Close Window"));
}

TEST(DialogBaseTest, PlayerDialogsLetTabSheetsShowThrough) {
    CDialogEx dlg;
    auto* tabs = new CTabSheet(dlg.Client());
    auto* edit = new QLineEdit(dlg.Client());
    dlg.OnInitDialog();
    // In the player dialog look the tab sheet is not auto-filled, so the background shows through;
    // the Main look below fills it.
    EXPECT_FALSE(tabs->autoFillBackground());
    EXPECT_NE(edit->palette().color(QPalette::Active, QPalette::Base), QColor(0xCD, 0xCD, 0xCD));
    CDialog_Ex main;
    auto* mainTabs = new CTabSheet(main.Client());
    main.OnInitDialog();
    EXPECT_TRUE(mainTabs->autoFillBackground());
}

// Enter and Escape in a page without caption do nothing, even when a button has the focus; in
// a captioned dialog they reach the usual handling.
TEST(DialogBaseTest, PagesSwallowEnterAndEscape) {
    QWidget host;
    // The `false` builds the page without caption, inside a host widget.
    CDialog_Ex page(&host, false);
    auto* button = new QPushButton(QStringLiteral("Apply"), page.Client());
    button->setDefault(true);
    page.OnInitDialog();
    host.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    QSignalSpy rejected(&page, &QDialog::rejected);
    // The keys go both to the page and to the default button, so neither path may click or reject.
    for (QWidget* target : {static_cast<QWidget*>(&page), static_cast<QWidget*>(button)}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(page.isVisible());
    // No decoration either: the client fills the page.
    EXPECT_EQ(page.Client()->geometry(), page.rect());

    CDialog_Ex dlg;
    dlg.show();
    QSignalSpy dlgRejected(&dlg, &QDialog::rejected);
    // A captioned dialog still rejects on Escape.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlgRejected.count(), 1);
}

}  // namespace
