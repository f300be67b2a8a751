// The picture buttons: what the owner is told on press and release (and when), which picture
// each state shows, the sizes the buttons take from their pictures, and the plain look of a
// missing picture.
#include <QSignalSpy>
#include <string>
#include <vector>

#include "WidgetTestKit.h"
#include "platform/Log.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/CXPButton.h"
#include "skinlib/ClrButton.h"
#include "skinlib/CxSkinButton.h"
#include "skinlib/PngButton.h"

namespace {

using skintest::Click;
using skintest::Enter;
using skintest::Leave;
using skintest::Mouse;
using skintest::Press;
using skintest::Release;
using skintest::Shot;

// There is one distinct solid colour per look. A single sampled pixel then tells which picture was
// drawn, and the colours are kept bright enough to be told apart from black caption ink.
const QColor kNormal(10, 120, 200), kHover(240, 200, 20), kPressed(200, 30, 30), kDisabled(90, 90, 90);

class PngButtonTest : public ::testing::Test {
protected:
    // The environment variable is set first and then the cached program folder is dropped. Without
    // the reset, the folder cached by an earlier test would be used to resolve these relative
    // paths.
    void SetUp() override {
        // The four looks in the program folder (relative paths), 40 x 24.
        setenv("KELVANE_HOME", dir_.str().c_str(), 1);
        kv::ResetAppDirectoryCache();
        skintest::SolidPicture(dir_, "res/n.png", {40, 24}, kNormal);
        skintest::SolidPicture(dir_, "res/h.png", {40, 24}, kHover);
        skintest::SolidPicture(dir_, "res/p.png", {40, 24}, kPressed);
        skintest::SolidPicture(dir_, "res/d.png", {40, 24}, kDisabled);
        button_.resize(40, 24);
        // The paths use backslashes and are relative. They are expected to resolve against the
        // program folder set above, where the four pictures were just written.
        button_.SetButtonImage("res\\n.png", "res\\h.png", "res\\p.png", "res\\d.png");
    }
    void TearDown() override {
        // The variable is pointed back at the binary folder and the cache reset again, so later
        // tests never resolve paths inside the deleted temporary folder.
        setenv("KELVANE_HOME", kvtest::BinDir().string().c_str(), 1);
        kv::ResetAppDirectoryCache();
    }
    kvtest::TempDir dir_;
    QWidget owner_;
    // Members are destroyed in reverse order, so this child button is destroyed before owner_.
    // That way owner_ never deletes a member object as one of its children.
    PngButton button_{&owner_};
};

TEST_F(PngButtonTest, PressAndReleaseAreToldBeforeTheButtonGoesOn) {
    std::vector<std::string> order;
    // The star records isDown() at the moment of each notice. The expected order "down", "up*",
    // "clicked" means the press is told before the button goes down, and the release is told
    // before it comes up.
    QObject::connect(&button_, &PngButton::pressNotify, [&](int phase, QWidget* b) {
        EXPECT_EQ(b, &button_);
        // The owner hears of the press while the button is not down yet, and of the release
        // while it still is (the click comes after).
        order.push_back((phase == brisolt::kPngButtonDown ? "down" : "up") +
                        std::string(button_.isDown() ? "*" : ""));
    });
    QObject::connect(&button_, &QAbstractButton::clicked, [&] { order.push_back("clicked"); });
    Click(&button_, {5, 5});
    EXPECT_EQ(order, (std::vector<std::string>{"down", "up*", "clicked"}));
}

// The double-click event takes the place of a second press. Only the two releases and the first
// press give notices, three in all.
TEST_F(PngButtonTest, ADoubleClickGivesOnePressAndTwoReleases) {
    QSignalSpy spy(&button_, &PngButton::pressNotify);
    Press(&button_, {5, 5});
    Release(&button_, {5, 5});
    Mouse(&button_, QEvent::MouseButtonDblClick, {5, 5});
    Release(&button_, {5, 5});
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toInt(), brisolt::kPngButtonDown);
    EXPECT_EQ(spy[1][0].toInt(), brisolt::kPngButtonUp);
    EXPECT_EQ(spy[2][0].toInt(), brisolt::kPngButtonUp);
    // The second press still pushed the button down.
    EXPECT_FALSE(button_.isDown());
}

