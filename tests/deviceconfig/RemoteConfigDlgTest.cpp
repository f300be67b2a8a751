// The remote configuration window and its outside component: the calls the component gets, in
// order and with the device's values, and what the window shows when the component is missing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "deviceconfig/CRemoteConfigDlg.h"

namespace {

class HikLike : public CDevice {
public:
    HikLike() {
        SetDeviceType(6);
        Stored().SetAddress("192.168.1.30");
        Stored().SetControlPort(8000);
        Stored().SetUserName("admin");
        Stored().SetPassword("12345");
    }
    ~HikLike() override { QuiesceCallbacks(); }
};

class RecordingComponent : public kv::IDeviceConfigComponent {
public:
    explicit RecordingComponent(std::vector<std::string>& calls) : calls_(calls) {}
    bool Installed() const override { return true; }
    bool LoginAndLoad(const std::string& reserved, const std::string& address, std::int32_t port,
                      const std::string& user, const std::string& password, std::int32_t type) override {
        calls_.push_back("login [" + reserved + "] " + address + " " + std::to_string(port) + " " + user + " " +
                         password + " " + std::to_string(type));
        return false;  // not looked at
    }
    void Place(std::int16_t left, std::int16_t right, std::int16_t top, std::int16_t bottom) override {
        calls_.push_back("place " + std::to_string(left) + " " + std::to_string(right) + " " + std::to_string(top) +
                         " " + std::to_string(bottom));
    }

private:
    std::vector<std::string>& calls_;
};

// "place" with the client rectangle of the window in screen coordinates (left, right, top, bottom).
std::string PlaceOf(const CRemoteConfigDlg& window) {
    const QPoint at = window.Client()->mapToGlobal(QPoint(0, 0));
    const QSize size = window.Client()->size();
    return "place " + std::to_string(at.x()) + " " + std::to_string(at.x() + size.width()) + " " +
           std::to_string(at.y()) + " " + std::to_string(at.y() + size.height());
}

TEST(RemoteConfigDlgTest, ComponentLogsInThenFollowsTheWindow) {
    std::vector<std::string> calls;
    CRemoteConfigDlg window(std::make_unique<RecordingComponent>(calls));
    HikLike device;
    window.SetDevice(device);
    EXPECT_TRUE(calls.empty());  // nothing before the window shows
    window.move(100, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "login [] 192.168.1.30 8000 admin 12345 6");
    EXPECT_EQ(calls[1].rfind("place ", 0), 0u);
    EXPECT_EQ(calls.back(), PlaceOf(window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Front Set"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("componentMissing")), nullptr);
    // Moved and resized: placed again where the client area now is; logged in once only.
    for (const auto& change : {std::function<void()>([&] { window.move(300, 200); }),
                               std::function<void()>([&] { window.resize(window.size() + QSize(40, 30)); })}) {
        calls.clear();
        change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty() && calls.back() == PlaceOf(window); }, 5000))
            << (calls.empty() ? "no call" : calls.back()) << " vs " << PlaceOf(window);
        for (const std::string& c : calls)
            EXPECT_EQ(c.rfind("place ", 0), 0u) << c;
    }
}

// Without a component the window says so in its client area.
TEST(RemoteConfigDlgTest, MissingComponentIsToldInTheWindow) {
    CRemoteConfigDlg window;
    HikLike device;
    window.SetDevice(device);
    EXPECT_FALSE(window.Component().Installed());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto* missing = window.findChild<QLabel*>(QStringLiteral("componentMissing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->text(), QStringLiteral("configuration component not installed"));
}

}  // namespace
