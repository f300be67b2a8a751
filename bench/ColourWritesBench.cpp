// The video page's colour slider against a device that takes 20 ms per write: 100 slider events
// a second for three seconds through the "front set" window's parameter bridge. Prints the
// device writes per second, whether the device ends at the slider's last value, and how long
// after the last event it gets there; then the same events written one by one, as a page
// without coalescing would send them.
//
//   bench_colour_writes [events-per-second] [seconds] [write-latency-ms]
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItem>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "LoadAverage.h"
#include "deviceconfig/CFrontSetDialog.h"
#include "deviceconfig/VideoPage.h"
#include "platform/Text.h"
#include "wire/DeviceParams.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers reads at once with zeroed blocks plus a few set fields. Every write sleeps for the
// latency, but only PARAM_VIDEO writes are counted, keeping byte 0 as the last value and its time.
// The count, value and time are read and written under m_.
class SlowDevice : public kv::cfg::IParamDevice {
public:
    explicit SlowDevice(std::chrono::milliseconds latency) : latency_(latency) {}
    bool GetParam(int, int type, std::span<std::uint8_t> block) override {
        std::fill(block.begin(), block.end(), 0);
        if (type == PARAM_BASE) {
            kv::CopyToField(reinterpret_cast<char*>(block.data()) + 24, 24, "bench");
            block[50] = 1;
            kv::CopyToField(reinterpret_cast<char*>(block.data()) + 64, 24, "V2.045");
        } else if (type == PARAM_VIDEO) {
            block[0] = block[1] = block[2] = block[3] = 128;
            block[68] = 25, block[72] = 2, block[76] = 25, block[79] = 4;
        }
        return true;
    }
    bool SetParam(int, int type, std::span<const std::uint8_t> block) override {
        std::this_thread::sleep_for(latency_);
        if (type != PARAM_VIDEO) return true;
        std::lock_guard l(m_);
        ++writes_;
        last_ = block[0];
        lastAt_ = Clock::now();
        return true;
    }
    int Writes() const {
        std::lock_guard l(m_);
        return writes_;
    }
    int Last() const {
        std::lock_guard l(m_);
        return last_;
    }
    Clock::time_point LastAt() const {
        std::lock_guard l(m_);
        return lastAt_;
    }

private:
    const std::chrono::milliseconds latency_;
    mutable std::mutex m_;
    int writes_ = 0;
    int last_ = -1;
    Clock::time_point lastAt_{};
};

// Runs Qt events in slices of up to 5 ms until `done` holds or limitMs passes. The closing check
// returns true for a condition met on the last pass.
bool Until(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

bool Run(int rate, int events, std::chrono::milliseconds latency, std::chrono::milliseconds pace) {
    auto device = std::make_shared<SlowDevice>(latency);
    kv::cfg::CFrontSetDialog dialog;
    int shown = 0;
    QObject::connect(&dialog, &kv::cfg::CFrontSetDialog::pageShown, [&](int id) { shown = id; });
    dialog.Open(device, 0, 1);
    // Waits for the first page (id 4), then picks the video parameters item and waits for its page
    // (id 6).
    if (!Until([&] { return shown == 4; }, 5000)) return false;
    dialog.ChooseItem(dialog.FindItem(QStringLiteral("video parameters")));
    if (!Until([&] { return shown == 6; }, 5000)) return false;
    auto* page = static_cast<kv::cfg::CVideoParamDialog*>(dialog.Page(kv::cfg::ShowOp::Video));
    // `pace` is handed to the page before the drag; the two runs use 100 and 0.
    page->SetColourWritePace(pace);
    QSlider* slider = page->ColourSlider(kv::cfg::kBrightness);

    // A drag back and forth over the whole range, one position per event.
    int sent = 0;
    int lastValue = -1;
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    const Clock::time_point start = Clock::now();
    Clock::time_point lastEvent{};
    QObject::connect(&drag, &QTimer::timeout, [&] {
        if (sent == events) return;
        // One cycle of 510 events goes up 1..255 and back down 254..0. Event 300 is phase 300,
        // giving 509 − 300 = 209.
        const int phase = sent % 510;
        lastValue = phase < 255 ? phase + 1 : 509 - phase;
        if (lastValue == 128) lastValue = 127;  // never the value the device holds at the start
        slider->setValue(lastValue);
        ++sent;
        lastEvent = Clock::now();
    });
    // The interval is 1000/rate in whole milliseconds: rate 100 gives 10 ms.
    drag.start(1000 / rate);
    // Allows the drag's planned length plus 5 s.
    Until([&] { return sent == events; }, (events / rate + 5) * 1000);
    drag.stop();
    const double dragSeconds = std::chrono::duration<double>(lastEvent - start).count();
    // Settled once the device's last video write equals the slider's last value and the page
    // reports no write pending.
    const bool settled = Until([&] { return device->Last() == lastValue && !page->ColourWriteBusy(); }, 5000);
    // Time from the last event to the last device write, floored at 0; −1 when the device never
    // settled.
    const double settleMs =
        settled ? std::max(0.0, std::chrono::duration<double, std::milli>(device->LastAt() - lastEvent).count()) : -1;
    const int writes = device->Writes();

    // The writes-per-second figure divides by the drag's length, floored at 1e-9 s.
    std::printf("  coalesced, writes at most every %lld ms: %d device writes, %.1f writes/s, last value %s "
                "(device %d, slider %d), at the device %.1f ms after the last event (%d events in %.2f s)\n",
                static_cast<long long>(pace.count()), writes, writes / std::max(dragSeconds, 1e-9),
                settled ? "correct" : "WRONG", device->Last(), lastValue, settleMs, sent, dragSeconds);
    return settled;
}

int main(int argc, char** argv) {
    // Without a display setting the run uses the offscreen platform, so it needs no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rate = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto latency = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 20);
    const int events = rate * seconds;

    std::printf("colour slider: %d events at %d/s, device write latency %lld ms\n", events, rate,
                static_cast<long long>(latency.count()));
    bool ok = true;
    for (const int pace : {100, 0})
        ok = Run(rate, events, latency, std::chrono::milliseconds(pace)) && ok;
    // Computed, not measured: events × latency, with defaults 300 × 20 ms = 6 s, which is 3 s
    // behind the 3 s drag.
    std::printf("  one write per event: %d device writes, the last %.2f s after the drag began (%.2f s behind)\n",
                events, events * std::chrono::duration<double>(latency).count(),
                events * std::chrono::duration<double>(latency).count() - static_cast<double>(events) / rate);
    std::printf("  %s\n", kvbench::LoadAverage().c_str());
    return ok ? 0 : 1;
}
