// The "front set" window against the in-process simulator through the maker's device layer:
// each writable page opened from the tree, a field changed and saved, and the block read back
// from the simulator with a client of its own.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <chrono>

#include "FakeHub.h"
#include "device/CDeviceList.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/KlyFamily.h"
#include "device/support/KlySimDevice.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CParamPage.h"
#include "deviceconfig/FrontSetControl.h"
#include "deviceconfig/ListedParamDevice.h"
#include "deviceconfig/MaskPage.h"
#include "deviceconfig/MotionPage.h"
#include "sdk/SimTestWorld.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimParamBlocks.h"
#include "sdk/sim/SimServer.h"
#include "wire/DeviceParams.h"

namespace kv::cfg {
namespace {

using namespace std::chrono_literals;

class ConfigSim : public ::testing::Test {
protected:
    // A device answer's wait; a stall longer than it makes a write time out.
    static constexpr std::chrono::milliseconds kReply{2000};

    void SetUp() override {
        kv::RegisterKlyFamily();  // the program registers its families at start
        kv::sim::WorldConfig world = testWorld_.world;
        auto dev = simtest::Device("kly-a", 1, 2);
        dev.model = "KDVR-V2.045";  // the capture page needs version 41 or newer
        dev.address = "127.0.0.11";  // its octets differ, so a reversed address shows
        dev.audioChannels = 1;
        world.devices.push_back(dev);
        kv::sim::SimServerOptions opt;
        opt.freePorts = true;
        opt.clipDir = testWorld_.dir.path();
        server_ = std::make_unique<kv::sim::SimServer>(world, opt);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        KlyKitOptions options = kvtest::SimKlyKitOptions();
        options.timeouts.reconnect = 20ms;
        options.timeouts.reply = kReply;
        kit_ = std::make_unique<KlyDecodeKit>(options);
        lib_ = std::make_unique<CKlyLibrary>(*kit_);
        lib_->SetMessageCallback(&kvtest::FakeHub::MessageCallback, &hub_);
        lib_->SetDataCallback(&kvtest::FakeHub::DataCallback, &hub_);
        ASSERT_EQ(lib_->Init(), 1);
        ep_ = *server_->Endpoint("kly-a");
        std::unique_ptr<CKlyDevice> device = kvtest::SimKlyDevice(*kit_, ep_, 7, 2);
        std::unique_ptr<CDevice> listed = std::move(device);
        list_.AddDevice(listed);
        ASSERT_EQ(list_.FindDevice(7)->Login(), 1);
        ASSERT_EQ(client_.Connect(ep_.address, ep_.controlPort), kv::sim::Status::Ok);
        ASSERT_EQ(client_.Login(1, "admin", "1234", nullptr), kv::sim::Status::Ok);
    }
    void TearDown() override {
        list_.RemoveAll();
        if (lib_) lib_->Cleanup();
        lib_.reset();
        kit_.reset();
        if (server_) server_->Stop();
    }
    QByteArray Stored(int type, int channel) {
        std::string block;
        EXPECT_EQ(
            client_.GetParam(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(channel), &block),
            kv::sim::Status::Ok);
        return QByteArray::fromStdString(block);
    }

    template <class Block>
    bool StoredAs(int type, int channel, Block& out) {
        const QByteArray bytes = Stored(type, channel);
        return DecodeParam(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())),
                           out);
    }

    simtest::TestWorld testWorld_;
    std::unique_ptr<kv::sim::SimServer> server_;
    kv::sim::DeviceEndpoint ep_;
    std::unique_ptr<KlyDecodeKit> kit_;
    std::unique_ptr<CKlyLibrary> lib_;
    CDeviceList list_;
    kvtest::FakeHub hub_{&list_};
    kv::sim::SimClient client_{simtest::kFast};
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = simtest::kMust) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end)
        QTest::qWait(5);
    return done();
}

