// The motion and mask pages through their widgets: areas drawn with the mouse go into the
// block in the device's frame, untouched controls give their bytes back, the areas are painted
// over the picture, and the live video is asked into the page and given back when it goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <span>

#include "deviceconfig/FrontSetControl.h"
#include "deviceconfig/MaskPage.h"
#include "deviceconfig/MotionPage.h"
#include "media/widgets/VideoSurfaceWidget.h"
#include "uikit/DayScheduleEditor.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

void Drag(QWidget* w, QPoint from, QPoint to) {
    DragWithMouse(w, from, to, 4);
}

template <class Block>
QByteArray Encoded(const Block& b) {
    QByteArray out(static_cast<qsizetype>(Block::kSize), '\0');
    EncodeParam(b, std::span(reinterpret_cast<std::uint8_t*>(out.data()), Block::kSize));
    return out;
}

template <class Block>
Block Decoded(const QByteArray& bytes) {
    Block b;
    EXPECT_TRUE(DecodeParam(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())),
                            b));
    return b;
}

// Shows the page with its drawing window at exactly w x h.
template <class Page>
void ShowAt(Page& page, QWidget* window, int w, int h) {
    page.resize(900, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    window->setFixedSize(w, h);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(w, h));
}

TEST(MotionPage, AreasDrawnWithTheMouseAreSavedInTheDevicesFrameBesideTheLoadedOnes) {
    CMotionPage page(*PageForType(PARAM_MOTION_EX));
    QSignalSpy video(&page, &CParamPage::channelWindowWanted);
    ShowAt(page, page.Editor(), 640, 360);
    MotionParamEx block;
    block.sensitivity = 100;
    block.areas[1] = {64, 72, 128, 144};
    block.areas[2] = {0, 0, 1280, 0};  // empty: not loaded, saved as empty
    page.Fill(Encoded(block), 2);
    ASSERT_EQ(video.count(), 1);
    EXPECT_EQ(video[0][0].toInt(), 2);
    EXPECT_EQ(video[0][1].toUInt(), page.Editor()->Surface());
    EXPECT_EQ(page.Sensitivity()->value(), 16);

    Drag(page.Editor(), {10, 20}, {110, 220});
    // 10 pixels wide: not completed, but drawn as it stands and saved with the others.
    Drag(page.Editor(), {300, 100}, {310, 200});
    EXPECT_FALSE(page.Editor()->Model().Regions().back().finished);
    page.Sensitivity()->setValue(4);
    QSignalSpy sent(&page, &CParamPage::saveRequested);
    page.SaveButton()->click();
    ASSERT_EQ(sent.count(), 1);
    const auto saved = Decoded<MotionParamEx>(sent[0][0].toByteArray());
    EXPECT_EQ(saved.areas[0], (MotionArea{64, 72, 128, 144}));
    EXPECT_EQ(saved.areas[1], (MotionArea{20, 40, 200, 400}));
    EXPECT_EQ(saved.areas[2], (MotionArea{600, 200, 20, 200}));
    EXPECT_EQ(saved.areas[3], MotionArea{});
    EXPECT_EQ(saved.sensitivity, 25);

    // Another channel on the same page: the first one's video goes back before the next comes.
    page.Fill(Encoded(block), 3);
    ASSERT_EQ(video.count(), 3);
    EXPECT_EQ(video[1][0].toInt(), 2);
    EXPECT_EQ(video[1][1].toUInt(), 0u);
    EXPECT_EQ(video[2][0].toInt(), 3);
    // Leaving the page stops the drawing and gives the video back.
    page.hide();
    ASSERT_EQ(video.count(), 4);
    EXPECT_EQ(video[3][0].toInt(), 3);
    EXPECT_EQ(video[3][1].toUInt(), 0u);
    EXPECT_FALSE(page.Editor()->Drawing());
}

// The mouse over the picture lands on the video window inside the editor; the editor gets it.
TEST(MotionPage, TheMouseOverThePictureReachesTheEditor) {
    CMotionPage page(*PageForType(PARAM_MOTION_EX));
    ShowAt(page, page.Editor(), 640, 360);
    page.Fill(Encoded(MotionParamEx{}), 0);
    QWidget* picture = page.Editor()->childAt(320, 180);
    ASSERT_NE(picture, nullptr);
    QTest::mousePress(picture, Qt::LeftButton, {}, picture->mapFrom(page.Editor(), QPoint(40, 40)));
    QTest::mouseMove(picture, picture->mapFrom(page.Editor(), QPoint(100, 90)));
    QTest::mouseMove(picture, picture->mapFrom(page.Editor(), QPoint(200, 140)));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, picture->mapFrom(page.Editor(), QPoint(200, 140)));
    ASSERT_EQ(page.Editor()->Model().Regions().size(), 1u);
    EXPECT_TRUE(page.Editor()->Model().Regions()[0].finished);
    EXPECT_EQ(page.Editor()->Model().Regions()[0].window, (IntRect{40, 40, 200, 140}));
}

