// The configuration pages end to end: Kelvane on Xvfb against the devsim program, driven over its
// control socket. The pages open from the device tree; a field changed on the basic, network,
// record, alarm input and FTP pages reaches the simulator's parameter store, read back with a
// client of the test's own; a value out of range is refused with the page's text and nothing is
// written; the basic page's upgrade sends a small image that the simulator receives whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "deviceconfig/ParamFields.h"
#include "deviceconfig/RegionGeometry.h"
#include "hub/HubControlSocket.h"
#include "sdk/sim/SimClient.h"
#include "support/DevsimProcess.h"
#include "support/KelvaneHome.h"
#include "support/KelvaneUnderTest.h"
#include "support/ProgramChild.h"
#include "support/TestUtil.h"
#include "wire/DeviceParams.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

template <class Block>
Block Decoded(const std::string& bytes) {
    Block block;
    EXPECT_TRUE(
        kv::DecodeParam(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), block));
    return block;
}

template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

class ConfigEndToEndTest : public ::testing::Test, protected kvtest::KelvaneUnderTest {
protected:
    void SetUp() override {
        if (!kvtest::HaveXServer()) GTEST_SKIP() << "Xvfb is not installed";
        devsim_.emplace(sim / "devsim.out");
        ASSERT_FALSE(devsim_->WaitReady().empty()) << devsim_->Output();
        control_ = devsim_->Control();
        auto world = devsim_->Devices();
        dvr_ = world["kly-dvr"];
        ASSERT_GT(dvr_.controlPort, 0) << devsim_->Output();
        kvtest::WriteFile(home / "Orvik.ini", kvtest::kAutoLoginIni);
        kvtest::WriteFile(home / "group.dat", R"(<Group name="Site">)" + GroupDevices(world) + "</Group>");
        // The wait for the device's restart after an upgrade, a second here.
        kelvane_.emplace(kvtest::OnXServer("1920x1080x24", {(kvtest::BinDir() / "Kelvane").string()}),
                         KelvaneEnv({{"QT_QPA_PLATFORM", "xcb"},
                                     {"KELVANE_UPGRADE_SETTLE_MS", "1000"},
                                     {"KELVANE_TIME_SCALE", "0.25"}}));
        ASSERT_TRUE(Eventually([&] { return Send("windows").find("OK") != std::string::npos; }, 20s));
        ASSERT_EQ(store_.Connect(dvr_.address, static_cast<std::uint16_t>(dvr_.controlPort)),
                  kv::sim::Status::Ok);
        ASSERT_EQ(store_.Login(static_cast<std::uint32_t>(dvr_.family), "admin", "1234", nullptr),
                  kv::sim::Status::Ok);
    }

    void TearDown() override { QuitKelvane(); }

    // The devices of the group file, from the simulator's world.
    virtual std::string GroupDevices(std::map<std::string, kvtest::DevsimDevice>& world) {
        return kvtest::GroupDevice("dvr", 1235, world["kly-dvr"], "admin", "1234", 4, {{0, 0}});
    }

