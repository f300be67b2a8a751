// The add and modify device dialog offscreen: its first form, OK's checks and the device it
// makes, a search filling the list from a library's thread (de-duplicated, red repeated
// addresses), a selected row filling the form, bulk add, and the edit mode's reconnection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <thread>

#include "TreeTestHost.h"
#include "device/CAVLibrary.h"
#include "devicetree/CVDeviceBaseDialog.h"
#include "devicetree/CVideoDeviceDialog.h"
#include "devicetree/SearchRecord.h"
#include "support/TestUtil.h"
#include "uikit/CListCtrlEx.h"

namespace {

class ThreadLibrary : public CAVLibrary {
public:
    ThreadLibrary() : CAVLibrary(3) {}
    ~ThreadLibrary() override {
        if (t.joinable()) t.join();
    }
    int Init() override { return 1; }
    int Cleanup() override { return 1; }
    int Search() override {
        if (t.joinable()) t.join();
        if (synchronous) {
            Report();
            return 1;
        }
        t = std::thread([this] { Report(); });
        return 1;
    }
    void Report() {
        for (const auto& [ip, id] : found) {
            _stNetDeviceAddr r;
            r.vendorType = 3;
            r.controlPort = 3000;
            r.mediaPort = 80;
            r.channelCount = 4;
            kv::PutField(r.ip, ip);
            kv::SetRecordDeviceId(r, id);
            ReportFound(r);
        }
    }
    bool synchronous = false;
    std::vector<std::pair<std::string, std::string>> found;
    std::thread t;
};

struct Fixture {
    Fixture() {
        kv::RegisterAllFamilies();  // the program's table says which families the list keeps
        factory = kvtest::ScriptedFactory();
        context.factory = factory.get();
        context.searchMs = 200;
        context.message = [this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return 1;
        };
        context.isAdded = [](const _stNetDeviceAddr& r) { return kv::RecordDeviceId(r) == "B"; };
        context.windows = &windowSlots;
    }
    std::unique_ptr<kv::DeviceFactory> factory;
    kv::RegistrationContext context;
    std::vector<std::string> messages;
    CVideoWindowSlots windowSlots;
};

TEST(AddDeviceDialogTest, OkMakesTheDeviceAfterItsChecks) {
    Fixture f;
    CVideoDeviceDialog dlg("", f.context);
    CVDeviceBaseDialog* form = dlg.Form();
    EXPECT_EQ(form->TypeCombo()->currentIndex(), 0);
    EXPECT_EQ(form->UserEdit()->text(), "413579");
    EXPECT_EQ(form->UserEdit()->maxLength(), 7);
    EXPECT_FALSE(dlg.PanelExpanded());
    dlg.OnBnClickedOk();
    EXPECT_EQ(f.messages, (std::vector<std::string>{"IP address and device name can not be empty"}));
    form->NameEdit()->setText("gate");
    form->AddressEdit()->setText("10.0.0.7");
    form->ChannelsEdit()->setText("33");
    dlg.OnBnClickedOk();
    EXPECT_EQ(f.messages.back(), "The Max Chanle is Four");
    form->ChannelsEdit()->setText("2");
    form->TypeCombo()->setCurrentIndex(4);
    form->OnSelchangeType(4);
    EXPECT_EQ(form->UserEdit()->text(), "admin");
    EXPECT_EQ(form->PasswordEdit()->text(), "");
    EXPECT_EQ(form->NameEdit()->text(), "gate");  // typed text survives a type change
    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    bool found = true;
    auto devices = dlg.TakeDevices(&found);
    EXPECT_FALSE(found);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->GetDeviceType(), 5);
    EXPECT_STREQ(devices[0]->Stored().GetName(), "gate");
    EXPECT_STREQ(devices[0]->Stored().GetChannelName(1), "CH02");
}

TEST(AddDeviceDialogTest, SearchListsFoundDevicesAndBulkAddsTheChecked) {
    Fixture f;
    ThreadLibrary lib;
    lib.found = {{"10.0.0.1", "A"}, {"10.0.0.1", "B"}, {"10.0.0.2", "A"}, {"10.0.0.3", "C"}};
    f.context.searchLibraries = {{&lib, false}};
    CVideoDeviceDialog dlg("", f.context);
    dlg.ToggleSearchPanel();
    EXPECT_TRUE(dlg.PanelExpanded());
    EXPECT_FALSE(dlg.SearchAgainButton()->isEnabled());
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return !dlg.Searching();
    }));
    EXPECT_TRUE(dlg.SearchAgainButton()->isEnabled());
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 3);
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(3), "Yes");
    unsigned colour = 0;
    ASSERT_TRUE(dlg.List()->GetItemColor(1, &colour));
    EXPECT_EQ(colour, 0x0000FFu);  // the second row with 10.0.0.1
    // A selected row fills the form.
    dlg.List()->setCurrentItem(dlg.List()->topLevelItem(2));
    EXPECT_EQ(dlg.Form()->AddressEdit()->text(), "10.0.0.3");
    EXPECT_EQ(dlg.Form()->TypeCombo()->currentIndex(), 1);
    EXPECT_EQ(dlg.Form()->ChannelsEdit()->text(), "4");
    dlg.List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dlg.List()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    dlg.OnBulkAdd();
    bool found = false;
    auto devices = dlg.TakeDevices(&found);
    EXPECT_TRUE(found);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_STREQ(devices[0]->Stored().GetAddress(), "10.0.0.1");
    EXPECT_STREQ(devices[1]->GetDevNumId(), "C");
}

