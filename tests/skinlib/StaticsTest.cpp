// The colour static (rolling text, centring, tips, links), the image window, the nine-part
// image and the text helpers the controls draw with.
#include <QBuffer>
#include <QSignalSpy>
#include <QUrl>

#include "WidgetTestKit.h"
#include "platform/Log.h"
#include "skinlib/CColorStatic.h"
#include "skinlib/CImageEx.h"
#include "skinlib/CImageWnd.h"
#include "skinlib/CMsgTipClDlg.h"
#include "skinlib/GdiText.h"
#include "skinlib/ShellOpen.h"
#include "skinlib/SkinSupport.h"

namespace {

using skintest::Shot;

// Encodes the image in memory in the given format, so the loaders can be tested without files.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Passes the raw bytes and their count to LoadFromBuffer, the way a resource buffer would be
// passed.
bool Load(CImageEx& image, const QByteArray& bytes) {
    return image.LoadFromBuffer(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                static_cast<uint32_t>(bytes.size()));
}

// Client 300 x 40, block 200 x 20, step 6. The test checks the position a step starts from: (-194,
// 3) moves on to (-200, 3), and only a block already fully out, at (-200, 3), restarts at the
// right edge 300. Rolling down from y 39 likewise gives 45, past the bottom, before the restart.
TEST(ColorStaticRollTest, StepsAndRestartsInEachDirection) {
    const QRect client(0, 0, 300, 40);
    const QSize block(200, 20);
    struct Case {
        int direction;
        QPoint from, to;
    };
    const Case cases[] = {
        {CColorStatic::kRollLeft, {3, 3}, {-3, 3}},     {CColorStatic::kRollLeft, {-194, 3}, {-200, 3}},
        {CColorStatic::kRollLeft, {-200, 3}, {300, 3}},  // fully out on the left: starts at the right
        {CColorStatic::kRollRight, {294, 3}, {300, 3}}, {CColorStatic::kRollRight, {300, 3}, {-200, 3}},
        {CColorStatic::kRollUp, {3, -14}, {3, -20}},    {CColorStatic::kRollUp, {3, -20}, {3, 40}},
        {CColorStatic::kRollDown, {3, 40}, {3, -20}},   {CColorStatic::kRollDown, {3, 39}, {3, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        // The last argument is the step in pixels per tick.
        EXPECT_EQ(CColorStatic::RollStep(c.from, block, client, c.direction, 6), c.to);
    }
}

TEST(ColorStaticRollTest, ANewTextWaitsForTheRollToStartOver) {
    CColorStatic text;
    text.resize(300, 30);
    text.SetText("first");
    text.SetRollDirection(CColorStatic::kRollLeft);
    text.BeginRoll(6, 100);
    // The block is measured when the control first paints, so the checks below need this shot.
    Shot(&text);  // measures
    ASSERT_TRUE(text.IsMeasured());
    const int block = text.TextBlock().width();
    // The block is the text's width plus the second BeginRoll argument, 100. For a 30-pixel text
    // that makes 130.
    EXPECT_EQ(block, QFontMetrics(text.font()).horizontalAdvance(QStringLiteral("first")) + 100);
    const int start = text.RollPosition().x();
    text.OnTimer(CColorStatic::kRollTimer);
    EXPECT_EQ(text.RollPosition().x(), start - 6);
    // The new text is held back while the old one is still rolling.
    text.SetText("second");
    Shot(&text);
    EXPECT_EQ(text.ShownText(), QStringLiteral("first"));
    // Roll until the block is out on the left and starts again at the right edge.
    while (text.RollPosition().x() != 300) {
        // Each tick moves the block 6 pixels left, until a block fully out on the left jumps to x
        // = 300.
        text.OnTimer(CColorStatic::kRollTimer);
        Shot(&text);
        // Going past -block would mean the restart was missed and the loop would never end.
        ASSERT_GE(text.RollPosition().x(), -block);
    }
    Shot(&text);
    EXPECT_EQ(text.ShownText(), QStringLiteral("second"));
    // The pointer over the text pauses the roll; leaving starts it again.
    skintest::Move(&text, {5, 5});
    // Hovering stops the roll timer itself, not just the drawing.
    EXPECT_FALSE(text.RollTimer().isActive());
    skintest::Leave(&text);
    EXPECT_TRUE(text.RollTimer().isActive());
    text.StopRoll();
    EXPECT_FALSE(text.RollTimer().isActive());
}

// Without BeginRoll there is no roll to wait for, so the second SetText replaces the first at
// once.
TEST(ColorStaticTest, ATextThatDoesNotRollChangesAtOnce) {
    CColorStatic text;
    text.resize(100, 20);
    text.SetText("a");
    text.SetText("b");
    EXPECT_EQ(text.ShownText(), QStringLiteral("b"));
}

// Horizontal centring leaves out 100 pixels: with a text 60 pixels wide, x is (400 - 60 - 100) / 2
// = 120, not 170. Vertical centring is exact.
TEST(ColorStaticTest, ACentredLineSitsFiftyPixelsLeftOfTheMiddle) {
    CColorStatic text;
    text.resize(400, 40);
    text.SetText("centred");
    text.HCenterText();
    text.VCenterText();
    Shot(&text);
    const QFontMetrics fm(text.font());
    const int width = fm.horizontalAdvance(QStringLiteral("centred"));
    EXPECT_EQ(text.TextPosition().x(), (400 - width - 100) / 2);
    EXPECT_EQ(text.TextPosition().y(), (40 - fm.height()) / 2);
}

TEST(ColorStaticTest, ColoursBackgroundAndLines) {
    CColorStatic text;
    text.resize(200, 80);
    text.SetBkColor(QColor(10, 20, 30));
    text.SetTextColor(QColor(250, 250, 0));
    text.SetText("one\ntwo\nthree");
    const QImage img = Shot(&text);
    // The background colour reaches the bottom-right pixel, so the whole client area is filled.
    EXPECT_COLOR(img, 199, 79, QColor(10, 20, 30));
    // Three lines one below the other from y = 3.
    const int lineHeight = QFontMetrics(text.font()).height();
    int rowsWithText = 0;
    for (int line = 0; line < 3; ++line) {
        bool yellow = false;
        // One band of lineHeight rows per line. The text's red is 250, and the background's red is
        // 10.
        for (int y = 3 + line * lineHeight; y < 3 + (line + 1) * lineHeight; ++y)
            for (int x = 0; x < 60; ++x)
                yellow = yellow || QColor(img.pixel(x, y)).red() > 200;
        rowsWithText += yellow;
    }
    EXPECT_EQ(rowsWithText, 3);
    // See-through: the parent's background stays.
    QWidget parent;
    parent.resize(200, 80);
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0, 90, 0));
    parent.setPalette(pal);
    // A transparent static on a parent with a green background.
    CColorStatic clear(&parent);
    clear.resize(200, 80);
    clear.SetBkTransparent(true);
    // Grabbing the parent paints the child too, so green at (150, 70) shows the static drew no
    // background.
    EXPECT_COLOR(parent.grab().toImage(), 150, 70, QColor(0, 90, 0));
}

// Hovering switches to the hover colour and shows the grid tip beside the pointer. Leaving
// switches to the leave colour and hides the tip.
TEST(ColorStaticTest, HoverColoursAndTheGridTipBesideThePointer) {
    QWidget owner;
    owner.resize(400, 300);
    CColorStatic text(&owner);
    text.setGeometry(10, 10, 300, 200);
    text.SetTextColor(Qt::black);
    text.SetHoverColor(Qt::red);
    text.SetLeaveColor(Qt::blue);
    text.SetTipRows({{QStringLiteral("Device"), QStringLiteral("Gate"), 0}});
    skintest::Move(&text, {20, 20});
    EXPECT_EQ(text.TextColor(), QColor(Qt::red));
    ASSERT_NE(text.GridTip(), nullptr);
    EXPECT_TRUE(text.GridTip()->isVisible());
    const QPoint global = text.mapToGlobal(QPoint(20, 20));
    // The tip sits 15 pixels right of and 20 pixels below the pointer, in global coordinates.
    EXPECT_EQ(text.GridTip()->pos(), global + QPoint(15, 20));
    skintest::Leave(&text);
    EXPECT_EQ(text.TextColor(), QColor(Qt::blue));
    EXPECT_FALSE(text.GridTip()->isVisible());
    // No tips when switched off.
    text.SetShowMtips(0);
    skintest::Move(&text, {20, 20});
    EXPECT_FALSE(text.GridTip()->isVisible());
}

// TipPlacement puts the tip at the point plus (15, 20), then pulls it back from the control's
// bottom and right edges. For (150, 280), the bottom would be 280 + 20 + 40 = 340, past 300, so y
// becomes 300 - 5 - 40 = 255. For (350, 150), the right edge would be 365 + 80 = 445, past 400, so
// x becomes 365 - 110 = 255.
TEST(ColorStaticTest, TheGridTipStaysInsideTheControlsBottomAndRightEdges) {
    const QRect control(100, 100, 300, 200);  // right edge 400, bottom edge 300
    EXPECT_EQ(CColorStatic::TipPlacement({150, 150}, {80, 40}, control), QRect(165, 170, 80, 40));
    // Too low: its bottom goes 5 pixels above the control's bottom.
    EXPECT_EQ(CColorStatic::TipPlacement({150, 280}, {80, 40}, control), QRect(165, 255, 80, 40));
    // Too far right: moved left by its width + 30.
    EXPECT_EQ(CColorStatic::TipPlacement({350, 150}, {80, 40}, control), QRect(365 - 110, 170, 80, 40));
}

TEST(ColorStaticTest, ClockAndDate) {
    CColorStatic clock;
    clock.SetClock(true);
    EXPECT_TRUE(clock.ClockTimer().isActive());
    // The clock redraws every 500 ms, twice a second, so the seconds shown never lag by more than
    // half a second.
    EXPECT_EQ(clock.ClockTimer().interval(), 500);
    // The clock text is HH:mm:ss and must be within 2 seconds of now. With false, the control
    // shows the date as yyyy-MM-dd.
    const QTime shown = QTime::fromString(clock.NewText(), QStringLiteral("HH:mm:ss"));
    ASSERT_TRUE(shown.isValid()) << clock.NewText().toStdString();
    EXPECT_LE(std::abs(shown.secsTo(QTime::currentTime())), 2);
    CColorStatic date;
    date.SetClock(false);
    EXPECT_EQ(date.NewText(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

TEST(ColorStaticTest, AFaceNameIsCutOnACharacterBoundary) {
    CColorStatic text;
    // 10 Chinese characters: 30 bytes of UTF-8; 11 would be 33.
    text.SetTextFont(12, "宋体宋体宋体宋体宋体宋");
    // The name is cut to whole characters only, so the byte limit lies between 30 and 32.
    EXPECT_EQ(text.TextFont().family(), QStringLiteral("宋体宋体宋体宋体宋体"));
    EXPECT_EQ(text.TextFont().pixelSize(), 12);
}

TEST(ShellOpenTest, OnlyWebAddressesAndFoldersOpen) {
    kvtest::TempDir dir;
    const std::string file = skintest::SolidPicture(dir, "f.png", {2, 2}, Qt::red);
    struct Case {
        QString link;
        bool opens;
    };
    const Case cases[] = {
        {QStringLiteral("http://192.168.1.10:80/client.html?log_auth=x"), true},
        {QStringLiteral("https://example.org/"), true},
        {QString::fromStdString(dir.path().string()), true},
        {QStringLiteral("file://") + QString::fromStdString(dir.path().string()), true},
        {QString::fromStdString(file), false},  // a file might be run
        {QStringLiteral("/bin/sh"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("mailto:a@b.c"), false},
        {QStringLiteral("calc.exe; rm -rf /"), false},
        {QString(), false},
    };
    std::vector<QUrl> opened;
    // The injected handler records each URL and reports success, so no real program is started.
    // Its count therefore equals the number of accepted links.
    brisolt::SetShellHandlersForTest(
        [&](const QUrl& u) {
            opened.push_back(u);
            return true;
        },
        nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(brisolt::OpenLink(c.link), c.opens);
    }
    // Exactly the four cases marked true reached the handler.
    EXPECT_EQ(opened.size(), 4u);
    // A click on a colour static with a link opens it the same way.
    CColorStatic link;
    link.resize(50, 20);
    link.SetUrl(QStringLiteral("https://example.org/help"));
    skintest::Click(&link, {3, 3});
    ASSERT_EQ(opened.size(), 5u);
    EXPECT_EQ(opened.back(), QUrl(QStringLiteral("https://example.org/help")));
    // Resetting the handlers keeps the next tests from recording into this test's vector. A file
    // that does not exist cannot be revealed.
    brisolt::SetShellHandlersForTest(nullptr, nullptr);
    EXPECT_FALSE(brisolt::RevealFile((dir.path() / "absent.png").string().c_str()));
}

// Without a picture the background colour fills the window. A picture is stretched over the whole
// client area: a 4 x 4 red picture colours pixel (37, 27) of a 40 x 30 window.
TEST(ImageWndTest, APictureScaledInsideAndTheBackgroundWithout) {
    kvtest::TempDir dir;
    const std::string red = skintest::SolidPicture(dir, "red.png", {4, 4}, QColor(255, 0, 0));
    CImageWnd wnd;
    wnd.resize(40, 30);
    wnd.SetBackgroundColor(QColor(0, 0, 255));
    EXPECT_COLOR(Shot(&wnd), 20, 15, QColor(0, 0, 255));
    wnd.SetImagePath(red.c_str());
    EXPECT_COLOR(Shot(&wnd), 37, 27, QColor(255, 0, 0));
    // A path that cannot be read while a picture shows: back to the background colour.
    wnd.SetImagePath((dir.path() / "nothing.png").string().c_str());
    EXPECT_FALSE(wnd.HasPicture());
    EXPECT_COLOR(Shot(&wnd), 20, 15, QColor(0, 0, 255));
}

// PNG pixels are stored premultiplied. For alpha 128: 200 * 128 / 255 ≈ 100, 100 → 50, 50 → 25.
TEST(ImageExTest, PremultipliedPngAndGreyByTheRules) {
    QImage src(2, 1, QImage::Format_ARGB32);
    src.setPixel(0, 0, qRgba(200, 100, 50, 128));
    src.setPixel(1, 0, qRgba(255, 0, 0, 255));
    const QByteArray png = Encoded(src, "PNG");
    CImageEx image;
    ASSERT_TRUE(Load(image, png));
    const QRgb p = reinterpret_cast<const QRgb*>(image.Image().constScanLine(0))[0];
    EXPECT_EQ(qRed(p), 100);
    EXPECT_EQ(qGreen(p), 50);
    EXPECT_EQ(qBlue(p), 25);
    EXPECT_EQ(qAlpha(p), 128);
    // A null buffer and a zero length are both refused.
    EXPECT_FALSE(image.LoadFromBuffer(nullptr, 10));
    EXPECT_FALSE(image.LoadFromBuffer(reinterpret_cast<const uint8_t*>(png.constData()), 0));

    QImage rgb(3, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(255, 0, 0));
    rgb.setPixel(1, 0, qRgb(0, 255, 0));
    rgb.setPixel(2, 0, qRgb(0, 0, 255));
    ASSERT_TRUE(Load(image, Encoded(rgb, "BMP")));
    // GrayScale weights red, green and blue by about 0.299, 0.587 and 0.114. So 255 red gives 76,
    // 255 green gives 150 and 255 blue gives 29, and the grey is written to every channel.
    image.GrayScale();
    EXPECT_EQ(qRed(image.Image().pixel(0, 0)), 76);
    EXPECT_EQ(qRed(image.Image().pixel(1, 0)), 150);
    EXPECT_EQ(qRed(image.Image().pixel(2, 0)), 29);
    EXPECT_EQ(qBlue(image.Image().pixel(1, 0)), 150);
}

// The kind is chosen from the leading bytes: the PNG signature, GIF87a or GIF89a only, FF D8 FF
// for JPEG, and BM for bitmaps. An empty head and a missing file are both unknown.
TEST(ImageExTest, FileKindsByTheirFirstBytes) {
    struct Case {
        QByteArray head;
        int kind;
    };
    const Case cases[] = {
        {QByteArray("\x89PNG\r\n\x1a\n....", 12), CImageEx::kPng},
        {"GIF89a..", CImageEx::kGif},
        {"GIF87a..", CImageEx::kGif},
        {"GIF88a..", CImageEx::kUnknown},
        {QByteArray("\xFF\xD8\xFF", 3), CImageEx::kJpeg},
        {"BM......", CImageEx::kBmp},
        {"", CImageEx::kUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageEx::FileTypeOf(c.head), c.kind) << c.head.toHex().toStdString();
    EXPECT_EQ(CImageEx::GetFileType("/nonexistent/file"), CImageEx::kUnknown);
}

TEST(ImageExTest, NinePartsKeepTheCornersAndStretchTheEdges) {
    const QMargins m(4, 3, 5, 6);
    // Margins: left 4, top 3, right 5, bottom 6. Source 20 x 20, target (10, 10, 100, 50).
    const auto parts = CImageEx::NineParts({20, 20}, QRect(10, 10, 100, 50), m);
    ASSERT_EQ(parts.size(), 9u);
    EXPECT_EQ(parts[0], std::make_pair(QRect(10, 10, 4, 3), QRect(0, 0, 4, 3)));
    // The centre fills 100 - 4 - 5 = 91 by 50 - 3 - 6 = 41 of the target, from the source's 11 x
    // 11 middle (20 - 9 on each axis).
    EXPECT_EQ(parts[4], std::make_pair(QRect(14, 13, 91, 41), QRect(4, 3, 11, 11)));
    // The bottom-right corner is copied at its own size, 5 x 6, from source (15, 14) to target
    // (105, 54).
    EXPECT_EQ(parts[8], std::make_pair(QRect(105, 54, 5, 6), QRect(15, 14, 5, 6)));
    // Margins wider than the target: only the corners are left.
    EXPECT_EQ(CImageEx::NineParts({20, 20}, QRect(0, 0, 8, 8), m).size(), 4u);

    // The picture's own size draws it unchanged even with nine parts on.
    QImage src(20, 20, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::green);
    // A single red pixel in the top-left corner shows whether the corner is mapped without a
    // shift.
    src.setPixel(0, 0, qRgb(255, 0, 0));
    CImageEx image;
    ASSERT_TRUE(Load(image, Encoded(src, "PNG")));
    image.SetNinePart(&m);
    EXPECT_TRUE(image.IsNinePart());
    QImage out(20, 20, QImage::Format_RGB32);
    out.fill(Qt::black);
    {
        QPainter p(&out);
        image.Draw2(p, QRect(0, 0, 20, 20));
    }
    // At its own size, drawing with nine parts gives the picture back pixel for pixel.
    EXPECT_EQ(out.copy(0, 0, 20, 20).convertToFormat(QImage::Format_RGB32),
              src.convertToFormat(QImage::Format_RGB32));
    // Empty margins switch nine-part drawing off again.
    const QMargins none;
    image.SetNinePart(&none);
    EXPECT_FALSE(image.IsNinePart());
}

TEST(GdiTextTest, EllipsesAccessKeysAndWidths) {
    const QFont font = brisolt::DialogFont();
    const QFontMetrics fm(font);
    const QString line = QStringLiteral("alarm on channel twelve");
    const int room = fm.horizontalAdvance(QStringLiteral("alarm on chan..."));
    // The ellipsis falls after the last whole word that fits: the room for "alarm on chan..."
    // gives "alarm on...". A width wider than the text leaves it whole.
    EXPECT_EQ(brisolt::WordEllipsis(fm, line, room), QStringLiteral("alarm on..."));
    EXPECT_EQ(brisolt::WordEllipsis(fm, line, 10000), line);
    // A single & is removed, && becomes &, and a trailing lone & is dropped.
    EXPECT_EQ(brisolt::StripAccessKeys(QStringLiteral("确定(&O)")), QStringLiteral("确定(O)"));
    EXPECT_EQ(brisolt::StripAccessKeys(QStringLiteral("a&&b&")), QStringLiteral("a&b"));
    // ASCII counts 1 and each Chinese character counts 2: 2 + 2 * 2 = 6.
    EXPECT_EQ(brisolt::AnsiLength(QStringLiteral("ab报警")), 6);
    const QSize two =
        brisolt::GdiMeasureText(font, QStringLiteral("a\nbb"), QRect(0, 0, 600, 600), brisolt::dt::kNoPrefix);
    // The height is one line height per line, and the width is that of the widest line.
    EXPECT_EQ(two.height(), 2 * fm.height());
    EXPECT_EQ(two.width(), fm.horizontalAdvance(QStringLiteral("bb")));
    // A word longer than the line runs past it, unless long words break: then every line fits
    // and no character is lost.
    const QString path = QStringLiteral("see /srv/surveillance/controlroom2/Kelvane/group.dat");
    const int width = fm.horizontalAdvance(QStringLiteral("surveil"));
    const unsigned wrap = brisolt::dt::kWordBreak | brisolt::dt::kNoPrefix;
    // With word break alone, the long path stays on one line, wider than the room.
    EXPECT_GT(brisolt::GdiMeasureText(font, path, QRect(0, 0, width, 0), wrap).width(), width);
    // With long words breaking as well, each line fits, and the lines joined without spaces give
    // back the text without spaces.
    const QStringList lines = brisolt::GdiTextLines(font, path, width, wrap | brisolt::dt::kBreakLongWords);
    for (const QString& l : lines)
        EXPECT_LE(fm.horizontalAdvance(l), width) << l.toStdString();
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(path).remove(QLatin1Char(' ')));
    // Cuts never split a character.
    EXPECT_EQ(brisolt::CutUtf8(QStringLiteral("确定"), 4), QStringLiteral("确"));
    EXPECT_EQ(brisolt::CutUtf8(QStringLiteral("确定"), 2), QString());
}

}  // namespace
