// The combo boxes, the edits, the bitmap slider and the page tab control.
#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

#include "WidgetTestKit.h"
#include "platform/Ini.h"
#include "skinlib/BrisoltMessages.h"
#include "skinlib/CACListWnd.h"
#include "skinlib/CBaseTabCtrl.h"
#include "skinlib/CBitComboBox.h"
#include "skinlib/CBitmapSlider.h"
#include "skinlib/CCheckComboBoxCl.h"
#include "skinlib/CComboBoxCl.h"
#include "skinlib/CEditWithButton.h"
#include "skinlib/CSkinEdit.h"

namespace {

using skintest::Shot;

void Key(QWidget* w, int key, bool autoRepeat = false) {
    // A Space press carries the text " " as well as the key code, for handlers that read the text.
    // autoRepeat marks a key that is held down.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                autoRepeat);
    QApplication::sendEvent(w, &e);
}

// --- history combo ---------------------------------------------------------------------------

class HistoryComboTest : public ::testing::Test {
protected:
    // The profile path is a static setting of CBitComboBox. Each test points it at its own
    // temporary ini file, and TearDown clears it so later tests do not write there.
    void SetUp() override {
        profile_ = (dir_.path() / "Kelvane.ini").string();
        CBitComboBox::SetProfilePath(QString::fromStdString(profile_));
    }
    void TearDown() override { CBitComboBox::SetProfilePath(QString()); }
    // Reads one key of [History] straight from the file, giving "" when the key is absent.
    std::string Entry(const char* key) const { return CIni(profile_).GetString("History", key, ""); }
    kvtest::TempDir dir_;
    std::string profile_;
};

TEST_F(HistoryComboTest, NewTextsGoToTheTopAndTheListIsCutToItsMaximum) {
    CBitComboBox combo;
    combo.LoadHistory("History", "Addr");
    combo.SetMaxHistoryItems(3);
    // Each text goes on top, so C, B, A ends as A, B, C. Re-adding B moves it up to B, A, C.
    // Adding D pushes out C because the maximum is 3.
    for (const char* t : {"C", "B", "A"})
        combo.AddString(t);
    EXPECT_EQ(combo.Items(), (QStringList{"A", "B", "C"}));
    combo.AddString("B");
    EXPECT_EQ(combo.Items(), (QStringList{"B", "A", "C"}));
    combo.AddString("D");
    EXPECT_EQ(combo.Items(), (QStringList{"D", "B", "A"}));
    // The older copy goes whatever its case; blanks around a text are dropped.
    combo.AddString("  a  ");
    // "  a  " is trimmed to "a", and the older "A" is removed despite its different case. The new
    // entry becomes the current item.
    EXPECT_EQ(combo.Items(), (QStringList{"a", "D", "B"}));
    EXPECT_EQ(combo.currentIndex(), 0);
    combo.SetMaxHistoryItems(2);
    // Lowering the maximum cuts the list at once.
    EXPECT_EQ(combo.Items(), (QStringList{"a", "D"}));
    // Without a history the text is appended as it is.
    CBitComboBox plain;
    plain.AddString(" x ");
    plain.AddString("y");
    EXPECT_EQ(plain.Items(), (QStringList{" x ", "y"}));
}

TEST_F(HistoryComboTest, SavedEntriesAndTheirNames) {
    kvtest::WriteFile(profile_,
                      "[History]\nAddr0=one\nAddr1=two\nAddr2=three\nAddr3=four\nAddr4=five\nAddr=zzz\n");
    CBitComboBox combo;
    // LoadHistory reads Addr0 to Addr4 as the items and returns the plain "Addr" key as the
    // current text.
    EXPECT_EQ(combo.LoadHistory("History", "Addr"), QStringLiteral("zzz"));
    EXPECT_EQ(combo.Items(), (QStringList{"one", "two", "three", "four", "five"}));
    // The current text that is no item goes into the edit field.
    EXPECT_EQ(combo.currentText(), QStringLiteral("zzz"));
    combo.clear();
    combo.AddString("beta");
    combo.AddString("alpha");
    combo.setEditText("typed");
    // SaveHistory writes the items in list order from Addr0, clears the higher keys of the
    // five-entry list, and stores the edit text under "Addr".
    combo.SaveHistory(false);
    EXPECT_EQ(Entry("Addr0"), "alpha");
    EXPECT_EQ(Entry("Addr1"), "beta");
    // Entries of the longer earlier history are gone.
    for (const char* gone : {"Addr2", "Addr3", "Addr4"})
        EXPECT_EQ(Entry(gone), "") << gone;
    EXPECT_EQ(Entry("Addr"), "typed");
    // ClearHistory(false) empties the list, not the profile.
    combo.ClearHistory(false);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(Entry("Addr0"), "alpha");
    // Only ClearHistory(true) removes the saved entries, including the current text.
    combo.ClearHistory(true);
    EXPECT_EQ(Entry("Addr0"), "");
    EXPECT_EQ(Entry("Addr"), "");
}

TEST_F(HistoryComboTest, TheCurrentTextsKeyIsTheGivenKeyElseThePrefixElseLast) {
    kvtest::WriteFile(profile_, "[History]\n0=x\nLast=from-last\nAddr=from-prefix\nMine=from-key\nAddr0=x\n");
    CBitComboBox a, b, c;
    // The current text's key is chosen in this order: the key given, else the prefix itself, else
    // "Last" when the prefix is empty. An empty section or a null prefix loads nothing and returns
    // an empty string.
    EXPECT_EQ(a.LoadHistory("History", "Addr", true, "Mine"), QStringLiteral("from-key"));
    EXPECT_EQ(b.LoadHistory("History", "Addr"), QStringLiteral("from-prefix"));
    EXPECT_EQ(c.LoadHistory("History", ""), QStringLiteral("from-last"));
    CBitComboBox none;
    EXPECT_EQ(none.LoadHistory("", "Addr"), QString());
    EXPECT_EQ(none.LoadHistory("History", nullptr), QString());
    EXPECT_EQ(none.count(), 0);
}

TEST(HistoryComboLookTest, FrameAndDropButton) {
    CBitComboBox combo;
    combo.resize(160, 24);
    const QImage img = Shot(&combo);
    EXPECT_COLOR(img, 80, 1, QColor(50, 150, 255));
    const QRect button = CBitComboBox::DropButtonRect(combo.rect());
    // With a width of 160, the drop button starts at 160 - 19 + 1 = 142 and is 17 × 22, one pixel
    // inside the frame.
    EXPECT_EQ(button, QRect(160 - 19 + 1, 1, 17, 22));
    EXPECT_COLOR(img, button.left(), button.center().y(), QColor(125, 125, 255));
    EXPECT_COLOR(img, button.left() + 2, button.bottom() - 2, QColor(213, 236, 234));
}

// --- check combo -----------------------------------------------------------------------------

class CheckComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The control gets id 61, and every notification must carry it. "all" is placed first
        // because the first item stands for all the others.
        combo_.Create(QRect(0, 0, 200, 24), &owner_, 61);
        for (const char* t : {"all", "a", "b", "c"})
            combo_.addItem(t);
        QObject::connect(&combo_, &CCheckComboBoxCl::commandNotify, [this](unsigned id, int code) {
            EXPECT_EQ(id, 61u);
            codes_.push_back(code);
        });
    }
    // A press and release on row `row` of the open list, `inCheck` in the check column.
    void ListClick(int row, bool inCheck) {
        // The list is opened first. x 5 falls in the check column, and 5 pixels from the row's
        // right edge falls on the text.
        combo_.showPopup();
        QAbstractItemView* view = combo_.view();
        const QRect r = view->visualRect(combo_.model()->index(row, 0));
        const QPoint p(inCheck ? 5 : r.right() - 5, r.center().y());
        skintest::Press(view->viewport(), p);
        skintest::Release(view->viewport(), p);
    }
    QWidget owner_;
    CCheckComboBoxCl combo_;
    std::vector<int> codes_;
};