// A search that ends before the list's next drain tick still shows what came in its time.
TEST(AddDeviceDialogTest, WhatCameBeforeTheSearchEndsIsListedEvenBeforeTheNextDrain) {
    Fixture f;
    f.context.searchMs = 1;  // ends well before the first drain tick
    ThreadLibrary lib;
    lib.found = {{"10.0.0.1", "A"}, {"10.0.0.2", "C"}};
    lib.synchronous = true;  // found before the searches are told to have started
    f.context.searchLibraries = {{&lib, false}};
    CVideoDeviceDialog dlg("", f.context);
    dlg.ToggleSearchPanel();
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return !dlg.Searching();
    }));
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 2);
}

// The dialog closes just as its search's start thread is about to tell it that the searches
// started: the close does not wait for that thread, which then ends without reaching the
// closed dialog.
TEST(AddDeviceDialogTest, ClosingWhileTheSearchStartsLeavesTheStartThreadNothingToReach) {
    Fixture f;
    ThreadLibrary lib;
    f.context.searchLibraries = {{&lib, false}};
    auto dlg = std::make_unique<CVideoDeviceDialog>("", f.context);
    kvtest::Latch atGate, release;
    auto startThreadHolds = std::make_shared<int>();
    const std::weak_ptr<int> startThreadGone = startThreadHolds;
    dlg->Session().SetStartGate({[&, startThreadHolds] {
                                     atGate.Open();
                                     release.WaitFor(std::chrono::seconds(30));
                                 },
                                 {}});
    startThreadHolds.reset();
    dlg->ToggleSearchPanel();
    ASSERT_TRUE(atGate.WaitFor(std::chrono::seconds(30)));
    dlg.reset();
    release.Open();
    ASSERT_TRUE(kvtest::Eventually([&] { return startThreadGone.expired(); }));
    QApplication::processEvents();
}

// Opened near the right edge of the screen, the dialog widened by its search panel is shifted
// back onto the screen; on a screen narrower than the dialog its left edge stays visible.
TEST(AddDeviceDialogTest, TheWidenedDialogStaysOnTheScreen) {
    Fixture f;
    CVideoDeviceDialog dlg("", f.context);
    dlg.show();
    ASSERT_TRUE(dlg.screen());
    const QRect area = dlg.screen()->availableGeometry();
    const int narrow = dlg.frameGeometry().width();
    dlg.move(area.right() + 1 - narrow - 4, area.top() + 20);
    dlg.ToggleSearchPanel();
    const QRect g = dlg.frameGeometry();
    ASSERT_GT(g.width(), narrow + 400);
    EXPECT_EQ(g.left(), std::max(area.left(), area.right() + 1 - g.width()));
    EXPECT_EQ(g.top(), area.top() + 20);
}

// A reconnecting edit stops and logs out on the device's command worker: OK returns at once,
// the dialog stays open while the device answers, and the edit is stored once it has.
TEST(AddDeviceDialogTest, EditReconnectsOnlyForAConnectionChangeWithoutWaitingOnTheDevice) {
    Fixture f;
    kvtest::TreeTestHost host;
    kvtest::HeldDevice& d =
        *host.Place(std::make_unique<kvtest::HeldDevice>(), host.tree.root.get(), 2, 7, "cam");
    d.Stored().SetAddress("10.0.0.5");
    d.SetStatus(4);
    f.windowSlots.Assign(4, &d, 1);
    f.context.commands = &host.commands;
    f.context.deviceState = &host;
    int icons = 0;
    f.context.updateDeviceIcon = [&](CDevice&) { ++icons; };
    {
        CVideoDeviceDialog dlg(d, f.context);
        EXPECT_FALSE(dlg.Form()->TypeCombo()->isEnabled());
        EXPECT_FALSE(dlg.SearchButton()->isVisible());
        dlg.Form()->PasswordEdit()->setText("new");
        dlg.OnBnClickedOk();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(d.logouts.load(), 0);
        EXPECT_STREQ(d.Stored().GetPassword(), "new");
    }
    CVideoDeviceDialog dlg(d, f.context);
    dlg.Form()->AddressEdit()->setText("10.0. 0.6");
    dlg.OnBnClickedOk();
    EXPECT_EQ(f.messages.back(), "IP address is error");
    dlg.Form()->AddressEdit()->setText(" 10.0.0.6 ");
    QElapsedTimer took;
    took.start();
    dlg.OnBnClickedOk();
    EXPECT_LT(took.elapsed(), 1000) << "OK waited on the device";
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.StateLabel()->isHidden());
    EXPECT_EQ(dlg.StateLabel()->text(), "Disconnecting…");
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_STREQ(d.Stored().GetAddress(), "10.0.0.5");  // stored once the old connection is closed
    dlg.OnBnClickedOk();                       // a second press while it waits posts nothing more
    d.Answer();
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return dlg.result() == QDialog::Accepted;
    }));
    EXPECT_EQ(d.logouts.load(), 1);
    EXPECT_EQ(d.GetStatus(), 3);
    EXPECT_EQ(d.IsLoggedIn(), 0);
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(f.windowSlots.Get(4).device, nullptr);
    EXPECT_STREQ(d.Stored().GetAddress(), "10.0.0.6");
}

