// Repaints of the mask window over running video: pictures arrive at 25 per second from one
// thread while the stream's packets ask for a repaint of the masks 300 times a second from
// another (as the view asks per packet). The masks are painted with the pictures, so the
// repaints must follow the 25 pictures a second, not the packets; a second run without
// pictures shows the packets alone are held to one repaint per frame period.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_region_overlay [seconds per run, default 4]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>

#include "LoadAverage.h"
#include "deviceconfig/MaskPage.h"
#include "deviceconfig/ParamFields.h"
#include "media/SurfaceRegistry.h"
#include "media/widgets/VideoSurfaceWidget.h"
#include "wire/DeviceParams.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 352 x 288 picture with a bar that moves with n.
kv::VideoFramePtr Picture(int n) {
    auto f = std::make_shared<kv::VideoFrame>();
    f->width = 352;
    f->height = 288;
    f->stride = f->width * 4;
    f->pts = n;
    f->picture = {f->width, f->height};
    f->pixels.assign(static_cast<std::size_t>(f->stride * f->height), 0x40);
    const int bar = (n * 8) % f->width;
    for (int y = 0; y < f->height; ++y)
        for (int x = bar; x < std::min(bar + 16, f->width); ++x)
            reinterpret_cast<std::uint32_t*>(f->pixels.data())[y * f->width + x] = 0xFFE0E0E0u;
    return f;
}

struct Figures {
    double seconds = 0;
    std::uint64_t pictures = 0, packets = 0, paints = 0;
};

// Runs the page for `seconds` with pictures (or none) and 300 packets a second.
Figures Run(kv::cfg::CMaskPage& page, double seconds, bool pictures) {
    const auto surface = kv::SurfaceRegistry::Instance().Find(page.MaskWindow()->Surface());
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sent{0}, asked{0};
    const auto paced = [&](int perSecond, auto&& each) {
        const auto period = std::chrono::microseconds(1000000 / perSecond);
        auto next = Clock::now();
        for (int n = 0; !stop; ++n) {
            each(n);
            next += period;
            std::this_thread::sleep_until(next);
        }
    };
    std::thread video;
    if (pictures)
        video = std::thread([&] {
            paced(25, [&](int n) {
                surface->Present(Picture(n));
                ++sent;
            });
        });
    std::thread packets([&] {
        paced(300, [&](int) {
            page.RedrawMaskWindow();
            ++asked;
        });
    });
    const std::uint64_t paintsBefore = page.MaskWindow()->DrawingPaints();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    stop = true;
    if (video.joinable()) video.join();
    packets.join();
    Figures f;
    f.seconds = static_cast<double>(t.elapsed()) / 1000.0;
    f.pictures = sent;
    f.packets = asked;
    f.paints = page.MaskWindow()->DrawingPaints() - paintsBefore;
    return f;
}

void Print(const char* name, const Figures& f) {
    std::printf("%-22s %6.1f pictures/s %6.1f packets/s %6.1f mask repaints/s (%llu repaints in %.1f s)\n",
                name, static_cast<double>(f.pictures) / f.seconds, static_cast<double>(f.packets) / f.seconds,
                static_cast<double>(f.paints) / f.seconds, static_cast<unsigned long long>(f.paints),
                f.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;
    kv::cfg::CMaskPage page(*kv::cfg::PageForType(PARAM_MASK));
    page.resize(800, 700);
    page.show();
    page.MaskWindow()->setFixedSize(704, 576);
    MaskParam mask;
    for (int i = 0; i < 4; ++i) {
        auto& a = mask.areas[static_cast<std::size_t>(i)];
        a.enabled = 1;
        a.x = static_cast<std::uint16_t>(40 + 160 * i);
        a.y = 80;
        a.width = 120;
        a.height = 200;
    }
    QByteArray block(static_cast<qsizetype>(MaskParam::kSize), '\0');
    kv::EncodeParam(mask, std::span(reinterpret_cast<std::uint8_t*>(block.data()), MaskParam::kSize));
    page.Fill(block, 0);
    QElapsedTimer settle;  // the first layout and paint
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    std::printf("%s\n", kvbench::LoadAverage().c_str());
    Print("25 fps + 300 packets/s", Run(page, seconds, true));
    Print("300 packets/s alone", Run(page, seconds, false));
    std::printf("%s\n", kvbench::LoadAverage().c_str());
    return 0;
}