// Flips the first field the operator may edit.
void EditFirstField(CParamPage& page) {
    for (std::size_t i = 0; i < page.Spec().fields.size(); ++i) {
        const Field& f = page.Spec().fields[i];
        if (f.readOnly) continue;
        QWidget* w = page.FieldWidget(static_cast<int>(i));
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            check->setChecked(!check->isChecked());
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            box->setCurrentIndex(box->currentIndex() == 1 ? 0 : 1);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(f.rule == Field::Rule::Email ? QStringLiteral("edited@site.lan")
                          : f.kind == FieldKind::Text  ? QStringLiteral("edited")
                                                       : QStringLiteral("1.2.3.4"));
        }
        return;
    }
}

TEST_F(ConfigSim, EachWritablePageSavesWhatTheOperatorChangedIntoTheDevice) {
    CFrontSetDialog dialog;
    int shown = -1;
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    dialog.Open(ListedParamDevice(list_, 7), 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shown == 4; })) << dialog.StatusText().toStdString();
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->childCount(), 10);  // with serial, Wi-Fi and 3G

    struct PageCase {
        const char* item;
        int nth;  // which of the items of that text (per channel)
        int type;
        int channel;
    };
    const PageCase cases[] = {
        {"basic parameters", 0, PARAM_BASE, 0},
        {"network parameters", 0, PARAM_NETWORK, 0},
        {"FTP settings", 0, PARAM_FTP, 0},
        {"E-mail settings", 0, PARAM_MAIL, 0},
        {"video loss parameters", 1, PARAM_VLOSS, 1},
        {"Timer Recording", 0, PARAM_RECORD, 0},
        {"capture parameters", 1, PARAM_CAPTURE, 1},
        {"PTZ parameters", 0, PARAM_RS, 0},
        {"sensor2", 0, PARAM_SENSOR, 1},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.item);
        shown = -1;
        QTreeWidgetItem* item = dialog.FindItem(QString::fromUtf8(c.item), c.nth);
        ASSERT_NE(item, nullptr);
        dialog.ChooseItem(item);
        ASSERT_TRUE(WaitFor([&] { return shown > 0; })) << dialog.StatusText().toStdString();
        CParamPage* page = dialog.CurrentPage();
        const QByteArray before = page->Block();
        EditFirstField(*page);
        page->SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return !page->StatusText().isEmpty(); }));
        EXPECT_EQ(page->StatusText().toStdString(), page->Spec().successText);
        const QByteArray stored = Stored(c.type, c.channel);
        EXPECT_NE(stored, before);
        EXPECT_EQ(stored.toHex().toStdString(), page->Block().toHex().toStdString());
    }

    // A wrong address is refused with the page's text and nothing reaches the device.
    dialog.ChooseItem(dialog.FindItem(QStringLiteral("network parameters")));
    ASSERT_TRUE(WaitFor([&] { return shown == 5; }));
    CParamPage* net = dialog.CurrentPage();
    const QByteArray stored = Stored(PARAM_NETWORK, 0);
    static_cast<QLineEdit*>(net->FieldWidget(net->FieldIndex("gateway")))
        ->setText(QStringLiteral("10.0.0.256"));
    net->SaveButton()->click();
    EXPECT_TRUE(net->StatusText().contains(QStringLiteral("gateway")));
    EXPECT_EQ(Stored(PARAM_NETWORK, 0), stored);
}

// Opens a page of the window from its tree item and waits for it.
template <class Page>
Page* OpenPage(CFrontSetDialog& dialog, int& shown, const char* item, int nth, int pageId) {
    shown = -1;
    QTreeWidgetItem* node = dialog.FindItem(QString::fromUtf8(item), nth);
    if (!node) return nullptr;
    dialog.ChooseItem(node);
    if (!WaitFor([&] { return shown == pageId; })) return nullptr;
    return qobject_cast<Page*>(dialog.CurrentPage());
}

// Shows the window on the device's basic page with a login type.
void ShowWindow(CFrontSetDialog& dialog, int& shown, CDeviceList& list, int loginType) {
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&shown](int id) { shown = id; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.Open(ListedParamDevice(list, 7), 0, loginType);
    ASSERT_TRUE(WaitFor([&] { return shown == 4; })) << dialog.StatusText().toStdString();
}

