// The gallery of the controls, drawn on a real X server (Xvfb) by the script that makes its
// picture: known pixels of the sheet show that each control draws there as it does headless.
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

// posix_spawn is given the process's own environment, so the script sees the same variables as the
// test.
extern char** environ;

namespace {

// Runs a program (no shell) and returns its exit status, or -1 when it did not end in time.
int RunProgram(std::vector<std::string> argv, std::chrono::seconds limit) {
    // argv is taken by value, so its strings give writable char pointers, and they live until the
    // child has been spawned. The vector ends with the null that exec-style calls require.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a full path. A spawn failure returns
    // -1, the same as a timeout.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // The child is polled every 20 ms without blocking. At the deadline it is killed and then
    // reaped, so it does not linger as a zombie.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Allows each channel to differ by up to 3, so small rounding differences on the X server still
// match.
bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

TEST(BrisoltGalleryTest, TheSheetOnAnXServerShowsEachControlsColours) {
    // The script draws the sheet on Xvfb, so without it the whole check is skipped rather than
    // failed.
    if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
    kvtest::TempDir dir;
    const std::string shot = (dir.path() / "gallery.png").string();
    const std::string script = (kvtest::SourceDir() / "tools/brisolt_gallery/shot.sh").string();
    const std::string gallery = (kvtest::BinDir() / "brisolt_gallery").string();
    // The script is run with the gallery program and the output path, and it has 60 seconds. Any
    // non-zero or -1 status stops the check before the image is read.
    ASSERT_EQ(RunProgram({"/bin/sh", script, gallery, shot}, std::chrono::seconds(60)), 0);
    const QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    // The sheet must be at least 1240 × 900, so that every probe below lies inside the image.
    ASSERT_GE(img.width(), 1240);
    ASSERT_GE(img.height(), 900);
    struct Probe {
        const char* what;
        int x, y;
        QColor colour;
    };
    const Probe probes[] = {
        {"list-bar tree background", 120, 480, QColor(51, 51, 53)},
        {"selected tree row", 210, 399, QColor(54, 171, 233)},
        {"settings tree background", 380, 480, QColor(230, 237, 238)},
        {"report list header, top row", 500, 193, QColor(171, 199, 235)},
        {"selected report row", 600, 258, QColor(0, 120, 215)},
        {"calendar title band", 1040, 192, QColor(120, 120, 120)},
        {"calendar selected day", 901, 309, QColor(255, 255, 0)},
        {"message box body", 30, 570, QColor(117, 116, 116)},
        {"slide-in tip bottom strip", 370, 682, QColor(184, 220, 252)},
        {"tab strip selection frame", 550, 92, QColor(255, 176, 32)},
    };
    for (const Probe& p : probes) {
        const QColor c(img.pixel(p.x, p.y));
        // A mismatch reports the probe's name, its position and both colours as hex names.
        EXPECT_TRUE(Near(c, p.colour))
            << p.what << ": (" << p.x << "," << p.y << ") is " << c.name().toStdString() << ", expected "
            << p.colour.name().toStdString();
    }
}

}  // namespace
