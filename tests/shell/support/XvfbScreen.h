#pragma once
// An X server of a test's own for the end-to-end tests that look at Kelvane's window: Xvfb on the
// first free display from :70 (1920x1080, 24 bits), ended with the object, and pictures of its
// screen read over a connection of the test's own.
#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub/HubControlSocket.h"
#include "shell/support/ProgramChild.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/TestUtil.h"

namespace kvtest {

class XvfbScreen {
public:
    // Tries displays from :70 on: one whose lock names a live process is taken; a stale lock of
    // a killed server is Xvfb's to clear. Two tests starting at once may pick the same display;
    // the server whose pid the lock names is ours, the other one tries the next display.
    XvfbScreen() {
        for (display_ = 70; display_ < 170; ++display_) {
            if (LockHolder(display_) > 0) continue;
            xvfb_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", Name(), "-screen", "0",
                                                                     "1920x1080x24", "-nolisten", "tcp"},
                                            std::map<std::string, std::string>{});
            for (int i = 0; i < 200 && xvfb_->Running() && !Ours(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Ours()) return;
            xvfb_.reset();
        }
    }
    ~XvfbScreen() {
        // Asked to end, the server removes its lock and socket (a killed one leaves them).
        if (xvfb_ && xvfb_->Running()) {
            ::kill(xvfb_->Pid(), SIGTERM);
            xvfb_->WaitExit(std::chrono::seconds(5));
        }
    }
    XvfbScreen(const XvfbScreen&) = delete;
    XvfbScreen& operator=(const XvfbScreen&) = delete;

    bool Ready() const { return xvfb_ && Ours(); }
    int Display() const { return display_; }
    std::string Name() const { return ":" + std::to_string(display_); }

private:
    std::string Socket() const { return "/tmp/.X11-unix/X" + std::to_string(display_); }
    bool Ours() const {
        return xvfb_ && LockHolder(display_) == xvfb_->Pid() && std::filesystem::exists(Socket());
    }
    // The live process that holds the display's lock, or 0.
    static pid_t LockHolder(int display) {
        std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
        long pid = 0;
        if (!(lock >> pid) || pid <= 0) return 0;
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? static_cast<pid_t>(pid) : 0;
    }

    int display_ = 70;
    std::unique_ptr<Child> xvfb_;
};

// The screen read from the X server over a connection of the test's own: a grab by a program
// started for it takes ten seconds and more on a loaded machine, longer than a reboot lasts.
class ScreenReader {
public:
    explicit ScreenReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~ScreenReader() { xcb_disconnect(c_); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool Connected() const { return xcb_connection_has_error(c_) == 0; }

    // The root window as 32-bit pixels (depth 24 comes so, least significant byte first).
    QImage Read() const {
        if (!Connected()) return {};
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), ~0u),
            nullptr);
        if (!r) return {};
        QImage image;
        if (xcb_get_image_data_length(r) == w * h * 4)
            image = QImage(xcb_get_image_data(r), w, h, 4 * w, QImage::Format_RGB32).copy();
        std::free(r);
        return image;
    }

private:
    xcb_connection_t* c_;
};

// Mean grey of a region of a picture (0 for no picture).
inline double RegionBrightness(const QImage& img, const QRect& r) {
    if (img.isNull() || r.isEmpty()) return 0;
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(img.pixel(x, y));
    return sum / (r.width() * r.height());
}

// How many pixels of a region differ clearly in grey between two pictures.
inline int ChangedPixels(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24) ++n;
    return n;
}

// A command to the control socket of the Kelvane the home runs, and its answer.
inline std::string KelvaneControl(const KelvaneHome& home, const std::string& command) {
    return kv::HubControlSocket::Send(home.home.str() + "control.sock", command, kvtest::kControlAnswerMs);
}

// Kelvane of the home on the screen (X11, the CPU video path); asked to quit when the object goes.
class KelvaneOnScreen {
public:
    KelvaneOnScreen(const KelvaneHome& home, const XvfbScreen& screen)
        : home_(home),
          child_({(BinDir() / "Kelvane").string()},
                 home.KelvaneEnv(
                     {{"DISPLAY", screen.Name()}, {"QT_QPA_PLATFORM", "xcb"}, {"KV_VIDEO_PATH", "cpu"}})) {}
    ~KelvaneOnScreen() {
        if (!child_.Running()) return;
        KelvaneControl(home_, "quit");
        child_.WaitExit(kProgramEndLimit);
    }
    KelvaneOnScreen(const KelvaneOnScreen&) = delete;
    KelvaneOnScreen& operator=(const KelvaneOnScreen&) = delete;

    pid_t Pid() const { return child_.Pid(); }
    Child& Process() { return child_; }

private:
    const KelvaneHome& home_;
    Child child_;
};

}  // namespace kvtest