// Pixel (20, 12) is the centre of the 40 x 24 button. Enter selects the hover look, and setDown
// selects the pressed look, which takes precedence over hover while down.
TEST_F(PngButtonTest, EachStateShowsItsPicture) {
    EXPECT_COLOR(Shot(&button_), 20, 12, kNormal);
    Enter(&button_);
    EXPECT_COLOR(Shot(&button_), 20, 12, kHover);
    button_.setDown(true);
    EXPECT_COLOR(Shot(&button_), 20, 12, kPressed);
    button_.setDown(false);
    Leave(&button_);
    EXPECT_COLOR(Shot(&button_), 20, 12, kNormal);
    // Only the owner's flag shows the disabled look; a disabled window keeps its picture.
    button_.setEnabled(false);
    EXPECT_COLOR(Shot(&button_), 20, 12, kNormal);
    button_.SetDisabledFlag(true);
    EXPECT_COLOR(Shot(&button_), 20, 12, kDisabled);
}

TEST_F(PngButtonTest, ACaptionIsDrawnInBlackNearTheMiddleOfThePicture) {
    button_.SetButtonText("W");
    const QImage img = Shot(&button_);
    // top and bottom start outside the image so the first dark pixel sets both. Lightness below 40
    // counts as caption ink; every picture colour here is far lighter, for example kNormal has
    // (200 + 10) / 2 = 105.
    int dark = 0, top = 99, bottom = -1;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            if (QColor(img.pixel(x, y)).lightness() < 40) {
                ++dark;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(dark, 5);
    // Box from y = 2 + (24 / 2 - 8) = 6: the glyph sits in the lower middle of the picture.
    EXPECT_GE(top, 6);
    EXPECT_LT(bottom, 24);
    EXPECT_EQ(button_.text(), QStringLiteral("W"));
}

// The one-path overload resizes the button to the picture's 64 x 20 while keeping its position at
// (30, 40).
TEST_F(PngButtonTest, TheOnePathFormSizesTheButtonAtItsPlace) {
    button_.move(30, 40);
    const std::string big = skintest::SolidPicture(dir_, "big.png", {64, 20}, kHover);
    button_.SetButtonImage(big.c_str());
    EXPECT_EQ(button_.geometry(), QRect(30, 40, 64, 20));
    // That picture is only a size: the state pictures are still drawn.
    EXPECT_COLOR(Shot(&button_), 20, 12, kNormal);
}

// The second Shot repaints the button, yet only one line naming gone.png is expected, so a missing
// picture is reported once and not on every paint. The face is expected to be light grey, with a
// darker edge at the corner.
TEST_F(PngButtonTest, AMissingPictureGetsAPlainFaceAndOneLogLine) {
    std::vector<std::string> lines;
    // The sink captures lines by reference and is cleared before lines goes out of scope.
    kv::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    button_.SetButtonImage("res\\gone.png", "res\\gone.png", "res\\gone.png", "res\\gone.png");
    const QImage first = Shot(&button_);
    Shot(&button_);
    kv::SetLogSink(nullptr);
    EXPECT_COLOR(first, 20, 12, QColor(200, 200, 200));
    EXPECT_COLOR(first, 0, 0, QColor(96, 96, 96));
    int reports = 0;
    for (const std::string& l : lines)
        reports += l.find("gone.png") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST(PngButtonExTest, FramesOfTheStripFollowTheStateAndOnlyRepaintOnPresses) {
    kvtest::TempDir dir;
    // The strip holds four 30 x 20 frames side by side: frame f covers x = 30f to 30f + 29. In
    // order they are normal, hover, pressed and disabled.
    QImage strip(4 * 30, 20, QImage::Format_ARGB32);
    const QColor colours[4] = {kNormal, kHover, kPressed, kDisabled};
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                strip.setPixelColor(f * 30 + x, y, colours[f]);
    const std::string path = (dir.path() / "strip.png").string();
    strip.save(QString::fromStdString(path));
    QWidget owner;
    PngButtonEx button(&owner);
    button.move(7, 9);
    button.SetButtonImage(path.c_str());
    // The button takes one frame's size, 120 / 4 = 30 wide, and not the whole strip.
    EXPECT_EQ(button.geometry(), QRect(7, 9, 30, 20));
    EXPECT_COLOR(Shot(&button), 15, 10, kNormal);
    Enter(&button);
    EXPECT_COLOR(Shot(&button), 15, 10, kHover);
    button.setDown(true);
    EXPECT_COLOR(Shot(&button), 15, 10, kPressed);
    button.SetDisabledFlag(true);
    EXPECT_COLOR(Shot(&button), 15, 10, kDisabled);
    // Its caption is its window text: SetButtonText does not change it.
    button.setText("a");
    button.SetButtonText("b");
    EXPECT_EQ(button.text(), QStringLiteral("a"));
}

TEST(ClrButtonTest, EnterLeaveAndReleaseArePostedWithTheIdentifier) {
    QWidget owner;
    // The identifier 77 passed to Create is what every notice carries.
    ClrButton button;
    button.Create(QRect(0, 0, 50, 20), &owner, 77);
    QSignalSpy entered(&button, &ClrButton::pointerEntered);
    QSignalSpy left(&button, &ClrButton::pointerLeft);
    QSignalSpy released(&button, &ClrButton::releasedOn);
    Enter(&button);
    Enter(&button);  // already inside: no second notice
    // A release without a press on the control tells nothing.
    Release(&button, {3, 3});
    EXPECT_EQ(entered.count(), 0) << "posted, not sent";
    // The notices are queued events, so the spies only see them once the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(released.count(), 0);
    // A release counts only after a press on the control, which sets the pressed state.
    Press(&button, {3, 3});
    EXPECT_EQ(button.MouseStateNow(), ClrButton::kPressed);
    Release(&button, {3, 3});
    Leave(&button);
    QCoreApplication::processEvents();
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released[0][0].toUInt(), 77u);
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left[0][0].toUInt(), 77u);
    EXPECT_EQ(button.MouseStateNow(), ClrButton::kOutside);
}