    // A line of the window's state ("page", "host", "status", "progress"), without its word.
    std::string State(const std::string& word) {
        std::istringstream in(Send("cfg state"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(word + " ", 0) == 0) return line.substr(word.size() + 1);
        return {};
    }
    std::string Field(const std::string& label) {
        const std::string answer = Send("cfg get " + label);
        return answer.ends_with("\nOK\n") ? answer.substr(0, answer.size() - 4) : "?" + answer;
    }
    // Once the device is logged in, the tree's menu opens its pages on the basic page.
    void OpenPages(const std::string& name = "dvr", int id = 1235) {
        ASSERT_TRUE(Eventually(
            [&] {
                return std::regex_search(Send("state"), std::regex("device " + std::to_string(id) +
                                                                   " type \\d+ status \\d+ login 1"));
            },
            20s))
            << Send("state");
        Do("select deviceTree " + name);
        Do("treecmd 32865");
        ASSERT_TRUE(
            Eventually([&] { return State("page") == "basic parameters" && !Field("device name").empty(); }, 10s))
            << Send("cfg state");
    }
    // Shows a page from the tree and waits for its block to be read into it.
    void Show(const std::string& item, const std::string& title) {
        Do("cfg page " + item);
        ASSERT_TRUE(Eventually([&] { return State("page") == title && State("host").empty(); }, 10s))
            << Send("cfg state");
    }
    // Saves the shown page and waits for the page's answer: a save sent clears the status line
    // until its outcome is told.
    std::string Save() {
        Do("cfg click save");
        std::string status;
        EXPECT_TRUE(Eventually([&] { return !(status = State("status")).empty(); }, 10s))
            << Send("cfg state");
        return status;
    }
    std::string Stored(int type, int channel) {
        std::string block;
        EXPECT_EQ(
            store_.GetParam(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(channel), &block),
            kv::sim::Status::Ok);
        return block;
    }
    static std::string Success(int type) { return kv::cfg::PageForType(type)->successText; }
    std::string Devsimctl(const std::string& command) {
        kvtest::TempDir out;
        std::vector<std::string> args = {(kvtest::BinDir() / "devsimctl").string(), "--control", control_};
        std::istringstream words(command);
        for (std::string w; words >> w;)
            args.push_back(w);
        EXPECT_EQ(kvtest::RunToFile(args, out / "answer"), 0);
        return kvtest::ReadFile(out / "answer");
    }

    // The grid window's word in the program's state ("live", "away", ...; "empty" when none).
    std::string WindowStatus(int window) {
        std::smatch m;
        const std::string state = Send("state");
        if (!std::regex_search(state, m, std::regex("(?:^|\n)window " + std::to_string(window) + " status (\\S+)")))
            return "empty";
        return m[1];
    }
    // A page holds channel 0's video, taken from grid window 0, across four lost bounds of the
    // stream watch (2.5 s each at this time scale): pictures keep coming in the page each bound,
    // the grid window, which shows them too, says so ("live"), and no stream counts as lost or
    // is reopened.
    void HoldAcrossLostBounds(const std::function<std::uint64_t()>& pictures) {
        constexpr auto kLostBound = 2500ms;
        for (int bound = 0; bound < 4; ++bound) {
            const auto from = std::chrono::steady_clock::now();
            const std::uint64_t before = pictures();
            ASSERT_TRUE(Eventually(
                [&] { return std::chrono::steady_clock::now() - from >= kLostBound && pictures() > before; }, 20s))
                << "bound " << bound << ": no pictures in the page";
            EXPECT_EQ(WindowStatus(0), "live") << "bound " << bound << "\n" << Send("state");
        }
        EXPECT_NE(Send("state").find("stream-losses 0 stream-restarts 0"), std::string::npos) << Send("state");
    }

    std::optional<kvtest::DevsimProcess> devsim_;
    kvtest::DevsimDevice dvr_;
    std::string control_;
    kv::sim::SimClient store_{kv::sim::SimTimeouts{}};
};

TEST_F(ConfigEndToEndTest, PagesFromTheTreeSaveIntoTheDeviceRefuseWrongValuesAndUpgrade) {
    ASSERT_NO_FATAL_FAILURE(OpenPages());

    // Basic: the device's name.
    Do("cfg set device name\tlobby dvr");
    EXPECT_EQ(Save(), Success(PARAM_BASE));
    EXPECT_EQ(Text(Decoded<BaseParam>(Stored(PARAM_BASE, 0)).deviceName), "lobby dvr");

    // Network: a port out of range is refused with the page's text and nothing is written; a
    // port in range is saved.
    Show("network parameters", "network parameters");
    const std::string network = Stored(PARAM_NETWORK, 0);
    Do("cfg set web port\t70000");
    const std::string refused = Save();
    EXPECT_NE(refused.find("invalid value"), std::string::npos) << refused;
    EXPECT_NE(refused.find("web port"), std::string::npos) << refused;
    EXPECT_EQ(Stored(PARAM_NETWORK, 0), network);
    Do("cfg set web port\t8081");
    EXPECT_EQ(Save(), Success(PARAM_NETWORK));
    const auto net = Decoded<NetworkParam>(Stored(PARAM_NETWORK, 0));
    EXPECT_EQ(net.webPort, 8081);
    EXPECT_EQ(net.controlPort, Decoded<NetworkParam>(network).controlPort) << "a field not changed";

    // Record (the first channel's timer recording) and the first alarm input: a check and a choice.
    Show("#0 Timer Recording", "Timer Recording");
    const bool recording = Field("enable") == "1";
    Do(std::string("cfg set enable\t") + (recording ? "0" : "1"));
    EXPECT_EQ(Save(), Success(PARAM_RECORD));
    EXPECT_EQ(Decoded<RecordParam>(Stored(PARAM_RECORD, 0)).recordEnabled, recording ? 0 : 1);

    // Capture: the shipped device's software is new enough for the page (its model text ends
    // in the version the page asks for).
    Show("#0 capture parameters", "capture parameters");
    EXPECT_EQ(State("status").find("Version is too low"), std::string::npos) << Send("cfg state");

    Show("sensor1", "sensor");
    const bool open = Field("sensor type") == "0";
    Do(std::string("cfg set sensor type\t") + (open ? "1" : "0"));
    EXPECT_EQ(Save(), Success(PARAM_SENSOR));
    EXPECT_EQ(Decoded<SensorParam>(Stored(PARAM_SENSOR, 0)).sensorType, open ? 1 : 0);

    // FTP: server and port.
    Show("FTP settings", "FTP settings");
    Do("cfg set server\tftp.site.lan");
    Do("cfg set port\t2121");
    EXPECT_EQ(Save(), Success(PARAM_FTP));
    const auto ftp = Decoded<FtpParam>(Stored(PARAM_FTP, 0));
    EXPECT_EQ(Text(ftp.server), "ftp.site.lan");
    EXPECT_EQ(ftp.port, 2121);

    // The basic page's upgrade: three pieces reach the simulator whole, the bar counts the wait
    // for the restart and the page says the upgrade succeeded.
    std::string image(2500, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + i / 251);
    const fs::path file = sim / "kv-fw.bin";
    kvtest::WriteFile(file, image);
    Show("basic parameters", "basic parameters");
    Do("cfg file " + file.string());
    Do("cfg click upgrade");
    std::set<std::string> progress;
    std::string status;
    ASSERT_TRUE(Eventually(
        [&] {
            progress.insert(State("progress"));
            status = State("status");
            return status == "updated success" || status == "update fail";
        },
        20s))
        << Send("cfg state");
    EXPECT_EQ(status, "updated success");
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const std::string& p) {
        return p.ends_with("/300");
    })) << "the wait after the upload showed no progress";
    char expected[96];
    std::snprintf(expected, sizeof expected, "kv-fw.bin 2500 bytes 3 pieces crc32 %08x\nOK\n", Crc32(image));
    EXPECT_EQ(Devsimctl("firmware kly-dvr"), expected);
}