TEST_F(CheckComboTest, FlagsFollowTheItems) {
    // Check flags move with their items. Inserting at 1 shifts index 3's flag to 4, and removing
    // the new item shifts it back. SetCheck returns the flag it replaces, and gives false for an
    // index out of range.
    combo_.SetCheck(3, true);
    combo_.insertItem(1, "new");
    EXPECT_TRUE(combo_.GetCheck(4));
    EXPECT_FALSE(combo_.GetCheck(1));
    combo_.removeItem(1);
    EXPECT_TRUE(combo_.GetCheck(3));
    EXPECT_TRUE(combo_.SetCheck(3, false));  // the previous flag
    EXPECT_FALSE(combo_.GetCheck(3));
    EXPECT_FALSE(combo_.GetCheck(40));
    EXPECT_FALSE(combo_.SetCheck(-1, true));
    combo_.clear();
    EXPECT_FALSE(combo_.GetCheck(0));
}

TEST_F(CheckComboTest, ACheckClickTogglesKeepsTheListOpenAndUnchecksTheFirstItem) {
    combo_.SetCheck(0, true);
    // A check click on row 2 sends a selection change and then a toggle. It clears the "all" item,
    // leaves the list open, and the summary lists only 'b'.
    ListClick(2, true);
    EXPECT_EQ(codes_, (std::vector<int>{brisolt::kCheckComboSelChange, brisolt::kCheckComboToggled}));
    EXPECT_TRUE(combo_.GetCheck(2));
    EXPECT_FALSE(combo_.GetCheck(0));
    EXPECT_TRUE(combo_.view()->isVisible());
    EXPECT_EQ(combo_.WindowText(), QStringLiteral("'b',"));
}

