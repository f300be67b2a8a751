// Steering a simulated camera: the command path of the panels and the serial keyboard on a pty
// pair reach the simulator's PTZ log with the right code, speeds and channel.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "FakeGrid.h"
#include "device/support/KlySimDevice.h"
#include "SimTestWorld.h"
#include "device/kly/CKlyDevice.h"
#include "device/kly/CKlyLibrary.h"
#include "hub/stores/CUserData.h"
#include "liveview/ptz/CSerialCtrlPTZ.h"
#include "liveview/ptz/PtzCommandPath.h"
#include "sdk/klydecodekit/KlyDecodeKit.h"
#include "sdk/sim/SimServer.h"

namespace {

using namespace std::chrono_literals;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ptz_sim_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Entry(const kv::sim::PtzLogEntry& e) {
    return std::to_string(e.channel) + ":" + std::to_string(e.code) + "," + std::to_string(e.param1) + "," +
           std::to_string(e.param2);
}

class PtzSim : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        kv::sim::WorldConfig world = testWorld_.world;
        world.devices.push_back(simtest::Device("cam", 1, 4));
        kv::sim::SimServerOptions opt;
        opt.freePorts = true;
        opt.clipDir = testWorld_.dir.path();
        server_ = std::make_unique<kv::sim::SimServer>(world, opt);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        kit_ = std::make_unique<KlyDecodeKit>(kvtest::SimKlyKitOptions());
        lib_ = std::make_unique<CKlyLibrary>(*kit_);
        ASSERT_EQ(lib_->Init(), 1);
        const auto ep = server_->Endpoint("cam");
        ASSERT_TRUE(ep);
        std::unique_ptr<CKlyDevice> device = kvtest::SimKlyDevice(*kit_, *ep, 1240, 4);
        device->Stored().SetName("cam");
        cam_ = device.get();
        std::unique_ptr<CDevice> owned = std::move(device);
        grid_.devices.AddDevice(owned);
        ASSERT_EQ(cam_->Login(), 1);
    }
    void TearDown() override {
        grid_.devices.RemoveAll();
        if (lib_) lib_->Cleanup();
        lib_.reset();
        kit_.reset();
        if (server_) server_->Stop();
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        for (const auto& e : server_->PtzLog("cam"))
            out.push_back(Entry(e));
        return out;
    }

    simtest::TestWorld testWorld_;
    std::unique_ptr<kv::sim::SimServer> server_;
    std::unique_ptr<KlyDecodeKit> kit_;
    std::unique_ptr<CKlyLibrary> lib_;
    kvtest::Journal journal_;
    kvtest::FakeGrid grid_{journal_};
    CDevice* cam_ = nullptr;
};

TEST_F(PtzSim, ThePanelsCommandReachesTheSelectedWindowsChannel) {
    grid_.Place(5, cam_, 2);
    grid_.selected = 5;
    // A press and its release at speed 32.
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_UP, 32, 32), 1);
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_STOP, 32, 32), 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"2:1,32,32", "2:0,32,32"}));
    EXPECT_TRUE(journal_.Lines().empty());
}

TEST_F(PtzSim, NoSelectionOrNoRightSendsNothing) {
    grid_.Place(5, cam_, 2);
    grid_.selected = -1;
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_UP, 32, 32), 0);
    grid_.selected = 6;  // an empty window
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_STOP, 32, 32), 0);
    EXPECT_EQ(journal_.Take(),
              (std::vector<std::string>(2, std::string("tip tips: ") + kv::kSelectDeviceText)));
    grid_.selected = 5;
    grid_.rights = ~(1u << RIGHT_PTZ);
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_UP, 32, 32), 0);
    EXPECT_EQ(journal_.Take(), std::vector<std::string>{"refused 3"});
    EXPECT_TRUE(Log().empty());
}