TEST(MotionPage, ClearAndAllAndTheDayFlagsAndAnUntouchedPage) {
    CMotionPage page(*PageForType(PARAM_MOTION_EX));
    ShowAt(page, page.Editor(), 640, 360);
    MotionParamEx block;
    block.sensitivity = 7;  // shows 2, goes back as 7 while untouched
    for (auto& a : block.areas)
        a = {16, 16, 64, 64};
    block.schedule[0].spare = 2;  // Sunday's flag as some device sends it
    const QByteArray read = Encoded(block);
    page.Fill(read, 0);
    QByteArray out;
    ASSERT_TRUE(page.TakeBlock(out));
    EXPECT_EQ(out.toHex(), read.toHex());
    // Each schedule row ends in its own "Unckeck" box, after the row's end time.
    QApplication::processEvents();
    for (int row = 0; row < uikit::kScheduleRows; ++row) {
        SCOPED_TRACE(row);
        const QCheckBox* flag = page.DayFlag(row);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->text(), "Unckeck");
        const auto centre = [&](const QWidget* w) { return w->mapTo(&page, w->rect().center()); };
        EXPECT_NEAR(centre(flag).y(), centre(page.Schedule()->DayCheck(row)).y(), 2);
        EXPECT_GT(centre(flag).x(), centre(page.Schedule()->EndEdit(row)).x());
    }

    Drag(page.Editor(), {300, 200}, {400, 300});  // four areas: a fifth adds nothing
    ASSERT_TRUE(page.TakeBlock(out));
    EXPECT_EQ(Decoded<MotionParamEx>(out).areas, block.areas);

    page.ClearButton()->click();
    page.DayFlag(1)->click();  // Sunday
    ASSERT_TRUE(page.TakeBlock(out));
    auto saved = Decoded<MotionParamEx>(out);
    EXPECT_EQ(saved.areas, (AreaRecords{}));
    EXPECT_EQ(saved.schedule[0].spare, 1);
    EXPECT_EQ(saved.everyDay.spare, block.everyDay.spare);

    page.AllButton()->click();
    ASSERT_TRUE(page.TakeBlock(out));
    saved = Decoded<MotionParamEx>(out);
    EXPECT_EQ(saved.areas[0], (MotionArea{5, 5, 1255, 710}));
    EXPECT_EQ(saved.areas[1], MotionArea{});
}

TEST(MotionPage, ThePlainBlockSavesItsSensitivityAndHasNoAreasToDraw) {
    CMotionPage page(*PageForType(PARAM_MOTION));
    ShowAt(page, page.Editor(), 640, 360);
    MotionParam block;
    block.sensitivity = 0x01020304;  // far outside the scale: shows its top
    page.Fill(Encoded(block), 1);
    EXPECT_EQ(page.Sensitivity()->value(), 16);
    EXPECT_FALSE(page.ClearButton()->isEnabled());
    EXPECT_FALSE(page.AllButton()->isEnabled());
    EXPECT_EQ(page.DayFlag(0), nullptr) << "the plain block's rows have no flag to show";
    Drag(page.Editor(), {10, 10}, {200, 200});
    EXPECT_TRUE(page.Editor()->Model().Regions().empty());
    page.Sensitivity()->setValue(8);
    QByteArray out;
    ASSERT_TRUE(page.TakeBlock(out));
    EXPECT_EQ(Decoded<MotionParam>(out).sensitivity, 50u);
    EXPECT_EQ(SaveType(ShowOp::Motion), PARAM_MOTION);
}

// A clearing time outside 0-1000 is refused in a message box captioned "error", nothing sent.
TEST(MotionPage, AClearingTimeOutOfRangeIsRefusedInAnErrorBox) {
    for (const int type : {PARAM_MOTION_EX, PARAM_MOTION}) {
        CMotionPage page(*PageForType(type));
        page.Fill(QByteArray(static_cast<qsizetype>(PageForType(type)->blockSize), '\0'), 0);
        auto* minutes =
            static_cast<QLineEdit*>(page.FieldWidget(page.FieldIndex("auto remove time(1-1000m)")));
        minutes->setText(QStringLiteral("1001"));
        QSignalSpy sent(&page, &CParamPage::saveRequested);
        page.SaveButton()->click();
        EXPECT_EQ(sent.count(), 0);
        ASSERT_NE(page.MessageBox(), nullptr);
        EXPECT_EQ(page.MessageBox()->text(), "auto remove time error");
        EXPECT_EQ(page.MessageBox()->windowTitle(), "error");
        EXPECT_EQ(page.MessageBox()->icon(), QMessageBox::Critical);
        minutes->setText(QStringLiteral("1000"));
        page.SaveButton()->click();
        EXPECT_EQ(sent.count(), 1);
    }
}