TEST_F(CheckComboTest, TheFirstItemChecksEverything) {
    // The codes here are written as plain numbers. Checking the first item checks every item and
    // shows "all". A second click unchecks them all.
    ListClick(0, true);
    EXPECT_EQ(codes_, (std::vector<int>{1, 0, 1}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(combo_.GetCheck(i)) << i;
    EXPECT_EQ(combo_.WindowText(), QStringLiteral("all"));
    codes_.clear();
    ListClick(0, true);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(combo_.GetCheck(i)) << i;
}

TEST_F(CheckComboTest, AClickOnTheTextSelectsAndCloses) {
    // A click on the text selects the row and closes the list. It only sends a selection change,
    // and the check stays off.
    ListClick(2, false);
    EXPECT_EQ(codes_, (std::vector<int>{brisolt::kCheckComboSelChange}));
    EXPECT_FALSE(combo_.GetCheck(2));
    EXPECT_EQ(combo_.currentIndex(), 2);
    EXPECT_FALSE(combo_.view()->isVisible());
}

TEST_F(CheckComboTest, SummarySpaceBarAndTheClosedControl) {
    combo_.SetCheck(2, true);
    combo_.SetCheck(3, true);
    combo_.RecalcText();
    // The summary lists each checked name in quotes, followed by a comma.
    EXPECT_EQ(combo_.SummaryText(), QStringLiteral("'b','c',"));
    combo_.setCurrentIndex(1);
    Key(&combo_, Qt::Key_Space);
    // Space toggles the current item once, and the auto-repeated press is ignored. A press at x 4
    // on the closed control toggles that item back without opening the list.
    Key(&combo_, Qt::Key_Space, true);  // held down: no second toggle
    EXPECT_TRUE(combo_.GetCheck(1));
    EXPECT_EQ(codes_, (std::vector<int>{brisolt::kCheckComboToggled}));
    // A press on the check column of the closed control toggles without opening the list.
    skintest::Press(&combo_, {4, 12});
    EXPECT_FALSE(combo_.GetCheck(1));
    EXPECT_FALSE(combo_.view()->isVisible());
}

TEST(CheckComboDrawTest, AControlWithItemsAndNoSelectionShowsTheFirst) {
    CCheckComboBoxCl combo;
    combo.resize(150, 22);
    combo.addItem("x");
    combo.addItem("y");
    combo.setCurrentIndex(-1);
    // Drawing a control that has items but no current index selects the first item.
    Shot(&combo);
    EXPECT_EQ(combo.currentIndex(), 0);
}

// --- flat combo ------------------------------------------------------------------------------

TEST(FlatComboTest, TheFirstItemMirrorsTheTypedText) {
    // Typing does not add items. The typed text replaces item 0 and becomes the current text, so
    // "1" then "12" leaves one item, "12".
    CComboBoxCl combo;
    combo.resize(150, 24);
    for (const char* t : {"1", "12"}) {
        combo.lineEdit()->setText(t);
        emit combo.lineEdit()->textEdited(QString::fromUtf8(t));
    }
    EXPECT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("12"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("12"));

    CComboBoxCl two;
    // AddString returns the new index, and only the first item added becomes current. Typing later
    // replaces item 0 and leaves the second item as it was.
    EXPECT_EQ(two.AddString("first"), 0);
    EXPECT_EQ(two.currentText(), QStringLiteral("first"));
    EXPECT_EQ(two.AddString("second"), 1);
    EXPECT_EQ(two.currentIndex(), 0);
    two.lineEdit()->setText("x");
    emit two.lineEdit()->textEdited(QStringLiteral("x"));
    EXPECT_EQ(two.count(), 2);
    EXPECT_EQ(two.itemText(0), QStringLiteral("x"));
    EXPECT_EQ(two.itemText(1), QStringLiteral("second"));
}

TEST(FlatComboTest, ReadOnlyModeTypingOnlyOnTheFirstItemAndHoverBorder) {
    CComboBoxCl combo;
    combo.resize(150, 24);
    combo.AddString("typed");
    combo.AddString("other");
    // In read-only mode the edit opens for typing when item 0 is activated. A later mouse move
    // over the control makes it read-only again, on the grey base colour.
    combo.SetReadOnly(true);
    skintest::Move(&combo, {10, 10});
    EXPECT_TRUE(combo.EditReadOnly());
    combo.setCurrentIndex(0);
    emit combo.activated(0);
    EXPECT_FALSE(combo.EditReadOnly());
    skintest::Move(&combo, {10, 10});
    EXPECT_TRUE(combo.EditReadOnly());
    EXPECT_EQ(combo.lineEdit()->palette().color(QPalette::Base), QColor(229, 229, 229));
    skintest::Enter(&combo);
    EXPECT_COLOR(Shot(&combo), 75, 0, QColor(96, 200, 253));
    skintest::Leave(&combo);
    EXPECT_COLOR(Shot(&combo), 75, 0, QColor(240, 240, 240));
    // SetNumbersOnly makes the edit refuse the "a" between the digits.
    combo.SetNumbersOnly();
    combo.setCurrentIndex(0);
    emit combo.activated(0);
    combo.lineEdit()->clear();
    for (const char* typed : {"4", "a", "2"})
        combo.lineEdit()->insert(typed);
    EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("42"));
}

// --- edits -----------------------------------------------------------------------------------

TEST(EditWithButtonTest, TakesThePicturesSizeAndReportsClicksOnItsButton) {
    // The empty picture is 120 pixels wide and the filled one 140. The edit takes the size of
    // whichever picture matches its text.
    QImage empty(120, 22, QImage::Format_ARGB32), filled(140, 22, QImage::Format_ARGB32);
    empty.fill(QColor(200, 200, 200));
    filled.fill(QColor(220, 240, 255));
    QWidget owner;
    CEditWithButton edit(&owner);
    edit.SetDlgCtrlID(33);
    edit.SetBitmapImages(empty, filled);
    edit.SetButtonArea(QRect(100, 0, 20, 22));
    EXPECT_TRUE(edit.SetEditArea(QRect(4, 3, 90, 16)));
    edit.SetButtonClickedMessageId(0x1234);
    EXPECT_EQ(edit.size(), QSize(120, 22));
    QSignalSpy clicked(&edit, &CEditWithButton::buttonClicked);
    skintest::Click(&edit, {110, 10});
    // While the edit is empty, the button area does not report clicks. The reported click carries
    // the message id set above. SetButtonExistsAlways makes the button work on an empty edit too.
    EXPECT_EQ(clicked.count(), 0) << "empty: no button";
    edit.insert("c");
    EXPECT_EQ(edit.size(), QSize(140, 22));
    skintest::Click(&edit, {110, 10});
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toUInt(), 0x1234u);
    edit.clear();
    EXPECT_EQ(edit.size(), QSize(120, 22));
    edit.SetButtonExistsAlways(true);
    skintest::Click(&edit, {110, 10});
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_COLOR(Shot(&edit), 118, 20, QColor(200, 200, 200));
}

