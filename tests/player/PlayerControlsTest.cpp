// Player's own controls as the operator uses them: the record-type check combo box of the
// search panel, ticked by clicks and the space key in its open list; the time line's skinned
// scroll bar, held on its arrows and track and dragged by its thumb; the masked bitmap of the
// time line's mark heads.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QSettings>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "player/CCheckComboBox.h"
#include "player/CCutSettingDlg.h"
#include "player/CMaskedBitmap.h"
#include "player/CSkinScrollBar.h"
#include "player/PlayerCore.h"

namespace {

class CheckComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"All Record", "Manual recording", "Timer Recording", "motion detection",
                              "sensor alarm", "video loss"})
            combo_.addItem(t);
        combo_.SetCheckAll(true);
        QObject::connect(&combo_, &CCheckComboBox::selectionChanged, [this] { ++notices_; });
        combo_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo_));
        combo_.showPopup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo_.view()));
    }

    void Click(int row) {
        QAbstractItemView* view = combo_.view();
        const QPoint at = view->visualRect(combo_.model()->index(row, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    std::string Ticks() const {
        std::string s;
        for (int i = 0; i < combo_.count(); ++i)
            s += combo_.GetCheck(i) ? '1' : '0';
        return s;
    }

    CCheckComboBox combo_;
    int notices_ = 0;
};

TEST_F(CheckComboTest, ClicksFollowTheAllItemAndKeepTheListOpen) {
    struct Step {
        int row;
        const char* ticks;  // after the click, item 0 first
    };
    const std::vector<Step> steps = {
        {5, "011110"},                 // clearing "video loss" clears "All Record"
        {1, "001110"}, {5, "001111"},  // ticking an item back leaves "All Record" clear
        {0, "111111"},                 // ticking "All Record" ticks every item
        {0, "000000"},                 // and clearing it clears them all
        {3, "000100"},
    };
    int n = 0;
    for (const auto& s : steps) {
        Click(s.row);
        EXPECT_EQ(Ticks(), s.ticks) << "click on " << s.row;
        EXPECT_EQ(notices_, ++n) << "the parent hears of each click";
        EXPECT_TRUE(combo_.view()->isVisible()) << "the list stays open after a click on " << s.row;
    }
}

TEST_F(CheckComboTest, TheSpaceKeyTogglesTheCurrentItem) {
    combo_.view()->setCurrentIndex(combo_.model()->index(2, 0));
    QTest::keyClick(combo_.view(), Qt::Key_Space);
    EXPECT_EQ(Ticks(), "010111") << "clearing an item clears the all item";
    EXPECT_EQ(notices_, 1);
    QTest::keyClick(combo_.view(), Qt::Key_Space);
    EXPECT_EQ(Ticks(), "011111");
    EXPECT_TRUE(combo_.view()->isVisible());
}

TEST_F(CheckComboTest, TheClosedBoxShowsTheTickedItems) {
    EXPECT_EQ(combo_.DisplayText(), "All Record") << "everything ticked reads as the all item";
    combo_.SetCheck(0, false);
    combo_.SetCheck(2, false);
    combo_.SetCheck(4, false);
    EXPECT_EQ(combo_.DisplayText(), "Manual recording; motion detection; video loss");
    combo_.SetCheckAll(false);
    EXPECT_EQ(combo_.DisplayText(), "");
    EXPECT_EQ(notices_, 0) << "changes made by the program are not the operator's";
}

// Every item of the open list is the font's height plus its leading plus two pixels high,
// whatever the font.
TEST_F(CheckComboTest, ItemsTakeTheFontsHeightPlusLeadingPlusTwo) {
    for (const int pixels : {11, 16, 24}) {
        QFont f = combo_.view()->font();
        f.setPixelSize(pixels);
        combo_.view()->setFont(f);
        const QFontMetrics m(f);
        const int expected = m.height() + m.leading() + 2;
        EXPECT_EQ(combo_.ItemHeight(), expected) << pixels;
        combo_.view()->doItemsLayout();
        for (int row = 0; row < combo_.count(); ++row)
            EXPECT_EQ(combo_.view()->visualRect(combo_.model()->index(row, 0)).height(), expected)
                << pixels << " px, row " << row;
    }
}

constexpr int kBarWaitMs = 10000;  // bound for the repeat timers; never reached when all is well

// A vertical bar 200 px long of the default skin (13 px cells), positions 0..90 with a page of 10.
class SkinScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar_.resize(40, 200);
        bar_.setRange(0, 90);
        bar_.setPageStep(10);
        bar_.setSingleStep(1);
        bar_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar_));
        QObject::connect(&bar_, &QAbstractSlider::valueChanged, [this](int v) { values_.push_back(v); });
    }
    void Move(int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(6, y), bar_.mapToGlobal(QPointF(6, y)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(&bar_, &move);
    }

    CSkinScrollBar bar_{Qt::Vertical};
    std::vector<int> values_;
};