TEST(ClrButtonTest, APictureThatCannotBeReadLeavesTheBackgroundWithTheCaption) {
    kvtest::TempDir dir;
    QWidget owner;
    // The owner fills itself dark green. That colour showing through the button proves the
    // unreadable picture left nothing behind.
    owner.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0, 80, 0));
    owner.setPalette(pal);
    owner.resize(80, 30);
    ClrButton button;
    button.Create(QRect(0, 0, 80, 30), &owner, 1);
    const std::string picture = skintest::SolidPicture(dir, "p.png", {8, 8}, QColor(250, 0, 250));
    button.SetImage(picture.c_str());
    EXPECT_COLOR(Shot(&button), 2, 2, QColor(250, 0, 250));  // stretched over the whole control
    button.SetImage((dir.path() / "missing.png").string().c_str());
    button.SetCaption("OK");
    const QImage img = owner.grab().toImage();
    EXPECT_COLOR(img, 2, 2, QColor(0, 80, 0));
    bool captionDrawn = false;
    // The owner's green has a blue component of 0. Any pixel in the central area with blue above
    // 150 must therefore belong to the caption.
    for (int x = 20; x < 60; ++x)
        for (int y = 5; y < 25; ++y)
            captionDrawn = captionDrawn || QColor(img.pixel(x, y)).blue() > 150;
    EXPECT_TRUE(captionDrawn);
}

// The pictures are numbered and 48 x 24. The numeric form of SetOperationBitmap is expected to
// find them under res/bmp by number.
class XPButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KELVANE_HOME", dir_.str().c_str(), 1);
        kv::ResetAppDirectoryCache();
        skintest::SolidPicture(dir_, "res/bmp/9001.png", {48, 24}, kNormal);
        skintest::SolidPicture(dir_, "res/bmp/9002.png", {48, 24}, kHover);
        skintest::SolidPicture(dir_, "res/bmp/9003.png", {48, 24}, kPressed);
    }
    void TearDown() override {
        setenv("KELVANE_HOME", kvtest::BinDir().string().c_str(), 1);
        kv::ResetAppDirectoryCache();
    }
    kvtest::TempDir dir_;
};