TEST(EditWithButtonTest, AnEntryTakenFromTheSuggestionsIsReported) {
    CEditWithButton edit;
    edit.SetDlgCtrlID(33);
    edit.Init();
    edit.AddSearchStringsEx({"Gate", "gate 2", "Yard", "Gate"});
    // Exact duplicates are dropped ("Gate" a second time), but "gate 2" stays and the order of
    // arrival is kept.
    EXPECT_EQ(edit.ListWnd()->SearchStrings(), (QStringList{"Gate", "gate 2", "Yard"}));
    QSignalSpy taken(&edit, &CEditWithButton::suggestionTaken);
    // Taking a suggestion through the completer sets the text and reports kSuggestionTakenCode
    // with the control id 33.
    emit edit.completer()->activated(QStringLiteral("Yard"));
    ASSERT_EQ(taken.count(), 1);
    EXPECT_EQ(taken[0][0].toInt(), brisolt::kSuggestionTakenCode);
    EXPECT_EQ(taken[0][1].toInt(), 33);
    EXPECT_EQ(edit.text(), QStringLiteral("Yard"));
    QStringList names{"b", "B", "a", "C"};
    // The sort ignores case, and places "B" before "b" where they tie.
    CACListWnd::SortList(names);
    EXPECT_EQ(names, (QStringList{"a", "B", "b", "C"}));
}

