// The motion page and the mask page of the "front set" window over a moving picture, with
// areas and masks drawn by mouse events, for a look on a real X server:
//
//   region_shot --shot <folder>   saves motion_areas.png and privacy_masks.png of the screen
//
// The pages ask for the channel's live video; here a moving test picture is put into the
// surface they name, 25 times a second. tools/region_shot/shot.sh runs it on Xvfb.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/FrontSetControl.h"
#include "deviceconfig/MaskPage.h"
#include "deviceconfig/MotionPage.h"
#include "media/SurfaceRegistry.h"
#include "tools/config_pages_shot/SampleParamDevice.h"

namespace {

bool Until(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A street-like test picture: sky, road, and a car that drives across.
kv::VideoFramePtr Picture(int n) {
    auto f = std::make_shared<kv::VideoFrame>();
    f->width = 704;
    f->height = 576;
    f->stride = f->width * 4;
    f->picture = {f->width, f->height};
    f->pts = n;
    f->pixels.resize(static_cast<std::size_t>(f->stride * f->height));
    auto* px = reinterpret_cast<std::uint32_t*>(f->pixels.data());
    const int car = (n * 6) % (f->width + 120) - 120;
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            std::uint32_t c = y < 260 ? 0xFF6090C0u + static_cast<std::uint32_t>(y / 8) : 0xFF505050u;
            if (y > 400 && y < 410 && (x / 40) % 2 == 0) c = 0xFFE0E0E0u;
            if (y > 330 && y < 390 && x >= car && x < car + 120) c = 0xFFC03030u;
            if (y > 140 && y < 260 && x > 480 && x < 600) c = 0xFF908070u;  // a house
            px[y * f->width + x] = c;
        }
    return f;
}

// Opens the window with a login type, chooses the page and feeds its surface.
template <class Page>
Page* Open(kv::cfg::CFrontSetDialog& dialog, int loginType, const char* item, int pageId, QTimer& feed,
           int& n) {
    int shown = -1;
    QObject::connect(&dialog, &kv::cfg::CFrontSetDialog::pageShown, &dialog,
                     [&shown](int id) { shown = id; });
    QObject::connect(&dialog, &kv::cfg::CFrontSetDialog::channelWindowWanted, &feed,
                     [&feed, &n](int, unsigned surface) {
                         QObject::disconnect(&feed, &QTimer::timeout, nullptr, nullptr);
                         if (!surface) return;
                         QObject::connect(&feed, &QTimer::timeout, [surface, &n] {
                             if (auto s = kv::SurfaceRegistry::Instance().Find(surface))
                                 s->Present(Picture(++n));
                         });
                     });
    dialog.move(300, 60);
    dialog.resize(1200, 960);
    dialog.show();
    dialog.Open(std::make_shared<kvtools::SampleParamDevice>(), 0, loginType);
    if (!Until([&] { return shown == 4; })) return nullptr;
    shown = -1;
    dialog.ChooseItem(dialog.FindItem(QString::fromUtf8(item)));
    if (!Until([&] { return shown == pageId; })) return nullptr;
    return qobject_cast<Page*>(dialog.CurrentPage());
}

void Save(const QString& path) {
    Until([] { return false; }, 600);  // pictures go by under the drawing
    QApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", path.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "--shot") != 0) {
        std::fprintf(stderr, "usage: region_shot --shot <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    QTimer feed;
    feed.setInterval(40);
    feed.start();
    int n = 0;
    {
        kv::cfg::CFrontSetDialog dialog;
        auto* motion = Open<kv::cfg::CMotionPage>(dialog, 0, "motion detection parameters", 7, feed, n);
        if (!motion) return 1;
        QWidget* editor = motion->Editor();
        const int w = editor->width(), h = editor->height();
        kv::cfg::DragWithMouse(editor, {w / 10, h / 2}, {w * 4 / 10, h * 9 / 10});
        kv::cfg::DragWithMouse(editor, {w * 6 / 10, h / 5}, {w * 9 / 10, h / 2});
        kv::cfg::DragWithMouse(editor, {w / 2, h / 10},
                               {w / 2 + 4, h / 10 + 30});  // too narrow: stays unfinished
        Save(folder + QStringLiteral("/motion_areas.png"));
    }
    {
        kv::cfg::CFrontSetDialog dialog;
        auto* mask = Open<kv::cfg::CMaskPage>(dialog, 1, "Video shielding parameters", 16, feed, n);
        if (!mask) return 1;
        QWidget* window = mask->MaskWindow();
        const int w = window->width(), h = window->height();
        mask->EnableBox()->click();
        kv::cfg::DragWithMouse(window, {w * 2 / 3, h / 4}, {w * 6 / 7, h / 2});
        mask->AreaButton(1)->click();
        kv::cfg::DragWithMouse(window, {w / 12, h / 12}, {w / 4, h / 3});
        Save(folder + QStringLiteral("/privacy_masks.png"));
    }
    return 0;
}
