// The device web configuration window in the program: Kelvane on Xvfb with one of the maker's
// devices (software version 60) whose address serves its pages (device_page.py on 127.0.0.1).
// The device tree's "Front Set" opens the window, whose browser reaches the device's page with
// the login token in the query and the device's login in the HTTP challenge; nothing the
// program writes holds the token.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubControlSocket.h"
#include "support/KelvaneHome.h"
#include "support/PortPrintingPeer.h"
#include "support/KelvaneUnderTest.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "YWRtaW46fn5+fn5+fg==";  // admin:~~~~~~~

std::string Script() {
    const char* source = std::getenv("KV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/web_window_shot/device_page.py";
}

// Every file below the folder that holds the text.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

class DeviceWebEndToEndTest : public ::testing::Test, protected kvtest::KelvaneUnderTest {
protected:
    void SetUp() override {
        if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
        if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
        peer_.emplace(std::vector<std::string>{"/usr/bin/python3", Script(), "admin", "~~~~~~~", Log()});
        ASSERT_GT(peer_->port(), 0);
        kvtest::DevsimDevice device{1, "127.0.0.1", peer_->port(), peer_->port()};
        std::string entry = kvtest::GroupDevice("web", 1240, device, "admin", "~~~~~~~", 1, {});
        entry.replace(entry.find("devSoftVer=\"\""), 13, "devSoftVer=\"060\"");
        kvtest::WriteFile(home / "Orvik.ini", kvtest::kAutoLoginIni);
        kvtest::WriteFile(home / "group.dat", R"(<Group name="Site">)" + entry + "</Group>");
        const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
        kelvane_.emplace(kvtest::OnXServer("1920x1080x24", {(kvtest::BinDir() / "Kelvane").string()}),
                         KelvaneEnv({{"QT_QPA_PLATFORM", "xcb"},
                                     {"QTWEBENGINE_CHROMIUM_FLAGS", flags ? flags : "--disable-gpu --no-sandbox"},
                                     // Where a browser would keep its profile: searched afterwards.
                                     {"HOME", (runtime / "home").string()},
                                     {"XDG_DATA_HOME", (runtime / "data").string()},
                                     {"XDG_CACHE_HOME", (runtime / "cache").string()}}));
        ASSERT_TRUE(Eventually([&] { return Send("windows").find("OK") != std::string::npos; }, 20s));
    }
    void TearDown() override { QuitKelvane(); }
    std::string Log() const { return (sim / "device.log").string(); }

    std::optional<kvtest::PortPrintingPeer> peer_;
};

TEST_F(DeviceWebEndToEndTest, FrontSetOpensTheDevicesPageWithItsLogin) {
    ASSERT_EQ(Send("select deviceTree web"), "OK\n");
    ASSERT_EQ(Send("treecmd 32865"), "OK\n");
    const std::string expected = std::string("GET /client.html?log_auth=") + kToken + " AUTH admin:~~~~~~~";
    EXPECT_TRUE(Eventually([&] { return kvtest::ReadFile(Log()).find(expected) != std::string::npos; }, 40s))
        << kvtest::ReadFile(Log());
    EXPECT_TRUE(Eventually([&] { return Send("windows").find("CMyExplorer") != std::string::npos; }, 10s))
        << Send("windows");
    Send("quit");
    EXPECT_TRUE(kelvane_->WaitExit(kvtest::kProgramEndLimit)) << "Kelvane did not end";
    kelvane_.reset();
    for (const fs::path& folder : {home.path(), runtime.path(), config.path()})
        EXPECT_EQ(FilesHolding(folder, "YWRtaW46fn5+fn5+fg"), std::vector<std::string>{}) << folder;
}

}  // namespace
