// Player's own controls as the operator uses them: the record-type check combo box of the
// search panel, ticked by clicks and the space key in its open list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>
#include <string>
#include <vector>

#include "player/CCheckComboBox.h"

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

}  // namespace