TEST_F(ConfigSim, AMotionAreaAndAMaskDrawnWithTheMouseReachTheDevice) {
    {
        // The extended motion block (login type 0) of the second channel.
        CFrontSetDialog dialog;
        int shown = -1;
        ASSERT_NO_FATAL_FAILURE(ShowWindow(dialog, shown, list_, 0));
        auto* motion = OpenPage<CMotionPage>(dialog, shown, "motion detection parameters", 1, 7);
        ASSERT_NE(motion, nullptr) << dialog.StatusText().toStdString();
        ASSERT_TRUE(motion->Extended());
        motion->Editor()->setFixedSize(640, 360);
        QApplication::processEvents();
        DragWithMouse(motion->Editor(), {10, 20}, {110, 220});
        motion->SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return !motion->StatusText().isEmpty(); }));
        EXPECT_EQ(motion->StatusText().toStdString(), "updated success");
        MotionParamEx stored;
        ASSERT_TRUE(StoredAs(PARAM_MOTION_EX, 1, stored));
        EXPECT_EQ(stored.areas[0], (MotionArea{20, 40, 200, 400}));
        EXPECT_EQ(stored.areas[1], MotionArea{});
        EXPECT_EQ(stored.sensitivity, 50) << "untouched";
    }
    {
        // The first channel's privacy masks (login type 1); the simulator's channels are CIF.
        CFrontSetDialog dialog;
        int shown = -1;
        ASSERT_NO_FATAL_FAILURE(ShowWindow(dialog, shown, list_, 1));
        auto* mask = OpenPage<CMaskPage>(dialog, shown, "Video shielding parameters", 0, 16);
        ASSERT_NE(mask, nullptr) << dialog.StatusText().toStdString();
        EXPECT_EQ(mask->MaskWindow()->SizeCode(), 2);
        mask->MaskWindow()->setFixedSize(352, 288);
        QApplication::processEvents();
        mask->AreaButton(2)->click();
        mask->EnableBox()->click();
        DragWithMouse(mask->MaskWindow(), {10, 10}, {110, 60});
        mask->SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return !mask->StatusText().isEmpty(); }));
        EXPECT_EQ(mask->StatusText().toStdString(), "updated success");
        MaskParam stored;
        ASSERT_TRUE(StoredAs(PARAM_MASK, 0, stored));
        EXPECT_EQ(stored.areas[2].enabled, 1);
        EXPECT_EQ(stored.areas[2].x, 20);
        EXPECT_EQ(stored.areas[2].y, 20);
        EXPECT_EQ(stored.areas[2].width, 200);
        EXPECT_EQ(stored.areas[2].height, 100);
        EXPECT_EQ(stored.areas[0], MaskArea{});
    }
}

}  // namespace
}  // namespace kv::cfg

namespace kv::cfg {
namespace {

// Opens the window on the device's basic page (login type 1); `shown` follows the pages shown.
void OpenOnBasicPage(CFrontSetDialog& dialog, int& shown, CDeviceList& list) {
    QObject::connect(&dialog, &CFrontSetDialog::pageShown, [&shown](int id) { shown = id; });
    dialog.Open(ListedParamDevice(list, 7), 0, 1);
    ASSERT_TRUE(WaitFor([&] { return shown == 4; })) << dialog.StatusText().toStdString();
}

QLineEdit* Line(CParamPage& page, const char* label) {
    return static_cast<QLineEdit*>(page.FieldWidget(page.FieldIndex(label)));
}

// The address lines show what the device holds, and a changed gateway reaches the device in the
// block's byte order (first octet most significant) with every other byte as it was.
TEST_F(ConfigSim, TheNetworkPageShowsTheDevicesAddressesAndWritesThemInTheBlocksOrder) {
    CFrontSetDialog dialog;
    int shown = -1;
    ASSERT_NO_FATAL_FAILURE(OpenOnBasicPage(dialog, shown, list_));
    dialog.ChooseItem(dialog.FindItem(QStringLiteral("network parameters")));
    ASSERT_TRUE(WaitFor([&] { return shown == 5; })) << dialog.StatusText().toStdString();
    CParamPage& net = *dialog.CurrentPage();
    EXPECT_EQ(Line(net, "IP address")->text().toStdString(), "127.0.0.11");
    EXPECT_EQ(Line(net, "subnet mask")->text().toStdString(), "255.0.0.0");
    EXPECT_EQ(Line(net, "gateway")->text().toStdString(), "127.0.0.1");

    const QByteArray before = Stored(PARAM_NETWORK, 0);
    Line(net, "gateway")->setText(QStringLiteral("127.0.0.254"));
    net.SaveButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !net.StatusText().isEmpty(); }));
    EXPECT_EQ(net.StatusText().toStdString(), net.Spec().successText);
    const QByteArray stored = Stored(PARAM_NETWORK, 0);
    EXPECT_EQ(stored.mid(12, 4).toHex(' ').toStdString(), "fe 00 00 7f");
    EXPECT_EQ(kv::sim::NetworkAddressAt(stored.toStdString(), 12), "127.0.0.254");
    QByteArray expected = before;
    expected.replace(12, 4, stored.mid(12, 4));
    EXPECT_EQ(stored.toHex().toStdString(), expected.toHex().toStdString());
    // The page shows the block read back from the device.
    EXPECT_EQ(net.Block().toHex().toStdString(), stored.toHex().toStdString());
    EXPECT_EQ(Line(net, "gateway")->text().toStdString(), "127.0.0.254");
}