// The device's own recording to its SD card (the second channel's "Timer Recording" page):
// the page shows what the device holds, a change of storage, overwrite and piece length is
// saved, the simulator's store holds it with the bytes not shown as they were, and the page
// shows the store's values after the save. The first channel's record is untouched.
TEST_F(ConfigEndToEndTest, SdCardRecordingPageShowsWhatTheDeviceHoldsAndSavesTheChange) {
    RecordParam held = Decoded<RecordParam>(Stored(PARAM_RECORD, 1));
    held.recordEnabled0 = held.recordEnabled = 1;
    held.autoOverwrite = 1;
    held.storageTargets = 10;  // SD card only
    held.packageSeconds = 900;
    held.schedule[2] = DaySegment{1, 8, 30, 0, 17, 45, 0, 0};
    std::string bytes(RecordParam::kSize, '\0');
    kv::EncodeParam(held, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(store_.SetParam(PARAM_RECORD, 1, bytes), kv::sim::Status::Ok);
    const std::string firstChannel = Stored(PARAM_RECORD, 0);

    ASSERT_NO_FATAL_FAILURE(OpenPages());
    Show("#1 Timer Recording", "Timer Recording");
    const std::map<std::string, std::string> shown = {{"enable", "1"},
                                                      {"utomatic coverage(when free space is not enought )", "1"},
                                                      {"sd card", "1"},
                                                      {"upload to ftp", "0"},
                                                      {"record pack time(second):", "900"}};
    for (const auto& [label, value] : shown)
        EXPECT_EQ(Field(label), value) << label;

    Do("cfg set sd card\t0");
    Do("cfg set upload to ftp\t1");
    Do("cfg set utomatic coverage(when free space is not enought )\t0");
    Do("cfg set record pack time(second):\t1800");
    EXPECT_EQ(Save(), Success(PARAM_RECORD));
    const std::string after = Stored(PARAM_RECORD, 1);
    const auto saved = Decoded<RecordParam>(after);
    EXPECT_EQ(saved.storageTargets, 1) << "FTP upload only";
    EXPECT_EQ(saved.autoOverwrite, 0);
    EXPECT_EQ(saved.packageSeconds, 1800);
    EXPECT_EQ(saved.recordEnabled, 1);
    EXPECT_EQ(saved.recordEnabled0, 1);
    EXPECT_TRUE(saved.schedule == held.schedule) << "the weekly table went back as read";
    EXPECT_EQ(after.substr(60), bytes.substr(60).replace(8, 2, after.substr(68, 2))) << "bytes not shown";
    EXPECT_EQ(Stored(PARAM_RECORD, 0), firstChannel);

    // The page reads the block again after the save: what it shows is the device's.
    const std::map<std::string, std::string> readBack = {{"enable", "1"},
                                                         {"utomatic coverage(when free space is not enought )", "0"},
                                                         {"sd card", "0"},
                                                         {"upload to ftp", "1"},
                                                         {"record pack time(second):", "1800"}};
    for (const auto& [label, value] : readBack)
        EXPECT_TRUE(Eventually([&] { return Field(label) == value; }, 10s)) << label << ": " << Field(label);
    // Another page and back: still the device's values.
    Show("basic parameters", "basic parameters");
    Show("#1 Timer Recording", "Timer Recording");
    for (const auto& [label, value] : readBack)
        EXPECT_EQ(Field(label), value) << label;
}

// The mask page over the channel's live video: the video moves from its grid window into the
// page's mask window, a mask drawn with the mouse reaches the simulator's store in the mask frame
// of the channel's video size, and the plain motion block is saved as well. With
// KV_REGION_SHOT=<png> the screen is saved with the masks over the moving picture.
TEST_F(ConfigEndToEndTest, AMaskDrawnOverTheLiveVideoReachesTheDevice) {
    ASSERT_TRUE(Eventually(
        [&] { return Send("grid").find("window 0 device 1235 channel 0 playing 1") != std::string::npos; },
        20s))
        << Send("grid");
    ASSERT_NO_FATAL_FAILURE(OpenPages());

    Show("Video shielding parameters", "Video shielding parameters");
    int w = 0, h = 0;
    const auto painted = [&] {
        std::istringstream in(Send("cfg window"));
        std::uint64_t frames = 0;
        in >> w >> h >> frames;
        return frames;
    };
    // The channel's pictures now reach the mask window, and stay there.
    ASSERT_TRUE(Eventually([&] { return painted() > 3; }, 10s)) << Send("cfg window");
    ASSERT_NO_FATAL_FAILURE(HoldAcrossLostBounds(painted));
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    // The simulator's channels are CIF (size code 2).
    const auto scales = kv::cfg::ScalesFor(2, w, h, {});
    const auto first = kv::cfg::MaskFromDrag(w / 8, h / 6, w / 2, h / 2, w, h, 2, scales);
    const auto second = kv::cfg::MaskFromDrag(w - 40, h - 30, w * 5 / 8, h * 2 / 3, w, h, 2, scales);
    Do("cfg enable 1");
    Do("cfg draw " + std::to_string(w / 8) + " " + std::to_string(h / 6) + " " + std::to_string(w / 2) + " " +
       std::to_string(h / 2));
    Do("cfg area 3");
    Do("cfg draw " + std::to_string(w - 40) + " " + std::to_string(h - 30) + " " + std::to_string(w * 5 / 8) +
       " " + std::to_string(h * 2 / 3));
    EXPECT_EQ(Save(), Success(PARAM_MASK));
    const auto mask = Decoded<MaskParam>(Stored(PARAM_MASK, 0));
    EXPECT_EQ(mask.areas[0].enabled, 1);
    EXPECT_EQ(
        (kv::cfg::MaskRect{mask.areas[0].x, mask.areas[0].y, mask.areas[0].width, mask.areas[0].height}),
        first);
    EXPECT_EQ(mask.areas[2].enabled, 0);
    EXPECT_EQ(
        (kv::cfg::MaskRect{mask.areas[2].x, mask.areas[2].y, mask.areas[2].width, mask.areas[2].height}),
        second);
    EXPECT_GT(first.width, 0);
    if (const char* shot = std::getenv("KV_REGION_SHOT")) {
        // A few more pictures of the moved video, with the frames over them.
        const std::uint64_t now = painted();
        EXPECT_TRUE(Eventually([&] { return painted() > now + 10; }, 10s));
        EXPECT_EQ(Send(std::string("screenshot ") + shot), "OK\n");
    }

    // The plain motion block (this program's login type): a changed value is written.
    Show("motion detection parameters", "motion detection parameters");
    const bool on = Field("open motion detection") == "1";
    Do(std::string("cfg set open motion detection\t") + (on ? "0" : "1"));
    EXPECT_EQ(Save(), Success(PARAM_MOTION));
    EXPECT_EQ(Decoded<MotionParam>(Stored(PARAM_MOTION, 0)).enabled, on ? 0 : 1);

    // The second channel is in no grid window: its mask page opens it on its own.
    Do("cfg page #1 Video shielding parameters");
    const std::uint64_t shown = painted();
    EXPECT_TRUE(Eventually([&] { return painted() > shown + 3; }, 10s)) << Send("cfg window");
    EXPECT_EQ(State("host"), "") << Send("cfg state");

    // Leaving the pages gives the video back to its grid window, live within 3 s, and stops the
    // channel the page opened (its answer waits on the device's worker: a loaded machine's bound).
    Show("basic parameters", "basic parameters");
    EXPECT_TRUE(Eventually([&] { return WindowStatus(0) == "live"; }, 3s)) << Send("state");
    EXPECT_TRUE(Eventually(
        [&] { return Send("grid").find("window 0 device 1235 channel 0 playing 1") != std::string::npos; },
        10s));
    EXPECT_TRUE(Eventually(
        [&] { return std::regex_search(Send("state"), std::regex("device 1235 type \\d+ status 4 login 1 playing 1 ")); },
        10s))
        << Send("state");
}

// The motion page's picture holds the channel's stream: the grid window mirrors it, the
// lost-video watch leaves it in the page across its bounds, and it goes back to the grid window
// when another channel's motion page is chosen (which opens that channel for itself) and when
// the page hides.
TEST_F(ConfigEndToEndTest, MotionPageHoldsTheChannelsStreamUntilItLetsItGo) {
    ASSERT_TRUE(Eventually(
        [&] { return Send("grid").find("window 0 device 1235 channel 0 playing 1") != std::string::npos; },
        20s))
        << Send("grid");
    ASSERT_NO_FATAL_FAILURE(OpenPages());
    const auto painted = [&] {
        std::istringstream in(Send("cfg window"));
        int w = 0, h = 0;
        std::uint64_t frames = 0;
        in >> w >> h >> frames;
        return frames;
    };
    const auto holder = [&](int channel) {
        std::smatch m;
        const std::string state = Send("state");
        return std::regex_search(state, m,
                                 std::regex("holder device 1235 channel " + std::to_string(channel) +
                                            " status (\\S+) pictures \\d+ by page preview"))
                   ? std::string(m[1])
                   : std::string("none");
    };

    Show("motion detection parameters", "motion detection parameters");
    // The watch looks twice a second: the holder reads live once it has seen the pictures.
    ASSERT_TRUE(Eventually([&] { return painted() > 3 && holder(0) == "live"; }, 10s))
        << Send("cfg window") << Send("state");
    ASSERT_NO_FATAL_FAILURE(HoldAcrossLostBounds(painted));
    EXPECT_EQ(holder(0), "live") << Send("state");

    // Another channel: channel 0 goes back to its grid window, channel 1 (in no grid window)
    // draws in the page.
    Do("cfg page #1 motion detection parameters");
    EXPECT_TRUE(Eventually([&] { return holder(0) == "none" && WindowStatus(0) == "live"; }, 3s))
        << Send("state");
    const std::uint64_t shown = painted();
    EXPECT_TRUE(Eventually([&] { return painted() > shown + 3 && holder(1) == "live"; }, 10s))
        << Send("cfg window") << Send("state");

    // Back on channel 0, then the page hides: the grid window is live again, channel 1 stops.
    Show("motion detection parameters", "motion detection parameters");
    EXPECT_TRUE(Eventually([&] { return WindowStatus(0) == "live" && holder(0) == "live"; }, 10s))
        << Send("state");
    Show("basic parameters", "basic parameters");
    EXPECT_TRUE(Eventually([&] { return WindowStatus(0) == "live"; }, 3s)) << Send("state");
    EXPECT_TRUE(Eventually([&] { return holder(0) == "none" && holder(1) == "none"; }, 3s)) << Send("state");
    EXPECT_NE(Send("state").find("stream-losses 0 stream-restarts 0"), std::string::npos) << Send("state");
}

// The video page shows the channel's live picture, and a colour slider reaches the device's
// store once per value it settles on: values moved while a write runs collapse into the last.
TEST_F(ConfigEndToEndTest, VideoPagePreviewsLiveAndWritesEachSettledColourOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenPages());
    Show("#0 video parameters", "video parameters");

    // The preview: frames painted, and the picture differs between two grabs.
    auto preview = [&](std::string* digest) {
        std::smatch m;
        const std::string answer = Send("cfg preview");
        if (!std::regex_search(answer, m, std::regex(R"(frames (\d+) digest (\w+))"))) return 0L;
        *digest = m[2];
        return std::stol(m[1]);
    };
    std::string first, second;
    ASSERT_TRUE(Eventually([&] { return preview(&first) > 0; }, 20s)) << Send("cfg preview");
    EXPECT_TRUE(Eventually([&] { return preview(&second) > 0 && second != first; }, 20s))
        << "the preview shows a still picture";
    if (const char* shots = std::getenv("KV_VIDEO_PAGE_SHOT")) Do(std::string("screenshot ") + shots);
    // The preview stays live while the page shows, and so does the grid window that mirrors it.
    ASSERT_TRUE(Eventually([&] { return WindowStatus(0) == "live"; }, 20s));
    ASSERT_NO_FATAL_FAILURE(HoldAcrossLostBounds([&] {
        std::string digest;
        return static_cast<std::uint64_t>(preview(&digest));
    }));

    auto writes = [&] {
        int n = 0;
        for (const auto& line : kvtest::Lines(Devsimctl("log kly-dvr")))
            n += line.find("parameter block 8 set") != std::string::npos;
        return n;
    };
    auto brightness = [&] { return static_cast<int>(static_cast<std::uint8_t>(Stored(PARAM_VIDEO, 0)[0])); };
    const int before = writes();
    const int target = brightness() == 77 ? 78 : 77;
    Do("cfg set brightness slider\t" + std::to_string(target));
    ASSERT_TRUE(Eventually([&] { return brightness() == target; }, 10s));
    EXPECT_EQ(writes(), before + 1) << "one settled value, one write";
    EXPECT_EQ(Field("brightness"), std::to_string(target)) << "the edit beside the slider follows it";

    // A drag: forty values in a row; the store ends at the last, with no more writes than values.
    const int dragged = writes();
    for (int v = 100; v <= 140; ++v)
        Do("cfg set brightness slider\t" + std::to_string(v));
    ASSERT_TRUE(Eventually([&] { return brightness() == 140; }, 10s));
    const int drag = writes() - dragged;
    EXPECT_GE(drag, 1);
    EXPECT_LE(drag, 41);
    // The same value again writes nothing.
    Do("cfg set brightness slider\t140");
    Do("cfg set hue slider\t" + Field("hue slider"));
    EXPECT_EQ(Send("cfg state").find("updated fialure"), std::string::npos);
    EXPECT_EQ(writes() - dragged, drag);
    EXPECT_EQ(Send("cfg get brightness slider"), "140\nOK\n");

    // The pages closed, the grid window is live again.
    Show("basic parameters", "basic parameters");
    EXPECT_TRUE(Eventually([&] { return WindowStatus(0) == "live"; }, 3s)) << Send("state");
}

}  // namespace

