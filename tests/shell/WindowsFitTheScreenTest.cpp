// The configuration and remote playback windows on the small screens operators have: three
// screens side by side (1280x800, 1366x768, 1920x1080), each window opened on each of them as
// the program opens it, its frame inside the screen's work area and its controls inside the frame
// (the front set pages' live pictures whole, with no sideways scroll).
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/CParamPage.h"
#include "platform/Text.h"
#include "shell/playback/CPlayBackDialog.h"
#include "uikit/ScreenFit.h"
#include "wire/DeviceParams.h"

namespace {

const QSize kScreens[] = {{1280, 800}, {1366, 768}, {1920, 1080}};

// Runs before the test main makes the application: the offscreen platform takes its screens
// from a file.
struct OffscreenScreens {
    OffscreenScreens() {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("kv-screens-" + std::to_string(::getpid()) + ".json"))
                .string();
        std::ofstream out(path);
        out << "{ \"screens\": [";
        int x = 0;
        for (std::size_t i = 0; i < std::size(kScreens); ++i) {
            out << (i ? "," : "") << "{\"name\": \"screen" << i << "\", \"x\": " << x
                << ", \"y\": 0, \"width\": " << kScreens[i].width()
                << ", \"height\": " << kScreens[i].height()
                << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
            x += kScreens[i].width();
        }
        out << "] }\n";
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str());
    }
} screens;

QScreen* ScreenOfSize(QSize size) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == size) return s;
    return nullptr;
}

// The widget lies inside its window, on screen.
void ExpectInside(const QWidget* window, const QWidget* w, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_TRUE(w->isVisibleTo(window)) << what;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(window->rect().contains(r))
        << what << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
        << window->width() << "x" << window->height();
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class WindowsFitTheScreen : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        screen_ = ScreenOfSize(GetParam());
        ASSERT_NE(screen_, nullptr) << "the platform did not take the screens";
        area_ = screen_->availableGeometry();
        // The view covers the screen, as the main frame does.
        view_.setScreen(screen_);
        view_.setGeometry(screen_->geometry());
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }
    void ExpectOnScreen(QWidget* window) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->screen(), screen_);
        EXPECT_TRUE(area_.contains(window->frameGeometry()))
            << Text(window->frameGeometry()) << " outside " << Text(area_);
    }

    QScreen* screen_ = nullptr;
    QRect area_;
    QWidget view_;
};

// The front set window, centred over the view as the view shows it.
TEST_P(WindowsFitTheScreen, FrontSetWindow) {
    auto* window = new kv::cfg::CFrontSetDialog;
    window->setParent(&view_, window->windowFlags() | Qt::Tool);
    window->move(view_.mapToGlobal(view_.rect().center()) - window->rect().center());
    window->show();
    ExpectOnScreen(window);
    ExpectInside(window, window->Tree(), "page tree");
    ExpectInside(window, window->findChild<QLabel*>(QStringLiteral("host status")), "status line");
    // A page taller than the window scrolls inside it: the scroll area, not the page, is bounded.
    ExpectInside(window, window->findChild<QWidget*>(QStringLiteral("pageScroll")), "page area");
    delete window;
}

// A one-channel device that answers every block with zeros (its name and channel count in the
// basic block) and takes every write.
class ZeroDevice : public kv::cfg::IParamDevice {
public:
    bool GetParam(int, int type, std::span<std::uint8_t> block) override {
        std::fill(block.begin(), block.end(), std::uint8_t{0});
        if (type == PARAM_BASE) {
            kv::CopyToField(reinterpret_cast<char*>(block.data()) + 24, 24, "gate");
            block[50] = 1;
        }
        return true;
    }
    bool SetParam(int, int, std::span<const std::uint8_t>) override { return true; }
};

// The pages with the channel's live picture show it whole, beside the tree and without a
// sideways scroll: the picture lies inside the visible part of the page area.
TEST_P(WindowsFitTheScreen, FrontSetPagesShowTheirPictureWhole) {
    struct Case {
        const char* item;
        int loginType;
        const char* picture;
    };
    const Case cases[] = {
        {"video parameters", 1, "preview"},
        {"motion detection parameters", 1, "region editor"},
        {"motion detection parameters", 0, "region editor"},  // the areas' block, with its day flags
        {"Video shielding parameters", 1, "mask window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + ", login type " + std::to_string(c.loginType));
        int shown = -1;
        const auto window = std::make_unique<kv::cfg::CFrontSetDialog>();
        window->setParent(&view_, window->windowFlags() | Qt::Tool);
        window->move(view_.mapToGlobal(view_.rect().center()) - window->rect().center());
        window->show();
        QObject::connect(window.get(), &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
        window->Open(std::make_shared<ZeroDevice>(), 0, c.loginType);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 4; }, 20000));
        QTreeWidgetItem* item = window->FindItem(QString::fromUtf8(c.item));
        ASSERT_NE(item, nullptr);
        shown = -1;
        window->ChooseItem(item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown > 4; }, 20000));
        ExpectOnScreen(window.get());
        auto* area = window->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
        ASSERT_NE(area, nullptr);
        auto* picture = window->CurrentPage()->findChild<QWidget*>(QString::fromUtf8(c.picture));
        ASSERT_NE(picture, nullptr);
        const auto placed = [&] {
            return QRect(picture->mapTo(area->viewport(), QPoint(0, 0)), picture->size());
        };
        // Once the page is laid out in the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return area->viewport()->rect().contains(placed()); }, 5000))
            << Text(placed()) << " in a page area of " << Text(area->viewport()->rect()) << ", window "
            << Text(window->geometry());
    }
}

// The remote playback dialog as the view opens it: its picture, play and download controls,
// the list, the status line and the exit button.
TEST_P(WindowsFitTheScreen, RemotePlaybackDialog) {
    auto* dialog = new CPlayBackDialog(PlaybackDialogHost{}, &view_);
    dialog->show();
    ExpectOnScreen(dialog);
    for (const char* name : {"ctl1073", "ctl1274", "ctl1277", "ctl1273", "ctl1093", "ctl1098", "ctl1099",
                             "ctl1278", "ctl2", "ctlStatus"})
        ExpectInside(dialog, dialog->findChild<QWidget*>(QString::fromLatin1(name)), name);
    delete dialog;
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowsFitTheScreen, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// The rule itself: a frame is moved into the area, shrunk only where it is larger.
TEST(FitToArea, MovesAndShrinksOnlyWhatLiesOutside) {
    const QRect area(1280, 0, 1366, 738);  // a second screen, a panel taking 30 rows
    struct Case {
        QRect frame, fitted;
    };
    const Case cases[] = {
        {{1300, 20, 900, 640}, {1300, 20, 900, 640}},   // inside: untouched
        {{2400, 20, 900, 640}, {1746, 20, 900, 640}},   // past the right edge
        {{1300, 300, 900, 640}, {1300, 98, 900, 640}},  // past the bottom (the panel)
        {{1000, -40, 900, 640}, {1280, 0, 900, 640}},   // left of and above the area
        {{1200, 0, 1316, 679}, {1280, 0, 1316, 679}},   // wide, still fits
        {{1270, 10, 1500, 900}, {1280, 0, 1366, 738}},  // larger than the area both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.frame));
        EXPECT_EQ(Text(uikit::FitToArea(c.frame, area)), Text(c.fitted));
    }
    EXPECT_EQ(Text(uikit::FitToArea(QRect(5, 5, 10, 10), QRect())), Text(QRect(5, 5, 10, 10)));
}

}  // namespace
