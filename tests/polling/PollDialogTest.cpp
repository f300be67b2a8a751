// The polling settings page with the mouse and keys (offscreen): what it lists, an entry added
// from the fields, channels moved with the arrows, and Apply handing the list to the view; over
// the shipped world, the picks of every family round trip through "poll.dat"; column titles
// fit their columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "DemoWorld.h"
#include "liveview/polling/CPollDialog.h"
#include "liveview/polling/PollCandidates.h"
#include "liveview/polling/PollFile.h"
#include "skinlib/CHeaderCtrlCl.h"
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

// The program's view over the shipped world: the page's channels come from its device list,
// Apply writes "poll.dat", and a page opens with the list read back from that file.
class WorldView : public kv::IPollListSource {
public:
    WorldView(kvtest::DemoWorld& world, std::string path) : world_(world), path_(std::move(path)) {}
    std::shared_ptr<const PollList> CurrentPollList() override {
        return std::make_shared<const PollList>(kv::LoadPollFile(path_).decoded.list);
    }
    std::vector<kv::CandidateDevice> CandidateDevices() override {
        return kv::CollectCandidateDevices(world_.Devices(), world_.StateLock());
    }
    void ApplyPollList(const PollList& list) override { ASSERT_TRUE(kv::SavePollFile(path_, list)); }

private:
    kvtest::DemoWorld& world_;
    std::string path_;
};

// What a list row shows: device name, channel ID, channel name and device ID.
struct Shown {
    QString device, channel, channelName, number;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.device.toStdString() << " " << s.channel.toStdString() << " " << s.channelName.toStdString()
        << " " << s.number.toStdString();
}

void ClickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr) << row;
    list->scrollToItem(item);
    const QRect at = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(at.left() + 40, at.center().y()));
}

// Adds an entry of the mode's radio button through the fields and the button.
void AddEntry(CPollDialog& page, const char* name, const char* modeRadio) {
    page.NameEdit()->setText(name);
    page.TimeEdit()->setText("10");
    page.findChild<QRadioButton*>(modeRadio)->setChecked(true);
    QTest::mouseClick(page.Button(CPollDialog::IDC_ADD), Qt::LeftButton);
}

// The channel list's row of "device:channel name", as the page shows it.
int ChannelRow(CPollDialog& page, const std::string& key) {
    QTreeWidget* list = page.ChannelList();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        if ((item->text(0) + ":" + item->text(2)).toStdString() == key) return r;
    }
    return -1;
}

Shown ChannelShown(CPollDialog& page, int row) {
    const QTreeWidgetItem* item = page.ChannelList()->topLevelItem(row);
    return {item->text(0), item->text(1), item->text(2), item->text(3)};
}

std::vector<Shown> WindowsShown(CPollDialog& page) {
    std::vector<Shown> out;
    CListCtrlCl* list = page.WindowList();
    for (int r = 0; r < list->GetItemCount(); ++r)
        out.push_back({list->GetItemText(r, 1), list->GetItemText(r, 3), list->GetItemText(r, 4),
                       list->GetItemText(r, 2)});
    return out;
}