// A write the stalled device gives no answer to in time, which it carries out once it wakes:
// the page says at once that the device did not answer, keeps the values sent, reads the block
// again until the device answers and then shows what it holds, in the same box. The short stall
// ends while the first read waits; the long one outlasts several reads.
TEST_F(ConfigSim, AWriteWithoutAnAnswerIsToldSoAndThePageReadsAgainOnceTheDeviceAnswers) {
    const QString late = QStringLiteral("the device answered late and holds the values shown");
    for (const std::chrono::milliseconds stall : {kReply + kReply / 2, kReply * 5}) {
        SCOPED_TRACE(stall.count());
        CFrontSetDialog dialog;
        int shown = -1;
        ASSERT_NO_FATAL_FAILURE(ShowWindow(dialog, shown, list_, 1));
        // The library's wait here is kReply: a no after half of it was the wait ending.
        dialog.Bridge().SetAnswerWaits(kReply / 2, kLateAnswerWait);
        CParamPage& base = *dialog.CurrentPage();
        const QString name = QStringLiteral("late %1").arg(stall.count());
        Line(base, "device name")->setText(name);
        ASSERT_TRUE(server_->Stall("kly-a", stall));
        base.SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return !base.StatusText().isEmpty(); }));
        EXPECT_EQ(base.StatusText().toStdString(), "the device did not answer in time");
        ASSERT_NE(base.MessageBox(), nullptr);
        EXPECT_EQ(base.MessageBox()->text().toStdString(), base.StatusText().toStdString());
        EXPECT_EQ(Line(base, "device name")->text().toStdString(), name.toStdString())
            << "the values sent stay";

        ASSERT_TRUE(WaitFor([&] { return base.StatusText() == late; }, stall + simtest::kMust))
            << base.StatusText().toStdString();
        EXPECT_EQ(base.MessageBox()->text().toStdString(), late.toStdString())
            << "the box tells what the status line tells";
        EXPECT_TRUE(base.MessageBox()->isVisible());
        EXPECT_EQ(Line(base, "device name")->text().toStdString(), name.toStdString());
        EXPECT_EQ(base.Block().toHex().toStdString(), Stored(PARAM_BASE, 0).toHex().toStdString());

        // The next save compares against what the device holds: it sends only the new change.
        Line(base, "device name")->setText(QStringLiteral("on time"));
        base.SaveButton()->click();
        ASSERT_TRUE(WaitFor([&] { return base.StatusText() == QStringLiteral("updated success"); }))
            << base.StatusText().toStdString();
        EXPECT_EQ(base.MessageBox()->text().toStdString(), "updated success");
        EXPECT_EQ(Line(base, "device name")->text().toStdString(), "on time");
        EXPECT_EQ(base.Block().toHex().toStdString(), Stored(PARAM_BASE, 0).toHex().toStdString());
    }
}

}  // namespace
}  // namespace kv::cfg