TEST(SkinEditTest, TheFrameTurnsBlueOnHoverAndFocus) {
    CSkinEdit edit;
    edit.resize(100, 24);
    // At rest the edit shows a light outer row over a grey frame. Focus turns the frame blue, and
    // hover sets the lighter hover blue even while focused.
    EXPECT_COLOR(Shot(&edit), 50, 0, QColor(240, 240, 240));
    EXPECT_COLOR(Shot(&edit), 50, 1, QColor(100, 100, 100));
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&edit, &in);
    EXPECT_EQ(edit.CurrentBorder(), CSkinEdit::Border::kFocus);
    EXPECT_COLOR(Shot(&edit), 50, 1, QColor(73, 172, 231));
    skintest::Enter(&edit);
    EXPECT_EQ(edit.CurrentBorder(), CSkinEdit::Border::kHover);
    EXPECT_COLOR(Shot(&edit), 50, 0, QColor(96, 200, 253));
}

// --- bitmap slider ---------------------------------------------------------------------------

TEST(BitmapSliderTest, PositionsFromPointsStayInsideTheRange) {
    struct Case {
        int offset, length, min, max, current, expected;
    };
    // The position is min + offset × (max - min) / length, rounded and clamped to the range. For
    // example, 10 + 25 × 10 / 100 = 12.5 gives 13, and 99 × 200 / 100 = 198.
    const Case cases[] = {
        {50, 100, 0, 100, 7, 50},
        {99, 100, 0, 200, 7, 198},
        {-5, 100, 0, 100, 7, 0},
        {500, 100, 0, 100, 7, 100},
        {25, 100, 10, 20, 7, 13},
        // An empty range or a channel without length keeps the position.
        {50, 100, 0, 0, 7, 7},
        {50, 0, 0, 100, 7, 7},
        {50, -3, 0, 100, 7, 7},
        {50, 100, 5, 2, 7, 7},
        {1, 1000000, INT_MIN, INT_MAX, 0, INT_MIN + 4295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(CBitmapSlider::PositionFromOffset(c.offset, c.length, c.min, c.max, c.current), c.expected);
    }
    EXPECT_EQ(CBitmapSlider::OffsetFromPosition(50, 100, 0, 100), 50);
    // An empty range maps every position to offset 0.
    EXPECT_EQ(CBitmapSlider::OffsetFromPosition(5, 100, 0, 0), 0);
}

TEST(BitmapSliderTest, TheReleaseIsPostedOnceWithTheNewPosition) {
    QWidget owner;
    CBitmapSlider slider(&owner);
    slider.SetDlgCtrlID(1289);
    slider.resize(112, 20);
    slider.SetRange(0, 100);
    slider.SetPos(0);
    QSignalSpy released(&slider, &CBitmapSlider::sliderReleasedAt);
    QSignalSpy moved(&slider, &QAbstractSlider::valueChanged);
    // On a 112-pixel slider the track is 100 pixels long and starts at x 6, so a release at 80
    // gives position 74. The value changes twice, once on the press and once on the move.
    skintest::Press(&slider, {56, 10});
    skintest::Move(&slider, {80, 10}, Qt::LeftButton);
    skintest::Release(&slider, {80, 10});
    // The release is posted rather than sent, so it only arrives once the event queue is
    // processed, and it arrives once. It carries the id 1289 and the final position.
    EXPECT_EQ(released.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released[0][0].toInt(), 1289);
    EXPECT_EQ(released[0][1].toInt(), slider.GetPos());
    EXPECT_EQ(slider.GetPos(), 74);  // (80 - 6) of a 100-pixel track
    EXPECT_EQ(moved.count(), 2);
    // An empty range does not move.
    slider.SetRange(5, 5);
    skintest::Press(&slider, {90, 10});
    skintest::Release(&slider, {90, 10});
    EXPECT_EQ(slider.GetPos(), 5);
}

// A slider placed longer and taller than its channel picture: the channel is drawn along the
// whole run of the thumb, centred across, and filled up to the thumb.
TEST(BitmapSliderTest, TheChannelRunsAsFarAsTheThumbInASliderLongerThanItsPicture) {
    // The slider is 160 pixels wide and the thumb 10, so the thumb travels 150 pixels. Position
    // 100 of 200 puts the thumb at x 75 to 84. Left of the thumb the active picture is drawn, and
    // to its right the plain channel is drawn up to x 157.
    QImage channel(120, 12, QImage::Format_ARGB32), active(120, 12, QImage::Format_ARGB32);
    channel.fill(Qt::red);
    active.fill(Qt::blue);
    QImage thumb(10, 12, QImage::Format_ARGB32);
    thumb.fill(Qt::green);
    CBitmapSlider slider;
    slider.SetChannelImages(channel, active);
    slider.SetThumbImages(thumb, thumb);
    slider.setGeometry(0, 0, 160, 24);
    slider.SetRange(0, 200);
    slider.SetPos(100);
    QImage shown(slider.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    slider.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // The thumb at half of a 150-pixel track: x 75 to 84.
    struct Case {
        int x, y;
        QColor colour;
    };
    const Case cases[] = {
        {2, 12, Qt::blue},     // filled, from the minimum's end
        {73, 12, Qt::blue},
        {79, 12, Qt::green},
        {86, 12, Qt::red},
        {157, 12, Qt::red},   // the end the thumb reaches at the maximum
        {157, 7, Qt::red},    // the channel's top row, centred
        {157, 5, Qt::white},  // above it
        {157, 18, Qt::white},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown.pixelColor(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// --- page tab control ------------------------------------------------------------------------

class Page : public QWidget {
public:
    using QWidget::QWidget;
};

TEST(BaseTabCtrlTest, SixteenPagesAtMostAndSelectionShowsItsPage) {
    QWidget owner;
    CBaseTabCtrl tabs(&owner);
    tabs.resize(400, 300);
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 17; ++i) {
        pages.push_back(std::make_unique<Page>());
        const std::string title = "page " + std::to_string(i);
        // AddPage returns 1 for the first sixteen pages, and 0 for the seventeenth, which gets no
        // tab.
        EXPECT_EQ(tabs.AddPage(title.c_str(), pages.back().get(), 500 + i), i < 16 ? 1 : 0) << i;
    }
    EXPECT_EQ(tabs.TabBar()->count(), 16);
    // SetCurPage refuses -1 and 16, and accepts a page that exists. Only the selected page is
    // visible.
    EXPECT_EQ(tabs.SetCurPage(-1), 0);
    EXPECT_EQ(tabs.SetCurPage(16), 0);
    EXPECT_EQ(tabs.SetCurPage(1), 1);
    EXPECT_TRUE(pages[1]->isVisibleTo(&tabs));
    EXPECT_FALSE(pages[0]->isVisibleTo(&tabs));
    // A click on a tab shows its page without SetCurPage.
    skintest::Click(tabs.TabBar(), tabs.TabBar()->tabRect(2).center());
    EXPECT_TRUE(pages[2]->isVisibleTo(&tabs));
    EXPECT_FALSE(pages[1]->isVisibleTo(&tabs));
    // The page lies below the row of tabs.
    const QRect r = tabs.TabBar()->tabRect(0).translated(tabs.TabBar()->pos());
    // The page starts 2 pixels below the tab row, at the first tab's left edge. It keeps a 2-pixel
    // margin on the right and 3 pixels at the bottom.
    EXPECT_EQ(pages[2]->geometry(),
              QRect(r.left(), r.bottom() + 2, 400 - r.left() - 2, 300 - r.bottom() - 1 - 3));
    EXPECT_EQ(tabs.GetPage(20), nullptr);
    // DeleteAllLabels forgets the pages and detaches them, but the tab bar keeps its sixteen tabs.
    tabs.DeleteAllLabels();
    EXPECT_EQ(tabs.GetPageCount(), 0);
    EXPECT_EQ(tabs.TabBar()->count(), 16);
    EXPECT_EQ(pages[2]->parentWidget(), nullptr);
}

TEST(BaseTabCtrlTest, TheIconListIsBuiltOnce) {
    kvtest::TempDir dir;
    // Pointing KELVANE_HOME at the temporary directory and resetting the cache makes
    // res/bmp/<id>.png resolve there. Both are restored to BinDir at the end.
    setenv("KELVANE_HOME", dir.str().c_str(), 1);
    kv::ResetAppDirectoryCache();
    skintest::SolidPicture(dir, "res/bmp/700.png", {16, 16}, Qt::red);
    skintest::SolidPicture(dir, "res/bmp/701.png", {16, 16}, Qt::green);
    CBaseTabCtrl tabs;
    // The first call builds the list from pictures 700 to 701. A second call fails with
    // kErrorAlreadyExists. A range that includes the absent 702 fails on a fresh control.
    EXPECT_EQ(tabs.SetImageList(12, 12, 700, 701), 1);
    EXPECT_EQ(tabs.SetImageList(12, 12, 700, 701), 0);
    EXPECT_EQ(tabs.LastError(), CBaseTabCtrl::kErrorAlreadyExists);
    CBaseTabCtrl missing;
    EXPECT_EQ(missing.SetImageList(12, 12, 700, 702), 0);
    setenv("KELVANE_HOME", kvtest::BinDir().string().c_str(), 1);
    kv::ResetAppDirectoryCache();
}

TEST(BaseTabCtrlTest, TabsAreFlatFramesOrTheirPicture) {
    kvtest::TempDir dir;
    setenv("KELVANE_HOME", dir.str().c_str(), 1);
    kv::ResetAppDirectoryCache();
    skintest::SolidPicture(dir, "res/bmp/800.png", {8, 8}, QColor(0, 200, 0));
    CBaseTabCtrl tabs;
    tabs.resize(300, 200);
    Page a, b;
    tabs.AddPage("one", &a, 1);
    tabs.AddPage("two", &b, 2, -1, 800);
    const QImage img = tabs.TabBar()->grab().toImage();
    const QRect first = tabs.TabBar()->tabRect(0), second = tabs.TabBar()->tabRect(1);
    // A tab without a picture id is a flat dark frame. A tab given picture 800 is drawn with that
    // picture's colour.
    EXPECT_COLOR(img, first.left() + 3, first.bottom() - 2, QColor(51, 51, 53));
    EXPECT_COLOR(img, second.left() + 3, second.bottom() - 2, QColor(0, 200, 0));
    setenv("KELVANE_HOME", kvtest::BinDir().string().c_str(), 1);
    kv::ResetAppDirectoryCache();
}

}  // namespace
