// The firmware upgrade against the in-process device simulator, on the device command path:
// the image the device received byte for byte, the progress the page sees, a refused piece, the
// refusals before any byte goes out, cancelling, and the event loop during a large upload.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SimTestWorld.h"
#include "StandInPages.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "device/kly/KlyFamily.h"
#include "deviceconfig/FirmwareUpgrade.h"
#include "hub/DeviceCommandQueue.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/sim/SimControl.h"
#include "sdk/sim/SimServer.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

void App() {
    static int argc = 1;
    static char name[] = "firmware_upgrade_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

std::string Image(std::size_t size) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 131 + i / 1000) & 0xFF);  // differs between pieces too
    return image;
}

struct Outcome {
    bool ended = false;
    bool ok = false;
    QString message;
    std::vector<std::pair<int, int>> progress;
    // The progress before the wait after the end request.
    std::vector<std::pair<int, int>> Upload() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& p : progress)
            if (p.second != 300) out.push_back(p);
        return out;
    }
};

class FirmwareUpgradeSim : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        kv::RegisterKlyFamily();  // the program registers its families at start
        kv::sim::WorldConfig world = testWorld_.world;
        world.devices.push_back(simtest::Device("dvr", 1, 1));
        kv::sim::SimServerOptions opt;
        opt.freePorts = true;
        opt.clipDir = testWorld_.dir.path();
        server_ = std::make_unique<kv::sim::SimServer>(world, opt);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        control_ = std::make_unique<kv::sim::SimControl>(*server_);
        KlyKitOptions options;
        options.timeouts.connect = 5000ms;
        options.timeouts.reply = 2000ms;
        options.audioOutput = "null";
        options.audioInput = "null";
        kit_ = std::make_unique<KlyDecodeKit>(options);
        lib_ = std::make_unique<CKlyLibrary>(*kit_);
        ASSERT_EQ(lib_->Init(), 1);
        const auto ep = server_->Endpoint("dvr");
        ASSERT_TRUE(ep);
        auto device = std::make_shared<CKlyDevice>(*kit_);
        device->SetDeviceId(31);
        device->Stored().SetChannelCount(1);
        device->Stored().SetAddress(ep->address.c_str());
        device->Stored().SetAddress2(ep->address.c_str());
        device->Stored().SetControlPort(ep->controlPort);
        device->Stored().SetMediaPort(ep->mediaPort);
        device->Stored().SetUserName("admin");
        device->Stored().SetPassword("1234");
        ASSERT_EQ(device->Login(), 1);
        device_ = device;
        queue_ = std::make_unique<kv::DeviceCommandQueue>([](int) { return CDevice::CallbackGuard{}; }, 1);
        upgrade_ = std::make_unique<kv::FirmwareUpgrade>(
            [this](kv::IDeviceCommands::Work work, kv::IDeviceCommands::Done done) {
                queue_->PostOwned(device_, std::move(work), std::move(done));
            },
            [](const char* text) { return QStringLiteral("[%1]").arg(QString::fromUtf8(text)); });
        upgrade_->SetSettleTime(0ms);  // the bar's 300 steps as fast as the loop turns
        QObject::connect(upgrade_.get(), &kv::FirmwareUpgrade::Progress,
                         [this](int v, int max) { run_.progress.emplace_back(v, max); });
        QObject::connect(upgrade_.get(), &kv::FirmwareUpgrade::Ended, [this](bool ok, const QString& m) {
            run_.ended = true;
            run_.ok = ok;
            run_.message = m;
        });
    }
    void TearDown() override {
        upgrade_.reset();
        if (queue_) queue_->Shutdown(5s);
        if (device_) device_->Logout(1);
        device_.reset();
        if (lib_) lib_->Cleanup();
        lib_.reset();
        kit_.reset();
        if (server_) server_->Stop();
    }

    // Starts an upgrade and runs the event loop until it ends (or the bound, which fails).
    Outcome Upgrade(const std::string& path, const std::function<void()>& whileRunning = {}) {
        run_ = Outcome{};
        upgrade_->Start(QString::fromStdString(path));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!run_.ended && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            if (whileRunning) whileRunning();
        }
        EXPECT_TRUE(run_.ended) << "the upgrade did not end";
        return run_;
    }
    std::string File(const std::string& name, std::size_t size) {
        kvtest::WriteFile(dir_ / name, Image(size));
        return (dir_ / name).string();
    }
    bool DeviceLogHas(const std::string& text) const {
        for (const auto& line : server_->DeviceLog("dvr"))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    kvtest::TempDir dir_;
    simtest::TestWorld testWorld_;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<kv::sim::SimControl> control_;
    std::unique_ptr<KlyDecodeKit> kit_;
    std::unique_ptr<CKlyLibrary> lib_;
    std::shared_ptr<CDevice> device_;
    std::unique_ptr<kv::DeviceCommandQueue> queue_;
    std::unique_ptr<kv::FirmwareUpgrade> upgrade_;
    Outcome run_;
};

