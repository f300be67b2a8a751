// The configuration and remote playback windows, and the notices, on the small screens operators
// have: three screens side by side (1280x800, 1366x768, 1920x1080), each window opened on each of
// them as the program opens it, its frame inside the screen's work area and its controls inside
// the frame (the front set pages' live pictures whole, with no sideways scroll); every word of a
// notice can be read there.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
#include "skinlib/GdiText.h"
#include "skinlib/SkinSupport.h"
#include "uikit/CMessageBoxDlg.h"
#include "uikit/CRHYesNoToAllDialog.h"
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

// Notices whose text is wider or taller than any of the screens.
struct NoticeText {
    const char* what;
    QString text;
};

QString DamagedGroupFileText() {
    const QString path = QStringLiteral("/srv/surveillance/control-room-2/") +
                         QString(180, QLatin1Char('x')) + QStringLiteral("/group.dat");
    return path +
           QStringLiteral(" is not a group file (Error parsing element attribute); it was renamed to ") +
           path + QStringLiteral(".bad; the last good copy ") + path +
           QStringLiteral(".last was loaded with 16 device(s)");
}

// One line per channel, or the channels of a full drive in one list.
QString ChannelLines(int count, const char* separator) {
    QString text = QStringLiteral("recording data is lost: no record drive takes it");
    for (int i = 1; i <= count; ++i)
        text += (i == 1 ? QStringLiteral("\n") : QString::fromLatin1(separator)) +
                QStringLiteral("Entrance hall NVR CH%1").arg(i, 2, 10, QLatin1Char('0'));
    return text;
}

const NoticeText kNoticeTexts[] = {
    {"a long unbroken path", DamagedGroupFileText()},
    {"a list of sixty lines", ChannelLines(60, "\n")},
    {"a path and a list", DamagedGroupFileText() + QStringLiteral("\n") + ChannelLines(60, "\n")},
};

// The text without its white space: what wrapping may not lose.
QString Squeezed(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The application message box, as the program shows it over the view: on the screen, its
// answer button inside it, and its text whole, each line within the label, and each row of the
// label inside the box or reached by scrolling.
TEST_P(WindowsFitTheScreen, MessageBoxKeepsEveryWordOnTheScreen) {
    setenv("KELVANE_MSGBOX", "show", 1);
    for (const NoticeText& c : kNoticeTexts) {
        SCOPED_TRACE(c.what);
        CRHYesNoToAllDialog box(false, &view_);
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<CRHYesNoToAllDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            ExpectOnScreen(shown);
            ExpectInside(shown, shown->Button(1001), "OK button");
            const QLabel* label = shown->TextLabel();
            EXPECT_EQ(Squeezed(label->text()), Squeezed(c.text));
            // The label draws every line of its text only in the size it asks for.
            EXPECT_LE(label->sizeHint().width(), label->width());
            EXPECT_LE(label->sizeHint().height(), label->height());
            if (auto* scroll = shown->findChild<QScrollArea*>()) {
                ExpectInside(shown, scroll, "text scroll area");
                EXPECT_EQ(scroll->widget(), label);
                EXPECT_LE(label->width(), scroll->viewport()->width());
                EXPECT_GE(scroll->verticalScrollBar()->maximum(),
                          label->height() - scroll->viewport()->height());
            } else {
                ExpectInside(shown, label, "text");
            }
            QTest::keyClick(shown, Qt::Key_Return);
        });
        EXPECT_EQ(box.ShowMessage(c.text.toUtf8().constData(), "Kelvane", 0x30), 6);
    }
    unsetenv("KELVANE_MSGBOX");
}

// The sliding notice, risen at the bottom right of the work area: inside it, and its text,
// wrapped in the notice's width from 20 pixels down and 15 in, shown whole or scrolled to.
TEST_P(WindowsFitTheScreen, SlidingNoticeKeepsEveryWordOnTheScreen) {
    const NoticeText cases[] = {
        {"the channels of a full drive", ChannelLines(64, ", ")},
        {"more than the screen holds", ChannelLines(2000, ", ")},
        kNoticeTexts[0],
        kNoticeTexts[1],
    };
    for (const NoticeText& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxDlg notice;
        notice.SetWorkArea(area_);
        notice.SetMessage("Kelvane", c.text.toUtf8().constData());
        notice.ReShow();
        for (int step = 0; step < 7; ++step)
            notice.OnTimer(CMessageBoxDlg::kSlideIn);
        EXPECT_TRUE(area_.contains(notice.frameGeometry()))
            << Text(notice.frameGeometry()) << " outside " << Text(area_);
        const QScrollBar* bar = notice.TextScrollBar();
        const int room = notice.width() - 15 - (bar->isVisible() ? bar->width() : 0);
        const int rows = notice.height() - 20;
        constexpr unsigned kWrap =
            brisolt::dt::kWordBreak | brisolt::dt::kNoPrefix | brisolt::dt::kBreakLongWords;
        const QStringList lines = brisolt::GdiTextLines(brisolt::DialogFont(), c.text, room, kWrap);
        const int height = QFontMetrics(brisolt::DialogFont()).height() * static_cast<int>(lines.size());
        EXPECT_EQ(Squeezed(lines.join(QString())), Squeezed(c.text));
        if (bar->isVisible()) {
            EXPECT_GE(bar->maximum(), height - rows);
            EXPECT_LE(bar->y() + bar->height(), notice.height());
        } else {
            EXPECT_LE(height, rows);
        }
    }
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

// The rule a box's text follows on a work area. The fake text is `chars` characters of 10 pixels
// with `breaks` forced line breaks, 20 pixels a line: its height in a width is its lines' count.
TEST(FitText, WrapsWidensOrScrollsOnlyWhatTheAreaCannotHold) {
    struct Case {
        const char* what;
        int natural;  // the text's own width
        int chars, breaks;
        QSize area;
        int width, height, viewHeight;
        bool scrolls;
    };
    const QSize chrome(40, 100);
    const int scrollBar = 15;
    const Case cases[] = {
        {"fits as it is", 300, 30, 0, {800, 600}, 300, 20, 20, false},
        {"a line wider than the area wraps", 3000, 300, 0, {800, 600}, 760, 80, 80, false},
        {"one character a line at the least", 30, 3, 0, {41, 600}, 1, 60, 60, false},
        {"too tall in its width, held when wider", 100, 200, 0, {800, 300}, 200, 200, 200, false},
        {"forced lines do not shorten when wider: they scroll", 100, 40, 39, {800, 300}, 100, 800, 200, true},
        {"too tall at any width: scrolls beside its bar", 3000, 5000, 0, {800, 600}, 745, 1360, 500, true},
        {"an area smaller than the chrome", 300, 30, 0, {20, 50}, 1, 600, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto heightAt = [&c](int w) {
            const int perLine = std::max(1, w / 10);
            const int plainLines = (c.chars - c.breaks + perLine - 1) / perLine;
            return 20 * std::max(plainLines, c.breaks + 1);
        };
        const uikit::TextFit fit = uikit::FitText(c.natural, heightAt, chrome, c.area, scrollBar);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_EQ(fit.viewHeight, c.viewHeight);
        EXPECT_EQ(fit.scrolls, c.scrolls);
    }
}

}  // namespace
