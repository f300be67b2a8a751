// The skin pictures drawn at build time: sizes, cell layouts and the properties the controls
// rely on (a frame that leaves the tab visible, distinct states, the library's gradients).
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <string>

#include "skinlib/BrisoltResources.h"
#include "support/TestUtil.h"

namespace {

QImage LoadPicture(const char* relative) {
    const std::string path = (kvtest::BinDir() / relative).string();
    QImage img(QString::fromStdString(path));
    EXPECT_FALSE(img.isNull()) << path;
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool SameCells(const QImage& img, int cellW, int a, int b) {
    return img.copy(QRect(a * cellW, 0, cellW, img.height())) ==
           img.copy(QRect(b * cellW, 0, cellW, img.height()));
}

double MeanLightness(const QImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += QColor(img.pixel(x, y)).lightnessF();
    return sum / (img.width() * img.height());
}

TEST(BrisoltSkinImagesTest, SizesAndCellCounts) {
    struct Case {
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {brisolt::kFrameImage, 138, 69},        {brisolt::kCloseDownImage, 38, 19},
        {brisolt::kListBarImage, 1440, 36},     {brisolt::kAppListBarImage, 1440, 36},
        {brisolt::kButtonNormalImage, 110, 32}, {brisolt::kButtonHotImage, 110, 32},
        {brisolt::kCloseImage, 19, 19},         {brisolt::kCloseBarImage, 19, 19},
        {brisolt::kIconImage, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QImage img = LoadPicture(c.file);
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
    }
}

TEST(BrisoltSkinImagesTest, FrameCellsAreOutlinesOverATransparentInside) {
    QImage frame = LoadPicture(brisolt::kFrameImage);
    for (int cell = 0; cell < 2; ++cell) {
        SCOPED_TRACE(cell);
        const int left = cell * 69;
        for (int y = 8; y < 61; ++y)
            for (int x = left + 8; x < left + 61; ++x)
                ASSERT_EQ(qAlpha(frame.pixel(x, y)), 0) << x << "," << y;
        EXPECT_GT(qAlpha(frame.pixel(left + 34, 1)), 128);
        EXPECT_GT(qAlpha(frame.pixel(left + 1, 34)), 128);
    }
    EXPECT_FALSE(SameCells(frame, 69, 0, 1));
}

TEST(BrisoltSkinImagesTest, CloseStripHasTheButtonInItsLeftCell) {
    QImage strip = LoadPicture(brisolt::kCloseDownImage);
    EXPECT_GT(qAlpha(strip.pixel(9, 4)), 200);
    EXPECT_EQ(qAlpha(strip.pixel(0, 0)), 0);
    EXPECT_FALSE(SameCells(strip, 19, 0, 1));
}

TEST(BrisoltSkinImagesTest, ListBarsHaveSixDistinctOpaqueCells) {
    QImage dark = LoadPicture(brisolt::kListBarImage);
    QImage light = LoadPicture(brisolt::kAppListBarImage);
    for (const QImage* img : {&dark, &light}) {
        for (int a = 0; a < 6; ++a) {
            for (int b = a + 1; b < 6; ++b)
                EXPECT_FALSE(SameCells(*img, 240, a, b)) << a << " vs " << b;
            // Group rows are stretched over the tree's background: no holes.
            EXPECT_EQ(qAlpha(img->pixel(a * 240 + 10, 18)), 255);
        }
        // Pressed is darker than hover, in both the closed and the open group.
        for (int expanded = 0; expanded < 2; ++expanded) {
            auto cell = [&](int state) {
                return img->copy(QRect(brisolt::ListBarCell(expanded != 0, state) * 240, 0, 240, 36));
            };
            EXPECT_LT(MeanLightness(cell(2)), MeanLightness(cell(1)));
        }
    }
    EXPECT_GT(MeanLightness(light), MeanLightness(dark) + 0.3);
}

TEST(BrisoltSkinImagesTest, LibraryBitmapsHaveTheirLooks) {
    QImage grey = LoadPicture(brisolt::kButtonNormalImage);
    QColor greyTop(grey.pixel(55, 2)), greyBottom(grey.pixel(55, 29));
    EXPECT_GT(greyTop.lightness(), greyBottom.lightness());
    EXPECT_LT(std::abs(greyTop.red() - greyTop.blue()), 8);

    QImage hot = LoadPicture(brisolt::kButtonHotImage);
    QColor hotTop(hot.pixel(55, 2)), hotBottom(hot.pixel(55, 29));
    EXPECT_GT(hotTop.lightness(), hotBottom.lightness());
    EXPECT_GT(hotBottom.green(), hotBottom.blue() + 80);
    EXPECT_GT(hotBottom.green(), hotBottom.red());

    QImage close = LoadPicture(brisolt::kCloseImage);
    QColor centre(close.pixel(9, 9)), corner(close.pixel(1, 1));
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 80);
    EXPECT_LT(corner.lightness(), 60);
    QImage bar = LoadPicture(brisolt::kCloseBarImage);
    QColor top(bar.pixel(9, 0));
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(top.green(), 180);
    EXPECT_EQ(bar.copy(0, 2, 19, 17), close.copy(0, 2, 19, 17));
}

TEST(BrisoltSkinImagesTest, SidePanelTabsShowThePadThenTheListThenTheSun) {
    // Tab i of the side panel takes pictures 450 + 3i .. 452 + 3i (selected, hover, normal):
    // the PTZ page, the preset and route page, the colour page. Each look shows its page's sign.
    struct Probe {
        int x, y;
        int tab;  // the only tab whose sign covers this pixel
    };
    const Probe probes[] = {
        {28, 16, 0},  // inside the left arrow
        {25, 11, 1},  // the list's upright line
        {35, 14, 2},  // the top of the sun's disc
    };
    for (int look = 0; look < 3; ++look) {
        for (int tab = 0; tab < 3; ++tab) {
            const std::string file = "res/bmp/" + std::to_string(450 + 3 * tab + look) + ".png";
            const QImage img = LoadPicture(file.c_str());
            const QColor back(img.pixel(5, 30));
            for (const Probe& p : probes) {
                const int distance = std::abs(QColor(img.pixel(p.x, p.y)).lightness() - back.lightness());
                if (p.tab == tab)
                    EXPECT_GT(distance, 60) << file << " at " << p.x << "," << p.y;
                else
                    EXPECT_LT(distance, 20) << file << " at " << p.x << "," << p.y;
            }
        }
    }
}

}  // namespace