TEST(FirmwareFileName, IsThePathAfterItsLastSeparator) {
    EXPECT_EQ(kv::FirmwareFileName("C:\\fw\\dvr-3.bin"), "dvr-3.bin");
    EXPECT_EQ(kv::FirmwareFileName("/tmp/a\\b/c.bin"), "c.bin");
    EXPECT_EQ(kv::FirmwareFileName("plain.bin"), "plain.bin");
}

TEST_F(FirmwareUpgradeSim, ImagesOfEverySizeArriveWholeWithTheirProgress) {
    // Size, progress maximum (full pieces + 1), the last piece's progress value.
    struct Case {
        std::size_t size;
        int maximum;
        int last;
    };
    for (const Case c : {Case{999, 1, 0}, Case{1000, 2, 0}, Case{1001, 2, 1}, Case{2500, 3, 2},
                         Case{3000, 4, 2}, Case{3001, 4, 3}}) {
        SCOPED_TRACE(c.size);
        const std::string name = "dvr-" + std::to_string(c.size) + ".bin";
        const Outcome r = Upgrade(File(name, c.size));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, "[updated success]");
        const auto fw = server_->LastFirmware("dvr");
        ASSERT_TRUE(fw);
        EXPECT_EQ(fw->name, name);
        EXPECT_EQ(fw->pieces, (c.size + 999) / 1000);
        EXPECT_TRUE(fw->image == Image(c.size)) << "the received image differs";
        const auto upload = r.Upload();
        ASSERT_FALSE(upload.empty());
        for (std::size_t i = 0; i < upload.size(); ++i) {
            EXPECT_EQ(upload[i].second, c.maximum);
            if (i > 0) {
                EXPECT_GE(upload[i].first, upload[i - 1].first);
            }
        }
        EXPECT_EQ(upload.back().first, c.last);
        // Then the settle wait counts up to 299 and the bar returns to 0.
        ASSERT_GE(r.progress.size(), upload.size() + 2);
        EXPECT_EQ(r.progress[r.progress.size() - 2], std::make_pair(299, 300));
        EXPECT_EQ(r.progress.back(), std::make_pair(0, 300));
    }
}

// The event loop's gaps during the upload, between ticks of a 5 ms timer. An upload that waits on
// the device on the GUI thread shows as one gap as long as the upload (seconds); a loaded
// machine's scheduling shows as late ticks, which the percentile and its bound leave out.
TEST_F(FirmwareUpgradeSim, ALargeImageArrivesWholeWhileTheEventLoopStaysResponsive) {
    const std::size_t size = 16u << 20;
    const std::string path = File("big.bin", size);
    std::vector<std::chrono::microseconds> gaps;
    QTimer tick;
    tick.setInterval(5ms);
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        gaps.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - last));
        last = now;
    });
    tick.start();
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = Upgrade(path);
    const auto took = std::chrono::steady_clock::now() - start;
    tick.stop();
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    const auto fw = server_->LastFirmware("dvr");
    ASSERT_TRUE(fw);
    EXPECT_EQ(fw->pieces, 16778u);
    EXPECT_TRUE(fw->image == Image(size)) << "the received image differs";
    EXPECT_EQ(r.Upload().back(), std::make_pair(16777, 16778));
    ASSERT_GT(gaps.size(), 20u);
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](int percent) { return gaps[gaps.size() * percent / 100]; };
    // Most ticks come in time; the bound is relative, as a machine loaded several times over
    // stretches every gap with the whole upload.
    EXPECT_LT(at(90), std::max<std::chrono::steady_clock::duration>(50ms, took / 20))
        << "the event loop's gaps: median " << at(50).count() << " us, 99th percentile "
                            << at(99).count() << " us, longest " << gaps.back().count() << " us";
    EXPECT_LT(gaps.back(), took / 2) << "the event loop waited on the upload";
}

TEST_F(FirmwareUpgradeSim, ARefusedPieceStopsTheUploadWithoutTheEndRequest) {
    ASSERT_EQ(control_->Execute("fwfail dvr 2", nullptr), "OK\n");
    const Outcome r = Upgrade(File("fw.bin", 5500));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "[update fail]: [the device refused a piece of the file]");
    EXPECT_TRUE(DeviceLogHas("piece 2 refused"));
    EXPECT_FALSE(server_->LastFirmware("dvr")) << "the device took a partial image";
    EXPECT_FALSE(DeviceLogHas("end request")) << "an end request followed the refused piece";
    EXPECT_EQ(r.Upload().back(), std::make_pair(1, 6));  // the bar keeps the last accepted piece
    // The next upload goes through whole.
    EXPECT_TRUE(Upgrade(File("fw.bin", 5500)).ok);
    EXPECT_EQ(server_->LastFirmware("dvr")->pieces, 6u);
}