namespace {

// The shipped world's maker's DVR and camera, and three devices of families without parameter
// blocks.
class ConfigFamiliesEndToEndTest : public ConfigEndToEndTest {
protected:
    std::string GroupDevices(std::map<std::string, kvtest::DevsimDevice>& world) override {
        return kvtest::GroupDevice("dvr", 1235, world["kly-dvr"], "admin", "1234", 1, {}) +
               kvtest::GroupDevice("ipc", 1236, world["kly-ipc"], "admin", "", 1, {}) +
               kvtest::GroupDevice("langchi", 1237, world["langchi-dvs"], "admin", "1234", 1, {}) +
               kvtest::GroupDevice("qv", 1238, world["qv-cam"], "admin", "1234", 1, {}) +
               kvtest::GroupDevice("js", 1239, world["js-ipc"], "admin", "1234", 1, {});
    }
    // What probe reads of the device's network block.
    std::string ProbeNetwork(const kvtest::DevsimDevice& d, const std::string& password) {
        kvtest::TempDir out;
        const int rc = kvtest::RunToFile(
            {(kvtest::BinDir() / "probe").string(), "--type", std::to_string(d.family), "--address",
             d.address, "--port", std::to_string(d.controlPort), "--media-port", std::to_string(d.mediaPort),
             "--password", password, "--param-get", "1", "--timeout-scale", "0.5"},
            out / "probe.txt");
        const std::string report = kvtest::ReadFile(out / "probe.txt");
        EXPECT_EQ(rc, 0) << report;
        return report;
    }
};

TEST_F(ConfigFamiliesEndToEndTest, NetworkPagesShowTheDevicesAddressAndOtherFamiliesSayWhyNothingOpens) {
    auto world = devsim_->Devices();
    const struct {
        const char* name;
        int id;
        const char* device;
        const char* password;
        const char* gateway;
        const char* gatewayBytes;  // in the block, first octet most significant
    } makers[] = {{"dvr", 1235, "kly-dvr", "1234", "127.0.0.254", "fe00007f"},
                  {"ipc", 1236, "kly-ipc", "", "127.0.0.253", "fd00007f"}};
    for (const auto& m : makers) {
        SCOPED_TRACE(m.device);
        const kvtest::DevsimDevice d = world[m.device];
        ASSERT_NO_FATAL_FAILURE(OpenPages(m.name, m.id));
        Show("network parameters", "network parameters");
        EXPECT_TRUE(Eventually([&] { return Field("IP address") == d.address; }, 10s)) << Field("IP address");
        Do(std::string("cfg set gateway\t") + m.gateway);
        EXPECT_EQ(Save(), Success(PARAM_NETWORK));
        EXPECT_EQ(Field("gateway"), m.gateway);
        const std::string report = ProbeNetwork(d, m.password);
        // probe prints the block's first 64 bytes in hex: the gateway is bytes 12 to 15.
        const auto at = report.find("param get: ok type 1 ");
        ASSERT_NE(at, std::string::npos) << report;
        EXPECT_EQ(report.substr(at + 21 + 24, 8), m.gatewayBytes) << report;
        EXPECT_NE(report.find("network address " + d.address), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("gateway ") + m.gateway + "\n"), std::string::npos) << report;
        Do("cmd 32785");  // back to the live preview
    }