TEST(PollDialog, WhatThePageShowsAndPicksIsWhatThePollFileHoldsForEveryFamily) {
    kvtest::DemoWorld world;
    ASSERT_EQ(world.Error(), "");
    kvtest::TempDir home;
    WorldView view(world, (home / "poll.dat").string());
    CPollDialog page;
    page.resize(1040, 420);
    page.SetView(&view);
    page.show();
    const int offered = page.ChannelList()->topLevelItemCount();

    // Entry "first": channel 1 of every device, checked and put in with "<<".
    std::vector<std::vector<Shown>> picked(3);
    AddEntry(page, "first", "ctl1180");  // sixteen windows
    for (const auto& d : world.World().devices) {
        const int row = ChannelRow(page, d.name + ":CH1");
        ASSERT_GE(row, 0) << d.name << " is not offered";
        picked[0].push_back(ChannelShown(page, row));
        page.ChannelList()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    }
    QTest::mouseClick(page.Button(CPollDialog::IDC_PUT), Qt::LeftButton);
    // Entry "last": the last channel of the devices that have several.
    // The checked rows fill the windows in list order.
    AddEntry(page, "last", "ctl1177");  // four windows
    std::vector<int> rows;
    for (const char* key : {"hik-nvr:CH8", "kly-dvr:CH4", "i8-nvr:CH16", "klyplt-relay:CH2"}) {
        rows.push_back(ChannelRow(page, key));
        ASSERT_GE(rows.back(), 0) << key << " is not offered";
        page.ChannelList()->topLevelItem(rows.back())->setCheckState(0, Qt::Checked);
    }
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        picked[1].push_back(ChannelShown(page, row));
    QTest::mouseClick(page.Button(CPollDialog::IDC_PUT), Qt::LeftButton);
    // Entry "one": a channel row clicked, nothing checked.
    AddEntry(page, "one", "ctl1176");
    const int row = ChannelRow(page, "langchi-dvs:CH3");
    ASSERT_GE(row, 0);
    picked[2].push_back(ChannelShown(page, row));
    ClickRow(page.ChannelList(), row);
    QTest::mouseClick(page.Button(CPollDialog::IDC_PUT), Qt::LeftButton);
    page.ApplyToView();

    // The file: each window finds the device it was picked from, as the runner finds it.
    const kv::PollFileLoad file = kv::LoadPollFile((home / "poll.dat").string());
    ASSERT_EQ(file.result, kv::StoreRead::kOk);
    ASSERT_EQ(file.decoded.list.size(), 3u);
    for (std::size_t e = 0; e < picked.size(); ++e) {
        const CPollItem* items = file.decoded.list[e].GetPage();
        for (std::size_t i = 0; i < picked[e].size(); ++i) {
            const PollWindow& w = *items->GetWindow(static_cast<int>(i));
            const CDevice* device = world.Devices().FindByDevNumId(w.deviceNumber.c_str());
            ASSERT_NE(device, nullptr) << w.deviceName;
            EXPECT_EQ(device->Stored().GetName(), picked[e][i].device.toStdString()) << e << " " << i;
            EXPECT_EQ(std::to_string(w.channel), picked[e][i].channel.toStdString()) << e << " " << i;
            EXPECT_EQ(device->Stored().GetChannelName(w.channel), picked[e][i].channelName.toStdString());
        }
        for (int i = static_cast<int>(picked[e].size()); i < items->GetWindowCount(); ++i)
            EXPECT_TRUE(items->GetWindow(i)->Empty()) << e << " " << i;
    }

    // Opened again from the file, the page shows the same picks and offers the rest.
    CPollDialog again;
    again.resize(1040, 420);
    again.SetView(&view);
    again.show();
    ASSERT_EQ(again.EntryList()->GetItemCount(), 3);
    for (int e = 0; e < 3; ++e) {
        ClickRow(again.EntryList(), e);
        std::vector<Shown> windows = WindowsShown(again);
        ASSERT_GE(windows.size(), picked[static_cast<std::size_t>(e)].size());
        windows.resize(picked[static_cast<std::size_t>(e)].size());
        EXPECT_EQ(windows, picked[static_cast<std::size_t>(e)]) << "entry " << e;
    }
    EXPECT_EQ(again.ChannelList()->topLevelItemCount(), offered - 9 - 4 - 1);
}

// Every column title fits its column in the font its header draws it with.
TEST(PollDialog, ColumnTitlesFitTheirColumns) {
    CPollDialog page;
    page.resize(1040, 420);
    page.show();
    for (CListCtrlCl* list : {page.EntryList(), page.WindowList()}) {
        const QFontMetrics metrics(list->Header()->TitleFont());
        for (int c = 0; c < list->columnCount(); ++c) {
            const QString title = list->headerItem()->text(c);
            EXPECT_LT(metrics.horizontalAdvance(title), list->columnWidth(c)) << title.toStdString();
        }
    }
    QTreeWidget* channels = page.ChannelList();
    const QFontMetrics metrics(channels->header()->font());
    for (int c = 0; c < channels->columnCount(); ++c) {
        const QString title = channels->headerItem()->text(c);
        EXPECT_LE(metrics.horizontalAdvance(title) + 8, channels->columnWidth(c)) << title.toStdString();
    }
}

}  // namespace