// A device that takes longer than the library waits: the operator reads that it did not answer.
TEST_F(FirmwareUpgradeSim, ADeviceThatDoesNotAnswerInTimeIsToldAsSuch) {
    upgrade_->SetAnswerWait(1500ms);  // the library waits 2 s (kit options above)
    ASSERT_EQ(control_->Execute("fwlatency dvr 3000", nullptr), "OK\n");
    const Outcome r = Upgrade(File("fw.bin", 1500));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "[update fail]: [the device did not answer in time]");
    EXPECT_FALSE(server_->LastFirmware("dvr"));
}

// The device drops its connection while the pieces go out: the operator reads that the
// connection was lost, not only that the upgrade failed, and the device keeps no partial image.
TEST_F(FirmwareUpgradeSim, ADeviceDroppedDuringTheUploadIsToldAsALostConnection) {
    ASSERT_EQ(control_->Execute("fwlatency dvr 20", nullptr), "OK\n");
    bool dropped = false;
    const Outcome r = Upgrade(File("fw.bin", 200000), [&] {
        if (!dropped && !run_.progress.empty() && run_.progress.back().first >= 2) {
            EXPECT_EQ(control_->Execute("drop dvr", nullptr), "OK\n");
            dropped = true;
        }
    });
    ASSERT_TRUE(dropped) << "the upload ended before the drop";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "[update fail]: [the connection to the device was lost]");
    EXPECT_LT(r.Upload().back().first, 199);
    EXPECT_FALSE(server_->LastFirmware("dvr")) << "the device took a partial image";
    EXPECT_FALSE(DeviceLogHas("end request")) << "an end request followed the lost connection";
}

TEST_F(FirmwareUpgradeSim, RefusalsSendNothing) {
    const std::string longName = std::string(60, 'n') + ".bin";  // 64 bytes
    File(longName, 10);
    const std::string overLimit = (dir_ / "huge.bin").string();
    std::filesystem::resize_file(File("huge.bin", 0), kv::kFirmwareMaxBytes + 1);  // sparse
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {"", "[please select upgrade file]"},
        {(dir_ / longName).string(), "[update fail]: [the firmware file name is too long]"},
        {File("empty.bin", 0), "[update fail]: [the firmware file is empty]"},
        {overLimit, "[update fail]: [the firmware file is larger than the device can take]"},
        {(dir_ / "missing.bin").string(), "[update fail]: [the firmware file cannot be read]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome r = Upgrade(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_FALSE(DeviceLogHas("firmware upload of")) << "a begin request went out";
}

TEST_F(FirmwareUpgradeSim, CancelStopsBeforeTheNextPieceOrEndsTheWait) {
    ASSERT_EQ(control_->Execute("fwlatency dvr 20", nullptr), "OK\n");
    // Cancelled while the pieces go out: no end request, the device keeps no image.
    bool cancelled = false;
    Outcome r = Upgrade(File("fw.bin", 200000), [&] {
        if (!cancelled && !run_.progress.empty() && run_.progress.back().first >= 2) {
            upgrade_->Cancel();
            cancelled = true;
        }
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "[upgrade cancelled]");
    EXPECT_LT(r.Upload().back().first, 199);
    EXPECT_FALSE(server_->LastFirmware("dvr"));
    EXPECT_FALSE(DeviceLogHas("end request"));
    // Cancelled in the wait after the end request: the device has the image.
    ASSERT_EQ(control_->Execute("fwlatency dvr 0", nullptr), "OK\n");
    upgrade_->SetSettleTime(30s);
    cancelled = false;
    r = Upgrade(File("fw.bin", 1500), [&] {
        if (!cancelled && !run_.progress.empty() && run_.progress.back().second == 300) {
            upgrade_->Cancel();
            cancelled = true;
        }
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "[updated success]");
    EXPECT_EQ(r.progress.back(), std::make_pair(0, 300));
    ASSERT_TRUE(server_->LastFirmware("dvr"));
}

TEST_F(FirmwareUpgradeSim, APageWiredByItsSignalsUpgradesTheDevice) {
    StandInBasicPage page;
    ASSERT_TRUE(kv::AttachUpgradePage(&page, upgrade_.get()));
    QObject other;
    EXPECT_FALSE(kv::AttachUpgradePage(&other, upgrade_.get())) << "an object without the page's signals";
    page.Upgrade(QString::fromStdString(File("page.bin", 2500)));
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (page.ended.empty() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(page.ended.size(), 1u);
    EXPECT_EQ(page.ended[0], std::make_pair(true, QString("[updated success]")));
    ASSERT_FALSE(page.progress.empty());
    EXPECT_EQ(page.progress.front().second, 3);
    EXPECT_EQ(page.progress.back(), std::make_pair(0, 300));
    ASSERT_TRUE(server_->LastFirmware("dvr"));
    EXPECT_TRUE(server_->LastFirmware("dvr")->image == Image(2500));
}

}  // namespace