    // Families without parameter blocks: the pages do not open; the remote configuration's
    // window (or, for JS, the notice) says that its component is not installed.
    const struct {
        const char* name;
        int id;
        const char* shows;  // the class of the window that tells why
    } others[] = {{"langchi", 1237, "CRemoteConfigDlg"},
                  {"qv", 1238, "CRemoteConfigDlg"},
                  {"js", 1239, "CMessageBoxDlg"}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        Do(std::string("select deviceTree ") + o.name);
        Do("treecmd 32865");
        // The window is whole on the screen (the notice slides in from the screen's bottom).
        const std::regex shown(std::string(o.shows) + "\t[^\t]*\t\\d+,(\\d+),\\d+,(\\d+)");
        ASSERT_TRUE(Eventually(
            [&] {
                std::smatch m;
                const std::string windows = Send("windows");
                return std::regex_search(windows, m, shown) && std::stoi(m[1]) + std::stoi(m[2]) <= 1080;
            },
            10s))
            << Send("windows");
        EXPECT_NE(State("page"), "basic parameters") << Send("cfg state");
        const std::string shot = std::getenv("KV_FAMILY_SHOT") ? std::getenv("KV_FAMILY_SHOT") : "";
        if (!shot.empty()) Send("screenshot " + shot + "-" + o.name + ".png");
        if (std::string(o.shows) == "CRemoteConfigDlg") Do("close CRemoteConfigDlg");
    }
}

}  // namespace
