// Every family of the facade drawing into a caller's X11 window (on Xvfb): the pixels of the
// window show the clip's picture at the window's size, follow a resize, and the end of the file
// arrives as the "KV_PLAY_NOTICE" ClientMessage with the message and the library's port.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "PlayHubFamilies.h"
#include "media/VideoFrame.h"
#include "playhub/quda_playhub.h"
#include "record/support/RecordingFixture.h"
#include "support/TestUtil.h"

namespace {

using namespace std::chrono_literals;

const kvtest::ClipSpec kClip{kv::VideoCodec::H264, 352, 288, 50, 10};
constexpr auto kPatience = 5s;  // for a picture or a message that should come within a frame or two

// Checks `done` until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A top-level window of the test's own connection to the display, black until drawn into.
class TestWindow {
public:
    TestWindow(int width, int height) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        depth_ = screen->root_depth;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen->black_pixel,
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        const char* name = "KV_PLAY_NOTICE";
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)) {
            notice_ = r->atom;
            std::free(r);
        }
        // Drawing into a window that is not on the screen yet shows nothing.
        mapped_ =
            NextEvent([](const xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_EXPOSE; });
    }
    ~TestWindow() {
        if (c_) xcb_disconnect(c_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool Ready() const { return mapped_ && notice_ != XCB_ATOM_NONE; }
    int Depth() const { return depth_; }
    void* Handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)); }
    xcb_window_t Id() const { return window_; }
    // An id of this connection that names no window.
    void* UnusedHandle() { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(xcb_generate_id(c_))); }

    void Resize(int width, int height) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height)};
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(c_);
        // Without a window manager the server resizes at once; the reply orders it before the grabs.
        std::free(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
    }

    // Maps a black window over this one and takes it away again.
    void Cover() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t cover = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen->black_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, 1000, 1000, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c_, cover);
        xcb_destroy_window(c_, cover);
        std::free(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
    }

    // The window's pixels now, as 0xFFRRGGBB; an empty frame when they cannot be read.
    kv::VideoFrame Grab() {
        kv::VideoFrame f;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
        if (!g) return f;
        const int w = g->width, h = g->height;
        std::free(g);
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), ~0u),
            nullptr);
        if (!r) return f;
        // Depth 24 and 32 come as 32-bit pixels, least significant byte first on this server.
        if (xcb_get_image_data_length(r) == w * h * 4) {
            f.width = w;
            f.height = h;
            f.stride = 4 * w;
            f.pixels.assign(xcb_get_image_data(r), xcb_get_image_data(r) + f.stride * h);
            for (int i = 3; i < f.stride * h; i += 4)
                f.pixels[static_cast<std::size_t>(i)] = 0xFF;
        }
        std::free(r);
        return f;
    }

    // The next event `wanted` takes, within kPatience; other events are dropped.
    std::optional<xcb_generic_event_t> NextEvent(
        const std::function<bool(const xcb_generic_event_t*)>& wanted) {
        std::optional<xcb_generic_event_t> found;
        WaitUntil(
            [&] {
                while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                    if (!found && wanted(e)) found = *e;
                    std::free(e);
                    if (found) return true;
                }
                return xcb_connection_has_error(c_) != 0;
            },
            kPatience);
        return found;
    }

    // The next "KV_PLAY_NOTICE" message for this window.
    std::optional<xcb_client_message_event_t> NextNotice(std::chrono::milliseconds limit) {
        std::optional<xcb_client_message_event_t> found;
        WaitUntil(
            [&] {
                while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                        xcb_client_message_event_t m;
                        std::memcpy(&m, e, sizeof m);
                        if (m.type == notice_) found = m;
                    }
                    std::free(e);
                    if (found) return true;
                }
                return false;
            },
            limit);
        return found;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t notice_ = XCB_ATOM_NONE;
    int depth_ = 0;
    std::optional<xcb_generic_event_t> mapped_;
};

// Where the middle of frame `index`'s square lies in a picture `width` wide.
int SquareCentreX(int index, int width) {
    return ((kvtest::SquareX(kClip, index) + kvtest::kSquare / 2) % kClip.width) * width / kClip.width;
}

// Whether a grab of `width` x `height` shows the clip's picture over the whole window: its
// colour bars scaled to that size, and the square of frame `index` (any frame when negative).
::testing::AssertionResult ShowsClip(const kv::VideoFrame& grab, int width, int height, int index = -1) {
    if (grab.width != width || grab.height != height)
        return ::testing::AssertionFailure()
               << "grab is " << grab.width << "x" << grab.height << ", not " << width << "x" << height;
    const double match = kvtest::MatchRatio(grab, kClip, index < 0 ? 0 : index);
    if (match < 0.85) return ::testing::AssertionFailure() << "only " << match << " of the picture matches";
    const int y = height / 2;
    if (index >= 0) {
        const int x = SquareCentreX(index, width);
        if (!kvtest::ColourNear(grab.Pixel(x, y), 0xFF000000u, kvtest::kTolerance))
            return ::testing::AssertionFailure() << "no square at x " << x << " as in frame " << index;
        return ::testing::AssertionSuccess();
    }
    for (int x = 0; x < width; ++x)
        if (kvtest::ColourNear(grab.Pixel(x, y), 0xFF000000u, kvtest::kTolerance))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no square on the middle row";
}

class PlayHubWindowTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the test runs under tools/xvfb_run.sh)";
        window_.emplace(320, 240);
        ASSERT_TRUE(window_->Ready()) << "the test window did not come up";
        ASSERT_EQ(window_->Depth(), 24);
        recording_ = (dir_ / "clip.H264").string();
        ASSERT_NO_FATAL_FAILURE(kvtest::StartFamily(GetParam(), recording_, kClip, &port_));
        ASSERT_EQ(QUDA_PLAY_OpenFile(port_, recording_.c_str()), 1);
    }
    void TearDown() override {
        if (window_) {
            EXPECT_EQ(QUDA_PLAY_CleanUp(), 0);
        }
    }

    // Shows the picture at `pos` (0..1) of the file while paused; its frame number.
    int ShowAt(float pos) {
        EXPECT_EQ(QUDA_PLAY_SetPlayPos(port_, pos), 1);
        return QUDA_PLAY_GetCurrentFrameNum(port_);
    }
    // Waits until the window of `width` x `height` shows the clip (frame `index`, or any).
    ::testing::AssertionResult WindowShows(int width, int height, int index = -1) {
        kv::VideoFrame grab;
        if (WaitUntil([&] { return ShowsClip(grab = window_->Grab(), width, height, index); }, kPatience))
            return ::testing::AssertionSuccess();
        return ShowsClip(grab, width, height, index);
    }

    kvtest::TempDir dir_;
    std::optional<TestWindow> window_;
    std::string recording_;
    int port_ = 0;
};

TEST_P(PlayHubWindowTest, TheWindowShowsThePictureOnScreenScaledToItsSize) {
    ASSERT_EQ(QUDA_PLAY_Play(port_, window_->Handle()), 1);
    EXPECT_TRUE(WindowShows(320, 240)) << "playing";
    ASSERT_EQ(QUDA_PLAY_Pause(port_, 1), 1);
    // Two far-apart pictures while paused: a window left with the earlier one fails the later.
    for (const float pos : {0.5f, 0.8f}) {
        const int index = ShowAt(pos);
        EXPECT_TRUE(WindowShows(320, 240, index)) << "frame " << index;
    }
}

TEST_P(PlayHubWindowTest, AResizedOrUncoveredWindowIsDrawnAgain) {
    ASSERT_EQ(QUDA_PLAY_Play(port_, window_->Handle()), 1);
    ASSERT_EQ(QUDA_PLAY_Pause(port_, 1), 1);
    const int index = ShowAt(0.5f);
    ASSERT_TRUE(WindowShows(320, 240, index));
    struct Size {
        int width, height;
    };
    // While paused no new picture comes: the one on screen must follow the window, larger and
    // of another shape, then smaller than the picture.
    for (const Size s : {Size{480, 300}, Size{176, 144}}) {
        window_->Resize(s.width, s.height);
        EXPECT_TRUE(WindowShows(s.width, s.height, index)) << s.width << "x" << s.height << " paused";
    }
    // A window laid over it and taken away leaves black where it lay, until drawn again.
    window_->Cover();
    EXPECT_TRUE(WindowShows(176, 144, index)) << "uncovered";
    window_->Resize(400, 400);
    ASSERT_EQ(QUDA_PLAY_Pause(port_, 0), 1);
    EXPECT_TRUE(WindowShows(400, 400)) << "playing";
}

TEST_P(PlayHubWindowTest, TheEndOfTheFileArrivesAsTheNoticeMessage) {
    // The family's second port, so that the library's own port is not 0 (the stand-ins number
    // their ports from 0 up).
    int second = 0;
    ASSERT_EQ(QUDA_PLAY_GetPort(GetParam(), &second), 1);
    ASSERT_EQ(QUDA_PLAY_OpenFile(second, recording_.c_str()), 1);
    const unsigned int message = 0x0400 + 77;
    EXPECT_EQ(QUDA_PLAY_SetFileEndMsg(second, window_->UnusedHandle(), message), 0) << "no such window";
    ASSERT_EQ(QUDA_PLAY_SetFileEndMsg(second, window_->Handle(), message), 1);
    ASSERT_EQ(QUDA_PLAY_SetPlayPos(second, 0.8f), 1);
    ASSERT_EQ(QUDA_PLAY_Play(second, window_->Handle()), 1);
    const std::optional<xcb_client_message_event_t> notice = window_->NextNotice(3s);
    ASSERT_TRUE(notice.has_value()) << "no end-of-file message";
    EXPECT_EQ(notice->window, window_->Id());
    EXPECT_EQ(notice->format, 32);
    EXPECT_EQ(notice->data.data32[0], message);
    EXPECT_EQ(notice->data.data32[1], 1u) << "the library's own port";
    EXPECT_FLOAT_EQ(QUDA_PLAY_GetPlayedPos(second), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Types, PlayHubWindowTest, ::testing::Values(0, 2, 3, 4));

}  // namespace