TEST_F(SkinScrollBarTest, TheSkinSetsTheThicknessWhereTheBarStands) {
    EXPECT_EQ(bar_.width(), 40);
    bar_.SetSkin(CSkinScrollBar::DefaultSkin(17));
    EXPECT_EQ(bar_.Thickness(), 17);
    EXPECT_EQ(bar_.width(), 17);
    EXPECT_EQ(bar_.height(), 200);
}

TEST_F(SkinScrollBarTest, HoldingAnArrowStepsAtOnceThenRepeatsToTheEndOfTheRange) {
    bar_.resize(13, 200);
    QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(6, 195));
    EXPECT_EQ(values_, std::vector<int>{1}) << "one step at once";
    EXPECT_TRUE(bar_.Repeating());
    // After the first delay it goes on a step at a time, then stops by itself at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return values_.size() >= 3; }, kBarWaitMs));
    EXPECT_EQ(values_[1], 2);
    EXPECT_EQ(values_[2], 3);
    bar_.setValue(88);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar_.Repeating(); }, kBarWaitMs));
    EXPECT_EQ(bar_.value(), 90);
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(6, 195));
    EXPECT_EQ(bar_.PressedPart(), -1);

    // A release ends the repeat before it began.
    bar_.setValue(10);
    values_.clear();
    QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(6, 5));
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(6, 5));
    EXPECT_EQ(values_, std::vector<int>{9});
    EXPECT_FALSE(bar_.Repeating());
}

TEST_F(SkinScrollBarTest, HoldingTheTrackPagesUntilTheThumbIsUnderThePointer) {
    bar_.resize(13, 200);
    // The thumb (17 px) stands at the top; the pointer near the bottom of the track.
    QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(6, 180));
    EXPECT_EQ(bar_.value(), 10) << "a page at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar_.Repeating(); }, kBarWaitMs));
    const auto parts = bar_.Parts();
    EXPECT_EQ(kv::player::ScrollBarPartAt(parts, 200, 180), 5) << "the thumb came to the pointer";
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(6, 180));
}

TEST_F(SkinScrollBarTest, DraggingTheThumbMovesThePositionWithThePointer) {
    bar_.resize(13, 200);
    bool released = false;
    QObject::connect(&bar_, &QAbstractSlider::sliderReleased, [&] { released = true; });
    const int grip = bar_.Parts().thumbOffset + 8;
    QTest::mousePress(&bar_, Qt::LeftButton, {}, QPoint(6, grip));
    EXPECT_EQ(bar_.PressedPart(), 5);
    // The 157 px the thumb can travel hold the 90 positions.
    Move(grip + 157 / 2);
    EXPECT_NEAR(bar_.value(), 45, 1);
    Move(grip + 400);
    EXPECT_EQ(bar_.value(), 90) << "held at the end";
    QTest::mouseRelease(&bar_, Qt::LeftButton, {}, QPoint(6, grip + 400));
    EXPECT_TRUE(released);
    EXPECT_EQ(bar_.value(), 90);
}