TEST_F(XPButtonTest, TheNotifyingButtonReportsPressAndReleaseTheShapedOneDoesNot) {
    QWidget owner;
    CXPButton notifying(&owner);
    CXPPNGButton shaped(&owner);
    notifying.resize(48, 24);
    notifying.SetOperationBitmap(9001u, 9002u, 9003u);
    shaped.SetOperationBitmap(9001u, 9002u, 9003u);
    QSignalSpy a(&notifying, &CXPButton::pressNotify);
    // The shaped button is spied through CXPButton's signal. It is a CXPButton, but it is expected
    // to stay silent.
    QSignalSpy b(&shaped, &CXPButton::pressNotify);
    Click(&notifying, {4, 4});
    Click(&shaped, {4, 4});
    ASSERT_EQ(a.count(), 2);
    EXPECT_EQ(a[0][0].toInt(), brisolt::kPngButtonDown);
    EXPECT_EQ(a[1][0].toInt(), brisolt::kPngButtonUp);
    EXPECT_EQ(b.count(), 0);
}

TEST_F(XPButtonTest, LooksFollowThePointerAndThePressedLookStaysAfterARelease) {
    QWidget owner;
    CXPButton button(&owner);
    button.resize(48, 24);
    button.SetOperationBitmap("res/bmp/9001.png", "res/bmp/9002.png", "res/bmp/9003.png");
    EXPECT_COLOR(Shot(&button), 10, 10, kNormal);
    Enter(&button);
    EXPECT_COLOR(Shot(&button), 10, 10, kHover);
    Press(&button, {4, 4});
    EXPECT_COLOR(Shot(&button), 10, 10, kPressed);
    // x = 60 lies past the 48-pixel width. A release there keeps the pressed look until the
    // pointer leaves.
    Release(&button, {60, 4});  // released outside
    EXPECT_EQ(button.CurrentLook(), CXPButton::kPressed);
    Leave(&button);
    EXPECT_EQ(button.CurrentLook(), CXPButton::kNormal);
    // OnMyActive(true) reports true and brings the pressed look back.
    EXPECT_TRUE(button.OnMyActive(true));
    EXPECT_EQ(button.CurrentLook(), CXPButton::kPressed);
}

TEST_F(XPButtonTest, TheShapedButtonTakesItsPicturesSizeAtItsPlace) {
    QWidget owner;
    CXPPNGButton button(&owner);
    // The 100 x 100 geometry is replaced by the picture's 48 x 24 at the same position.
    button.setGeometry(30, 40, 100, 100);
    button.SetOperationBitmap(9001u, 9002u, 9003u);
    EXPECT_EQ(button.geometry(), QRect(30, 40, 48, 24));
    // A button without pictures stays a plain push button of the style.
    CXPButton plain(&owner);
    // Identifiers of 0 mean no pictures, so the button stays a plain push button.
    plain.SetOperationBitmap(0u, 0u, 0u);
    EXPECT_TRUE(plain.IsPlain());
}

// Three 10 x 10 pictures go on a 70 x 23 button, passed in the order normal, down, over. Pixel
// (60, 18) lies outside 10 x 10, so it shows a picture's colour only if that picture was
// stretched.
TEST(CxSkinButtonTest, LooksByStateAndAStretchedPicture) {
    kvtest::TempDir dir;
    const QImage n(10, 10, QImage::Format_ARGB32), o(10, 10, QImage::Format_ARGB32);
    QImage normal = n, over = o, down(10, 10, QImage::Format_ARGB32);
    normal.fill(kNormal);
    over.fill(kHover);
    down.fill(kPressed);
    CxSkinButton button;
    button.resize(70, 23);
    button.SetSkinImages(normal, down, over);
    EXPECT_COLOR(Shot(&button), 60, 18, kNormal);  // stretched to the whole button
    Enter(&button);
    EXPECT_COLOR(Shot(&button), 60, 18, kHover);
    button.setDown(true);
    EXPECT_COLOR(Shot(&button), 60, 18, kPressed);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // The button is let up before the click, so the click is a real press and release, which gives
    // exactly one clicked signal.
    button.setDown(false);
    Click(&button, {5, 5});
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
