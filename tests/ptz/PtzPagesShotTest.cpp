// The PTZ, preset, polling and keyboard pages drawn on a real X server (Xvfb) by the script
// that makes their picture (tools/ptz_pages/shot.sh): known pixels of each page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include "support/SimTestKit.h"
#include "support/TestUtil.h"

namespace {

bool Near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string Text(QColor c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

TEST(PtzPagesShot, EachPageDrawsWhereItShould) {
    if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
    kvtest::TempDir dir;
    const std::string out = (dir / "pages.png").string();
    const std::string script = (kvtest::SourceDir() / "tools/ptz_pages/shot.sh").string();
    const std::string program = (kvtest::BinDir() / "ptz_pages").string();
    std::string err;
    ASSERT_EQ(kvtest::RunProgram({"/bin/sh", script, program, out}, &err), 0) << err;
    QImage shot(QString::fromStdString(out));
    ASSERT_FALSE(shot.isNull());
    ASSERT_GE(shot.width(), 1400);
    const QColor page(205, 205, 207);
    auto at = [&](int x, int y) { return shot.pixelColor(x, y); };
    // The PTZ page: its grey, the pad's dark disc, the up arrow's ink in its light button, the
    // speed slider's filled part left of the thumb at 32.
    EXPECT_TRUE(Near(at(5, 250), page)) << Text(at(5, 250));
    EXPECT_LT(at(60, 62).lightness(), 150) << Text(at(60, 62));
    EXPECT_LT(at(110, 42).lightness(), 80) << Text(at(110, 42));
    EXPECT_GT(at(110, 32).lightness(), 150) << Text(at(110, 32));
    const int sliderX = (221 - 120) / 2;
    EXPECT_GT(at(sliderX + 10, 141).blue(), at(sliderX + 10, 141).red() + 60) << Text(at(sliderX + 10, 141));
    // The preset page (from x 225): the call button's dark play mark, and the bottom bar's
    // gradient left of the buttons, below the list.
    EXPECT_LT(at(225 + 121 + 14, 108 + 11).lightness(), 80) << Text(at(225 + 121 + 14, 108 + 11));
    EXPECT_TRUE(Near(at(225 + 50, 120), QColor(187, 188, 193), 8)) << Text(at(225 + 50, 120));
    EXPECT_TRUE(Near(at(225 + 50, 250), QColor(189, 190, 195), 8)) << Text(at(225 + 50, 250));
    // The polling page (from x 450): its first entry selected.
    EXPECT_GT(at(450 + 65, 66).blue(), at(450 + 65, 66).red() + 60) << Text(at(450 + 65, 66));
}

}  // namespace