// Columns red, magenta, green, magenta drawn over blue: magenta leaves the blue, the rest covers
// it, and the source column picks the part drawn.
TEST(MaskedBitmapTest, MagentaIsTransparentAndTheSourceColumnPicksThePart) {
    QImage source(4, 2, QImage::Format_RGB32);
    const QRgb columns[4] = {qRgb(255, 0, 0), CMaskedBitmap::kTransparent | 0xFF000000u, qRgb(0, 255, 0),
                             CMaskedBitmap::kTransparent | 0xFF000000u};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            source.setPixel(x, y, columns[x]);
    CMaskedBitmap bitmap(QPixmap::fromImage(source));
    EXPECT_FALSE(bitmap.HasMask()) << "built on the first draw";

    QImage target(4, 2, QImage::Format_RGB32);
    target.fill(qRgb(0, 0, 255));
    {
        QPainter p(&target);
        bitmap.Draw(p, 0, 0, 2, 2, 2);  // green, magenta
        bitmap.Draw(p, 2, 0, 2, 2, 0);  // red, magenta
    }
    EXPECT_TRUE(bitmap.HasMask());
    const QRgb expected[4] = {qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(target.pixel(x, y), expected[x]) << x << "," << y;
}

}  // namespace

namespace {

// The clip dialog hands the start to its exporter and waits for the answer without blocking:
// the start button is off meanwhile, the answer's failures are shown in the dialog, and a start
// that found nothing in the cut says so.
TEST(CutSettingDlgTest, StartWaitsForTheExporterAndShowsWhatFailed) {
    const std::string ini = (std::filesystem::temp_directory_path() / "kv_cut_dialog_test.ini").string();
    struct Call {
        std::vector<int> windows;
        std::string folder;
        CCutSettingDlg::Done done;
    };
    std::vector<Call> calls;
    CCutSettingDlg dlg(
        4, 1000, 2000, ini,
        [&](const std::vector<int>& w, std::int64_t, std::int64_t, const std::string& f, CCutSettingDlg::Done done) {
            calls.push_back({w, f, std::move(done)});
        });
    dlg.SetTicked(1, true);
    dlg.SetTicked(3, true);
    dlg.SetTicked(9, true);  // beyond the layout: hidden, never exported
    dlg.SetFolder("/clips");
    auto* start = dlg.findChild<QPushButton*>("start");
    auto* errors = dlg.findChild<QLabel*>("exportErrors");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(errors, nullptr);
    dlg.Start();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].windows, (std::vector<int>{1, 3}));
    EXPECT_EQ(calls[0].folder, "/clips/");
    EXPECT_TRUE(dlg.Starting());
    EXPECT_FALSE(start->isEnabled());

    calls[0].done(1, {"cannot create folder: /clips/Gate"});
    EXPECT_FALSE(dlg.Starting());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(dlg.Started(), 1);
    EXPECT_TRUE(dlg.ProgressText().endsWith(":1")) << dlg.ProgressText().toStdString();
    EXPECT_EQ(dlg.ErrorText(), "cannot create folder: /clips/Gate");
    EXPECT_FALSE(errors->isHidden());

    // Nothing of the ticked channels in the cut: told, not silent.
    dlg.Start();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(dlg.ErrorText().isEmpty());
    calls[1].done(0, {});
    EXPECT_TRUE(dlg.ErrorText().contains("no recording")) << dlg.ErrorText().toStdString();

    // An answer after the dialog is gone is dropped.
    auto later = std::make_unique<CCutSettingDlg>(
        4, 1000, 2000, ini,
        [&](const std::vector<int>&, std::int64_t, std::int64_t, const std::string&, CCutSettingDlg::Done done) {
            calls.push_back({{}, {}, std::move(done)});
        });
    later->SetFolder("/clips");
    later->Start();
    later.reset();
    calls.back().done(2, {"late"});
    std::filesystem::remove(ini);
}