// A camera that does not take the commands (logged out here): each move, lens or preset command
// is told with a tip; the stop after a move is not told again.
TEST_F(PtzSim, ACommandTheCameraDoesNotTakeIsToldButAStopIsNot) {
    grid_.Place(5, cam_, 2);
    grid_.selected = 5;
    cam_->Logout(0);
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_UP, 32, 32), 1);
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_STOP, 32, 32), 1);
    EXPECT_EQ(kv::SendPTZCommand(grid_, PTZ_SET_PRESET, 3, 3), 1);
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>(2, std::string("tip tips: ") + kv::kPtzRefusedText)));
    EXPECT_TRUE(Log().empty());
}

// A pty pair stands in for the keyboard's cable: the program opens the slave end as its port.
class Pty {
public:
    Pty() {
        char name[128] = {};
        ok_ = ::openpty(&master_, &slave_, name, nullptr, nullptr) == 0;
        path_ = name;
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    int slave() const { return slave_; }
    void Send(const std::string& hex) const {
        const std::string bytes = kvtest::FromHex(hex);
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int master_ = -1, slave_ = -1;
    bool ok_ = false;
    std::string path_;
};

// Runs the event loop until the simulator has logged `count` commands.
bool WaitForLog(kv::sim::SimServer& server, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (server.PtzLog("cam").size() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST_F(PtzSim, TheKeyboardOnAPtySteersTheCameraOfTheAddressedWindow) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    grid_.mode = 16;
    grid_.Place(0, cam_, 1);
    grid_.Place(2, cam_, 3);
    std::string protoType = "PELCO-D";
    CSerialCtrlPTZ receiver(grid_, [&] { return protoType; });
    ASSERT_TRUE(receiver.OpenPort(pty.path(), "9600")) << receiver.LastError();
    // The port as the program set it up: 9600 baud, 8 data bits, no parity, one stop bit, raw.
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

    // Up on window 0, cut across three writes; a frame with a bad check; then call preset 33
    // on window 2 behind some noise; then a frame whose sum is 0xFF.
    pty.Send("FF 01 00");
    pty.Send("08 20");
    pty.Send("20 49");
    ASSERT_TRUE(WaitForLog(*server_, 1));
    pty.Send("FF 03 00 07 00 21 2C  13 37 FF 03 00 07 00 21 2B");
    ASSERT_TRUE(WaitForLog(*server_, 2));
    pty.Send("FF 01 00 07 00 F7 FF");
    ASSERT_TRUE(WaitForLog(*server_, 3));
    // Switched to PELCO-P on the settings page: zoom tele on window 1, empty at first (it is
    // selected, nothing is sent), then showing channel 0.
    protoType = "PELCO-P";
    pty.Send("A0 02 00 20 00 00 AF 2D");
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (grid_.selected != 1 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(grid_.selected, 1);
    grid_.Place(1, cam_, 0);
    pty.Send("A0 02 00 20 00 00 AF 2D");
    ASSERT_TRUE(WaitForLog(*server_, 4));
    EXPECT_EQ(Log(), (std::vector<std::string>{"1:1,32,32", "3:19,0,33", "1:12,247,247", "0:24,0,0"}));
    EXPECT_EQ(grid_.selected, 1);
    EXPECT_EQ(receiver.FramesSent(), 4);

    receiver.ClosePort();
    EXPECT_FALSE(receiver.IsOpen());
}

TEST_F(PtzSim, APortThatCannotOpenLeavesTheKeyboardClosed) {
    CSerialCtrlPTZ receiver(grid_, [] { return std::string("PELCO-D"); });
    EXPECT_FALSE(receiver.OpenPort("/nonexistent/tty", "9600"));
    EXPECT_FALSE(receiver.IsOpen());
    Pty pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(receiver.OpenPort(pty.path(), "12345"));  // no such speed
    EXPECT_FALSE(receiver.OpenPort("COM", "9600"));
    EXPECT_EQ(kv::SerialDevicePath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(kv::SerialDevicePath("COM10"), "/dev/ttyS9");
    EXPECT_EQ(kv::SerialDevicePath("COM0"), "");
    EXPECT_EQ(kv::SerialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