// A device that does not disconnect keeps its connection and status; the settings are stored
// all the same, and the dialog stays open saying so until OK closes it.
TEST(AddDeviceDialogTest, AReconnectingEditTheDeviceRefusesIsStoredAndSaysItWaitsForTheNextLogin) {
    Fixture f;
    kvtest::TreeTestHost host;
    kvtest::HeldDevice& d =
        *host.Place(std::make_unique<kvtest::HeldDevice>(), host.tree.root.get(), 2, 7, "cam");
    d.Stored().SetAddress("10.0.0.5");
    d.SetStatus(4);
    d.SetLoggedIn(1);
    d.refuseLogout = true;
    f.context.commands = &host.commands;
    f.context.deviceState = &host;
    int icons = 0;
    f.context.updateDeviceIcon = [&](CDevice&) { ++icons; };
    CVideoDeviceDialog dlg(d, f.context);
    EXPECT_TRUE(dlg.StateLabel()->isHidden());
    dlg.Form()->AddressEdit()->setText("10.0.0.6");
    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.StateLabel()->text(), "Disconnecting…");
    d.Answer();
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return dlg.OkButton()->isEnabled();
    }));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.StateLabel()->isHidden());
    EXPECT_EQ(dlg.StateLabel()->text(),
              "The device did not disconnect: the new settings apply at its next login");
    EXPECT_EQ(d.logouts.load(), 1);
    EXPECT_EQ(d.GetStatus(), 4);
    EXPECT_EQ(d.IsLoggedIn(), 1);
    EXPECT_EQ(icons, 0);
    EXPECT_STREQ(d.Stored().GetAddress(), "10.0.0.6");
    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(d.logouts.load(), 1);  // stored already: closing asks the device nothing more
}

// The device is deleted before its reconnect runs: the dialog has nothing left to edit and
// closes instead of waiting on with OK disabled.
TEST(AddDeviceDialogTest, AReconnectingEditOfADeviceDeletedMeanwhileClosesTheDialog) {
    Fixture f;
    kvtest::TreeTestHost host;
    kvtest::HeldDevice& d =
        *host.Place(std::make_unique<kvtest::HeldDevice>(), host.tree.root.get(), 2, 7, "cam");
    d.Stored().SetAddress("10.0.0.5");
    f.context.commands = &host.commands;
    f.context.deviceState = &host;
    CVideoDeviceDialog dlg(d, f.context);
    dlg.Form()->AddressEdit()->setText("10.0.0.6");
    int rejected = 0;
    QObject::connect(&dlg, &QDialog::rejected, [&] { ++rejected; });
    const std::unique_ptr<CDevice> deleted = host.devices.TakeDeviceById(7);
    dlg.OnBnClickedOk();
    ASSERT_TRUE(kvtest::Eventually([&] {
        QApplication::processEvents();
        return rejected == 1;
    }));
    EXPECT_EQ(d.logouts.load(), 0);
    EXPECT_STREQ(d.Stored().GetAddress(), "10.0.0.5");
}

TEST(AddDeviceDialogTest, EditShowsTheLoginPortAsMediaPortAndTheMediaPortAsWebPortForEveryFamily) {
    Fixture f;
    const auto layout = [](CVideoDeviceDialog& dlg) {
        return qobject_cast<QFormLayout*>(dlg.Form()->layout());
    };
    for (const int type : {1, 2, 3, 4, 5, 6, 10, 11}) {
        SCOPED_TRACE(type);
        kvtest::ScriptedDevice d(type);
        d.Stored().SetControlPort(static_cast<std::uint16_t>(37000 + type));
        d.Stored().SetMediaPort(static_cast<std::uint16_t>(38000 + type));
        CVideoDeviceDialog dlg(d, f.context);
        const struct {
            const char* field;
            const char* label;
            int port;
        } rows[] = {{"mediaPort", "Media port", 37000 + type}, {"webPort", "Web Port", 38000 + type}};
        for (const auto& r : rows) {
            auto* edit = dlg.Form()->findChild<QLineEdit*>(r.field);
            ASSERT_TRUE(edit && layout(dlg));
            auto* label = qobject_cast<QLabel*>(layout(dlg)->labelForField(edit));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text().toStdString(), r.label);
            EXPECT_EQ(edit->text().toInt(), r.port) << r.label;
        }
    }
}

}  // namespace