// The dialog's texts and buttons are the dialog's own ("CutSetting", "channel", "start time",
// "end time", "Clip type" with its one item "AVI", "开始", OK and Cancel); it opens without a
// destination, and the folder browser's answer becomes the destination: a chosen folder is
// kept as "lastpath" with forward slashes and a trailing "/", a cancel leaves none.
TEST(CutSettingDlgTest, TextsButtonsAndTheChosenFolder) {
    const std::string ini = (std::filesystem::temp_directory_path() / "kv_cut_folder_test.ini").string();
    std::filesystem::remove(ini);
    {
        QSettings last(QString::fromStdString(ini), QSettings::IniFormat);
        last.setValue("path/lastpath", "/earlier/");
    }
    CCutSettingDlg dlg(4, 1000, 2000, ini, {});
    EXPECT_EQ(dlg.windowTitle(), "CutSetting");
    const QStringList labels = [&] {
        QStringList l;
        for (const QLabel* label : dlg.findChildren<QLabel*>())
            l << label->text();
        return l;
    }();
    for (const char* text : {"start time", "end time", "Clip type"})
        EXPECT_TRUE(labels.contains(text)) << text;
    auto* group = dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "channel");
    auto* type = dlg.findChild<QComboBox*>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->count(), 1);
    EXPECT_EQ(type->currentText(), "AVI");
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"start", "开始"}, {"ok", "OK"}, {"cancel", "Cancel"}};
    for (const auto& b : buttons) {
        auto* button = dlg.findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text)) << b.name;
    }
    EXPECT_TRUE(dlg.Folder().isEmpty()) << "the destination is chosen by browsing";

    EXPECT_EQ(dlg.StoreChosenFolder("/clips/day"), "/clips/day/");
    EXPECT_EQ(QSettings(QString::fromStdString(ini), QSettings::IniFormat).value("path/lastpath").toString(),
              "/clips/day/");
    EXPECT_EQ(dlg.StoreChosenFolder(""), "") << "a cancel leaves no destination";
    EXPECT_EQ(QSettings(QString::fromStdString(ini), QSettings::IniFormat).value("path/lastpath").toString(),
              "/clips/day/");
    bool accepted = false;
    QObject::connect(&dlg, &QDialog::accepted, [&] { accepted = true; });
    dlg.findChild<QPushButton*>("ok")->click();
    EXPECT_TRUE(accepted);
    std::filesystem::remove(ini);
}

// The cut's start and end are typed: digits typed into a section of either field set it, and
// the start button hands the typed times on.
TEST(CutSettingDlgTest, TheTimeFieldsTakeTypedDigits) {
    const std::string ini = (std::filesystem::temp_directory_path() / "kv_cut_typing_test.ini").string();
    const std::int64_t from = kv::player::LocalDayStart(2026, 12, 16) + 10 * 3600;  // 10:00:00
    std::int64_t s = 0, e = 0;
    CCutSettingDlg dlg(4, from, from + 600, ini,
                       [&](const std::vector<int>&, std::int64_t a, std::int64_t b, const std::string&,
                           CCutSettingDlg::Done) {
                           s = a;
                           e = b;
                       });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* start = dlg.findChild<QDateTimeEdit*>("cutStart");
    auto* end = dlg.findChild<QDateTimeEdit*>("cutEnd");
    ASSERT_TRUE(start && end);
    // The operator clicks on the hour of the start and types 11, on the minutes of the end and
    // types 45.
    const auto typeAt = [](QDateTimeEdit* edit, const char* before, const char* digits) {
        QLineEdit* text = edit->findChild<QLineEdit*>();
        ASSERT_TRUE(text);
        const int x = text->fontMetrics().horizontalAdvance(QString::fromLatin1(before)) + 2;
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
        QTest::keyClicks(edit, digits);
    };
    typeAt(start, "2026-12-16 1", "11");
    typeAt(end, "2026-12-16 10:1", "45");
    dlg.SetFolder("/clips");
    dlg.Start();
    EXPECT_EQ(s - from, 3600) << start->text().toStdString();
    EXPECT_EQ(e - from, 45 * 60) << end->text().toStdString();
    std::filesystem::remove(ini);
}

}  // namespace
