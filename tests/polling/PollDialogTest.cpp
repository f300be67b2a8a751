// The polling settings page with the mouse and keys (offscreen): what it lists, an entry added
// from the fields, channels moved with the arrows, and Apply handing the list to the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "liveview/polling/CPollDialog.h"
#include "skinlib/CListCtrlCl.h"

namespace {

class FakeView : public kv::IPollListSource {
public:
    std::shared_ptr<const PollList> CurrentPollList() override {
        return std::make_shared<const PollList>(list);
    }
    std::vector<kv::CandidateDevice> CandidateDevices() override {
        return {{"DVR A", "00001234", {"a0", "a1"}}, {"NVR B", "00001235", {"b0"}}};
    }
    void ApplyPollList(const PollList& applied) override { list = applied; }
    PollList list;
};

TEST(PollDialog, AnEntryIsAddedFromTheFieldsFilledWithTheArrowsAndApplied) {
    FakeView view;
    CPollDialog page;
    page.resize(800, 420);
    page.SetView(&view);
    page.show();
    EXPECT_EQ(page.EntryList()->GetItemCount(), 0);
    EXPECT_EQ(page.ChannelList()->topLevelItemCount(), 3);
    EXPECT_EQ(page.NameEdit()->text(), "roundrobin");
    EXPECT_EQ(page.TimeEdit()->text(), "20");
    // Typing stops at eight characters; the longer first name stays until edited.
    QTest::keyClick(page.NameEdit(), Qt::Key_End);
    QTest::keyClicks(page.NameEdit(), "x");
    EXPECT_EQ(page.NameEdit()->text(), "roundrobin");
    page.NameEdit()->clear();
    QTest::keyClicks(page.NameEdit(), "abcdefghij");
    EXPECT_EQ(page.NameEdit()->text(), "abcdefgh");
    // A four-window entry named "gate" for 30 seconds.
    page.NameEdit()->setText("gate");
    page.TimeEdit()->setText("30");
    page.findChild<QRadioButton*>("ctl1177")->setChecked(true);
    QTest::mouseClick(page.Button(CPollDialog::IDC_ADD), Qt::LeftButton);
    ASSERT_EQ(page.EntryList()->GetItemCount(), 1);
    EXPECT_EQ(page.EntryList()->GetItemText(0, 1), "30");
    EXPECT_EQ(page.EntryList()->GetItemText(0, 2), "four screen");
    EXPECT_EQ(page.WindowList()->GetItemCount(), 4);
    // Two channels checked go into the first windows.
    page.ChannelList()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    page.ChannelList()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(page.Button(CPollDialog::IDC_PUT), Qt::LeftButton);
    EXPECT_EQ(page.WindowList()->GetItemText(0, 2), "00001234");
    EXPECT_EQ(page.WindowList()->GetItemText(1, 4), "b0");
    EXPECT_EQ(page.ChannelList()->topLevelItemCount(), 1);
    // A time out of range is refused (headless: the box answers itself).
    page.TimeEdit()->setText("4");
    QTest::mouseClick(page.Button(CPollDialog::IDC_ADD), Qt::LeftButton);
    EXPECT_EQ(page.EntryList()->GetItemCount(), 1);
    page.TimeEdit()->setText("30");
    page.ApplyToView();
    ASSERT_EQ(view.list.size(), 1u);
    EXPECT_EQ(view.list[0].GetName(), "gate");
    EXPECT_EQ(view.list[0].GetPage()->GetWindow(1)->channelName, "b0");
    // Reopened, the page lists the entry and no channel that it uses.
    CPollDialog again;
    again.SetView(&view);
    EXPECT_EQ(again.EntryList()->GetItemCount(), 1);
    EXPECT_EQ(again.ChannelList()->topLevelItemCount(), 1);
    again.OnMenuCommand(CPollDialog::ID_CHECK_ALL);
    EXPECT_EQ(again.ChannelList()->topLevelItem(0)->checkState(0), Qt::Checked);
}

}  // namespace
