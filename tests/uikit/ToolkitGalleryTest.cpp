// The toolkit's gallery page drawn on a real X server (Xvfb) by the script that makes its
// pictures: the 4 x 4 video cells play (two pictures half a second apart differ inside every
// cell and nowhere else), and known pixels show each control drawing there as it does headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/TestUtil.h"
#include "tools/brisolt_gallery/ToolkitPage.h"

// posix_spawn takes the environment explicitly, so the child is handed this process's own.
extern char** environ;

namespace {

// Runs argv[0] as a path, with no PATH search. It polls every 20 ms without blocking, and past
// `limit` it kills and reaps the child. It returns the exit code, or -1 when the spawn fails, the
// limit passes or the child dies by a signal.
int RunProgram(std::vector<std::string> argv, std::chrono::seconds limit) {
    std::vector<char*> args;
    // argv is a by-value copy that lives until return, so its strings' data() pointers stay valid
    // for the spawn.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares channel by channel. A tolerance of 0 means exactly equal.
bool Near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool InsideAVideoCell(int x, int y) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (gallery::VideoRect(row, column).contains(x, y)) return true;
    return false;
}

class ToolkitGalleryTest : public ::testing::Test {
protected:
    // Runs once per suite. Without an X server, dir_ stays null and each test skips in SetUp. The
    // script is asked for two pictures, `first` and `second`, within a 60-second limit.
    static void SetUpTestSuite() {
        if (!kvtest::HaveXServer()) return;
        dir_ = new kvtest::TempDir;
        const std::string first = (dir_->path() / "first.png").string();
        const std::string second = (dir_->path() / "second.png").string();
        const std::string script = (kvtest::SourceDir() / "tools/brisolt_gallery/shot.sh").string();
        const std::string gallery = (kvtest::BinDir() / "brisolt_gallery").string();
        status_ = RunProgram({"/bin/sh", script, gallery, first, "--page", "toolkit", "--again", second},
                             std::chrono::seconds(60));
        // The images are loaded even when the script failed. SetUp checks status_ and isNull
        // before any test reads them.
        first_ = new QImage(QString::fromStdString(first));
        second_ = new QImage(QString::fromStdString(second));
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete dir_;
    }
    // The checks come in this order so that a bad exit status is reported before the missing or
    // short images it would cause.
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_EQ(status_, 0);
        ASSERT_FALSE(first_->isNull());
        ASSERT_FALSE(second_->isNull());
        ASSERT_GE(first_->width(), gallery::kPageWidth);
        ASSERT_GE(first_->height(), gallery::kPageHeight);
    }

    static inline kvtest::TempDir* dir_ = nullptr;
    static inline int status_ = -1;
    static inline QImage* first_ = nullptr;
    static inline QImage* second_ = nullptr;
};

// Each pixel that differs at all is counted: against the first cell containing it when a channel
// differs by more than 30, and as outside otherwise, however small the difference.
TEST_F(ToolkitGalleryTest, EveryCellShowsAMovingPictureAndNothingElseMoves) {
    std::vector<int> changed(16, 0);
    int changedOutside = 0;
    for (int y = 0; y < gallery::kPageHeight; ++y)
        for (int x = 0; x < gallery::kPageWidth; ++x) {
            const QColor a(first_->pixel(x, y)), b(second_->pixel(x, y));
            if (Near(a, b, 0)) continue;
            bool inside = false;
            for (int i = 0; i < 16 && !inside; ++i)
                if (gallery::VideoRect(i / 4, i % 4).contains(x, y)) {
                    inside = true;
                    if (!Near(a, b, 30)) ++changed[i];
                }
            if (!inside) ++changedOutside;
        }
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(changed[i], 500) << "cell " << i << " did not move";
        // A cell shows a picture, not black.
        const QRect r = gallery::VideoRect(i / 4, i % 4);
        // Samples every fourth pixel in both directions, counting those with lightness above 60.
        int lit = 0;
        for (int y = r.top(); y <= r.bottom(); y += 4)
            for (int x = r.left(); x <= r.right(); x += 4)
                if (QColor(first_->pixel(x, y)).lightness() > 60) ++lit;
        EXPECT_GT(lit, 500) << "cell " << i << " is dark";
    }
    EXPECT_EQ(changedOutside, 0);
    // Makes sure the title strip is not covered by a cell rectangle, so that its pixels fall under
    // the outside count.
    EXPECT_FALSE(
        InsideAVideoCell(gallery::TitleRect(0, 0).center().x(), gallery::TitleRect(0, 0).center().y()));
}

TEST_F(ToolkitGalleryTest, KnownPixelsOfTheControls) {
    struct Probe {
        const char* what;
        int x, y;
        QColor colour;
    };
    // The probes use fixed page coordinates, except the first, which sits inside the title strip
    // of cell (0,1). Each allows a tolerance of 3 per channel.
    const QRect strip = gallery::TitleRect(0, 1);
    const Probe probes[] = {
        {"title strip background", strip.left() + 120, strip.top() + 14, QColor(0x1B, 0x1A, 0x1A)},
        {"dialog caption band", 900, 36, QColor(0x32, 0x32, 0x32)},
        {"dialog client", 900, 170, QColor(0xCD, 0xCD, 0xCD)},
        {"Player main window client", 1180, 150, QColor(0x5F, 0x5F, 0x5F)},
        {"message box band", 800, 226, QColor(0x32, 0x32, 0x32)},
        {"notice body strip", 1130, 360, QColor(184, 222, 252)},
        {"gauge at 85: lit red bar", 846, 426, QColor(255, 0, 0)},
        {"unfocused selection", 1070, 770, QColor(10, 36, 106)},
    };
    for (const Probe& p : probes) {
        const QColor c(first_->pixel(p.x, p.y));
        EXPECT_TRUE(Near(c, p.colour))
            << p.what << ": (" << p.x << "," << p.y << ") is " << c.name().toStdString() << ", expected "
            << p.colour.name().toStdString();
    }
    // The scheduled dot of cell 1 (Gate DVR:CH02) is green.
    bool green = false;
    // Searches the 16 columns ending 16 pixels before the strip's right edge for a pixel with
    // green above 200 and red and blue below 80. Both loops stop at the first such pixel.
    for (int x = strip.right() - 32; x < strip.right() - 16 && !green; ++x)
        for (int y = strip.top(); y <= strip.bottom() && !green; ++y) {
            const QColor c(first_->pixel(x, y));
            green = c.green() > 200 && c.red() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(green);
}

}  // namespace
