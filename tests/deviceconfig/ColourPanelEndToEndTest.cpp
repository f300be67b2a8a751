// The side panel's colour tab end to end: Kelvane on Xvfb against the devsim program, driven over
// its control socket with the mouse's own events. The tab reads the selected window's device
// (a LangChi encoder, then a QV camera), a slider let go writes the four values, and the
// simulator logs what it received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hub/HubControlSocket.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/KelvaneUnderTest.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ColourPanelEndToEndTest : public ::testing::Test, protected kvtest::KelvaneUnderTest {
protected:
    void SetUp() override {
        if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
        devsim_.emplace(sim / "devsim.out");
        ASSERT_FALSE(devsim_->WaitReady().empty()) << devsim_->Output();
        control_ = devsim_->Control();
        auto world = devsim_->Devices();
        ASSERT_GT(world["langchi-dvs"].controlPort, 0) << devsim_->Output();
        kvtest::WriteFile(home / "Orvik.ini", kvtest::kAutoLoginIni);
        kvtest::WriteFile(home / "group.dat",
                          R"(<Group name="Site">)" +
                              kvtest::GroupDevice("lc", 1235, world["langchi-dvs"], "admin", "admin", 4, {{0, 0}}) +
                              kvtest::GroupDevice("qv", 1236, world["qv-cam"], "admin", "admin", 1, {{0, 1}}) +
                              "</Group>");
        kelvane_.emplace(kvtest::OnXServer("1920x1080x24", {(kvtest::BinDir() / "Kelvane").string()}),
                         KelvaneEnv({{"QT_QPA_PLATFORM", "xcb"}}));
        ASSERT_TRUE(Eventually(
            [&] {
                const std::string state = Send("state");
                return std::regex_search(state, std::regex("device 1235 type \\d+ status \\d+ login 1 playing 1")) &&
                       std::regex_search(state, std::regex("device 1236 type \\d+ status \\d+ login 1 playing 1"));
            },
            30s))
            << Send("state");
    }

    void TearDown() override { QuitKelvane(); }

    // A slider's position ("<min>-<max> <value>").
    std::string Slider(const std::string& name) {
        const std::string answer = Send("value " + name);
        return answer.ends_with("\nOK\n") ? answer.substr(0, answer.size() - 4) : "?" + answer;
    }
    std::string DeviceLog(const std::string& device) {
        return kvtest::DevsimCtl(control_, {"log", device});
    }
    // Waits for the device's log to hold the line.
    void ExpectLogged(const std::string& device, const std::string& line) {
        EXPECT_TRUE(Eventually([&] { return DeviceLog(device).find(line) != std::string::npos; }, 10s))
            << line << "\n" << DeviceLog(device);
    }
    void Picture(const std::string& name) {
        const char* dir = std::getenv("KV_SCREENSHOT_DIR");
        const fs::path folder = dir && *dir ? fs::path(dir) : fs::path(home.str());
        Do("screenshot " + (folder / name).string());
    }

    std::optional<kvtest::DevsimProcess> devsim_;
    std::string control_;
};

TEST_F(ColourPanelEndToEndTest, TheColourTabReadsTheSelectedChannelAndASliderLetGoReachesTheDevice) {
    // The first window (the LangChi encoder's first channel), then the side panel's third tab.
    Do("click cell0");
    Do("click sidePanelTabs 175 17");
    // The simulator's factory colours: 128 each in the encoder's 0-255.
    ASSERT_TRUE(Eventually([&] { return Slider("brightness") == "0-255 128"; }, 10s)) << Slider("brightness");
    EXPECT_EQ(Slider("contrast"), "0-255 128");

    Do("slide brightness 200");
    ExpectLogged("langchi-dvs", "colours of channel 0: brightness 200 hue 128 saturation 128 contrast 128");
    Do("slide contrast 60");
    ExpectLogged("langchi-dvs", "colours of channel 0: brightness 200 hue 128 saturation 128 contrast 60");
    Picture("colour-panel-langchi.png");

    // The camera's window: the tab reads its values (50 each, 0-100) and writes its own block.
    Do("click cell1");
    ASSERT_TRUE(Eventually([&] { return Slider("hue") == "0-100 50"; }, 10s)) << Slider("hue");
    Do("slide hue 70");
    ExpectLogged("qv-cam", "colours of channel 0: brightness 50 hue 70 saturation 50 contrast 50");
    Picture("colour-panel-qv.png");

    // Back on the encoder's window the tab shows what the device holds now.
    Do("click cell0");
    EXPECT_TRUE(Eventually([&] { return Slider("brightness") == "0-255 200" && Slider("contrast") == "0-255 60"; },
                           10s))
        << Slider("brightness") << " " << Slider("contrast");
}

}  // namespace