// The red frames are painted with the picture, at the drawn place.
TEST(MotionPage, AreasArePaintedOverThePicture) {
    CMotionPage page(*PageForType(PARAM_MOTION_EX));
    ShowAt(page, page.Editor(), 640, 360);
    page.Fill(Encoded(MotionParamEx{}), 0);
    Drag(page.Editor(), {100, 100}, {300, 200});
    const QImage shot = page.Editor()->Video()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(100, 150), QColor(255, 0, 0));  // the left edge
    EXPECT_EQ(at(200, 200), QColor(255, 0, 0));  // the bottom edge
    EXPECT_NE(at(200, 150), QColor(255, 0, 0));  // inside: the picture
    EXPECT_GT(page.Editor()->DrawingPaints(), 0u);
}

TEST(MaskPage, DragsAreStoredInTheFrameOfTheChannelsVideoSize) {
    CMaskPage page(*PageForType(PARAM_MASK));
    ShowAt(page, page.MaskWindow(), 352, 288);
    VideoParam video;
    video.videoSize = 1;  // D1
    MaskParam mask;
    mask.areas[0].enabled = 1;
    mask.areas[0].reserved0 = {7, 8, 9};
    mask.areas[1] = mask.areas[0];
    mask.areas[1].enabled = 0;
    page.FillBlocks({Encoded(video), Encoded(mask)}, 0);
    EXPECT_TRUE(page.EnableBox()->isChecked());
    Drag(page.MaskWindow(), {10, 10}, {110, 60});

    // Area 2: switched on and drawn; area 1 keeps its rectangle and value.
    page.AreaButton(1)->click();
    EXPECT_FALSE(page.EnableBox()->isChecked());
    page.EnableBox()->click();
    Drag(page.MaskWindow(), {200, 200}, {150, 150});
    page.AreaButton(0)->click();
    EXPECT_TRUE(page.EnableBox()->isChecked());

    QByteArray out;
    ASSERT_TRUE(page.TakeBlock(out));
    // Saved, the page shows what the device took and stays on the area chosen.
    page.AreaButton(1)->click();
    page.SaveButton()->click();
    page.SaveEnded(true);
    EXPECT_EQ(page.Block().toHex(), out.toHex());
    EXPECT_EQ(page.ChosenArea(), 1);
    EXPECT_TRUE(page.EnableBox()->isChecked());
    page.Fill(out, 0);  // opened again: area 1, whatever was chosen
    EXPECT_EQ(page.ChosenArea(), 0);
    page.AreaButton(2)->click();
    page.Fill(out, 1);  // another channel starts on area 1
    EXPECT_EQ(page.ChosenArea(), 0);
    const auto saved = Decoded<MaskParam>(out);
    EXPECT_EQ(saved.areas[0].x, 20);
    EXPECT_EQ(saved.areas[0].y, 20);
    EXPECT_EQ(saved.areas[0].width, 200);
    EXPECT_EQ(saved.areas[0].height, 100);
    EXPECT_EQ(saved.areas[0].reserved0, (std::array<std::uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ(saved.areas[1].enabled, 1);
    EXPECT_EQ(saved.areas[1].x, 300);
    EXPECT_EQ(saved.areas[1].width, 100);
    EXPECT_EQ(saved.areas[2], mask.areas[2]);
}

TEST(MaskPage, AChannelWhoseVideoCannotBeReadIsTakenForCifAndEveryAreaIsFramed) {
    CMaskPage page(*PageForType(PARAM_MASK));
    ShowAt(page, page.MaskWindow(), 352, 288);
    MaskParam mask;
    mask.areas[2] = {};
    mask.areas[2].x = 100;
    mask.areas[2].y = 100;
    mask.areas[2].width = 200;
    mask.areas[2].height = 200;  // switched off, still framed
    page.FillBlocks({QByteArray(), Encoded(mask)}, 0);
    EXPECT_EQ(page.MaskWindow()->SizeCode(), 2);
    // CIF: the mask frame is twice the picture, the window shows the picture at its size.
    const QImage shot = page.MaskWindow()->Video()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(int(50 * dpr), int(100 * dpr)), QColor(255, 0, 0));
    EXPECT_NE(shot.pixelColor(int(100 * dpr), int(100 * dpr)), QColor(255, 0, 0));
    // A press outside the window while dragging is held to it.
    Drag(page.MaskWindow(), {300, 250}, {900, 700});
    QByteArray out;
    ASSERT_TRUE(page.TakeBlock(out));
    const auto saved = Decoded<MaskParam>(out);
    EXPECT_EQ(saved.areas[0].x, 600);
    EXPECT_EQ(saved.areas[0].width, 104);
    EXPECT_EQ(saved.areas[0].height, 76);
}

}  // namespace
}  // namespace kv::cfg
