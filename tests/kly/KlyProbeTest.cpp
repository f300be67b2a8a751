// The probe tool end to end: against an in-process simulator its payload file is checked
// by ffprobe, and against devsim with the shipped world it reaches every device of the
// maker's family.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "SimTestWorld.h"
#include "sdk/sim/SimServer.h"
#include "support/DevsimProcess.h"
#include "support/SimTestKit.h"

namespace {

using namespace std::chrono_literals;

using kvtest::Lines;
using kvtest::RunToFile;

// Full path of a built program in the test binary directory.
std::string Program(const char* name) {
    return (kvtest::BinDir() / name).string();
}

// The probe writes the elementary stream and an index of its packets. ffprobe must find the same
// key frames in the same order, and as many frames as the index has lines.
TEST(KlyProbe, ThePayloadFileIsTheStreamFfprobeSeesWithTheSameKeyFrames) {
    const auto clips = kvtest::BinDir() / "clips";
    // Skipped, not failed, where the clips or ffprobe are absent.
    if (!std::filesystem::exists(clips / "d1.h264") || !std::filesystem::exists("/usr/bin/ffprobe"))
        GTEST_SKIP() << "needs the encoded clips and ffprobe";
    kv::sim::WorldConfig world;
    auto dev = simtest::Device("kly-a", 1, 2);
    // Both main streams play the d1 clip at 25 frames a second.
    dev.mainStreams.assign(2, kv::sim::StreamConfig{"d1.h264", 25});
    world.devices.push_back(dev);
    std::string error;
    const auto server = kvtest::StartSimServer(world, clips, &error);
    ASSERT_TRUE(server) << error;
    const auto ep = server->Endpoint("kly-a");
    kvtest::TempDir dir;
    // 2345 bytes of 'f'; the simulator's stored firmware size is checked against it below.
    kvtest::WriteFile(dir / "fw.bin", std::string(2345, 'f'));
    const auto out = dir / "probe.txt";
    // One probe run: login, 1.5 s of live video from channel 1, two PTZ commands, a parameter set
    // and its check, and a firmware upload, with every wait at half its length.
    const int rc = RunToFile({Program("probe"),
                              "--type",
                              "1",
                              "--address",
                              ep->address,
                              "--port",
                              std::to_string(ep->controlPort),
                              "--media-port",
                              std::to_string(ep->mediaPort),
                              "--password",
                              "1234",
                              "--channel",
                              "1",
                              "--live",
                              "1.5",
                              "--payload",
                              (dir / "live.h264").string(),
                              "--index",
                              (dir / "live.idx").string(),
                              "--ptz",
                              "6:20:0",
                              "--ptz",
                              "0",
                              "--param-set",
                              "8:0:01020304",
                              "--firmware",
                              (dir / "fw.bin").string(),
                              "--timeout-scale",
                              "0.5"},
                             out);
    const std::string report = kvtest::ReadFile(out);
    // The report is printed on failure, so a failing step can be read from it.
    ASSERT_EQ(rc, 0) << report;
    EXPECT_NE(report.find("login: ok"), std::string::npos) << report;
    EXPECT_NE(report.find("message device 1 code 0x3 length 4 1"), std::string::npos) << report;
    EXPECT_NE(report.find("param check: ok 01020304"), std::string::npos) << report;
    EXPECT_EQ(server->LastFirmware("kly-a")->size, 2345u);
    // The probe sent two --ptz commands, so the device logs two.
    EXPECT_EQ(server->PtzLog("kly-a").size(), 2u);

    // Which packets the probe saw flagged as key frames, in order.
    std::string flagged;
    // Each index line ends in '1' for a key frame. The string holds one letter per packet, 'K' or
    // '_', in stream order.
    for (const auto& line : Lines(kvtest::ReadFile(dir / "live.idx")))
        flagged += line.back() == '1' ? 'K' : '_';
    // 1.5 s at 25 frames a second gives about 37 packets, so more than 25 shows that the live span
    // was really played.
    ASSERT_GT(flagged.size(), 25u);

    const auto packetsOut = dir / "packets.txt";
    // With csv=p=0, each packet's line begins with its flags, where 'K' marks a key frame.
    ASSERT_EQ(RunToFile({"/usr/bin/ffprobe", "-v", "error", "-f", "h264", "-show_packets", "-show_entries",
                         "packet=flags", "-of", "csv=p=0", (dir / "live.h264").string()},
                        packetsOut),
              0);
    std::string keys;
    for (const auto& line : Lines(kvtest::ReadFile(packetsOut)))
        if (!line.empty()) keys += line[0] == 'K' ? 'K' : '_';
    // Same length and same key-frame positions.
    EXPECT_EQ(keys, flagged);

    const auto framesOut = dir / "frames.txt";
    ASSERT_EQ(
        RunToFile({"/usr/bin/ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-select_streams", "v:0",
                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", (dir / "live.h264").string()},
                  framesOut),
        0);
    // Every packet of the index holds exactly one frame.
    EXPECT_EQ(std::stoul(kvtest::ReadFile(framesOut)), flagged.size());
}

TEST(KlyProbe, EveryMakersDeviceOfTheShippedWorldAnswersTheProbe) {
    if (!std::filesystem::exists(kvtest::BinDir() / "clips" / "d1.h264"))
        GTEST_SKIP() << "needs the encoded clips";
    kvtest::TempDir dir;
    // A short reboot time keeps devsim's restarts quick.
    kvtest::DevsimProcess devsim(dir / "devsim.txt", {"--reboot-ms", "300"});
    // Empty when devsim never became ready; its own log is printed then.
    const auto lines = devsim.WaitReady();
    ASSERT_FALSE(lines.empty()) << kvtest::ReadFile(dir / "devsim.txt");
    std::string searchPort;
    struct Kly {
        std::string name, address, port, media;
        unsigned type;
    };
    std::vector<Kly> devices;
    // Device lines give name, family, address:port and media port; only families 1 and 4 are kept.
    // The "ready" line ends with the search port.
    for (const auto& l : lines) {
        char name[64], address[64];
        unsigned family, port, media;
        if (std::sscanf(l.c_str(), "device %63s family %u %63[0-9.]:%u media %u", name, &family, address,
                        &port, &media) == 5 &&
            (family == 1 || family == 4))
            devices.push_back({name, address, std::to_string(port), std::to_string(media), family});
        if (l.rfind("ready ", 0) == 0) searchPort = l.substr(l.rfind(' ') + 1);
    }
    // The shipped world's maker's devices: a DVR with H.264, a camera with H.265 and a device
    // listed on the platform, which plays through the maker's library too.
    ASSERT_EQ(devices.size(), 3u);
    // kly-ipc takes an empty password; at() fails loudly for a device the test does not know.
    const std::map<std::string, std::string> passwords = {
        {"kly-dvr", "1234"}, {"kly-ipc", ""}, {"klyplt-relay", "1234"}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        const auto out = dir / (d.name + ".txt");
        // The family number found in devsim's line is passed as the probe's --type.
        const int rc = RunToFile({Program("probe"),
                                  "--type",
                                  std::to_string(d.type),
                                  "--address",
                                  d.address,
                                  "--port",
                                  d.port,
                                  "--media-port",
                                  d.media,
                                  "--password",
                                  passwords.at(d.name),
                                  "--live",
                                  "1",
                                  "--payload",
                                  (dir / (d.name + ".es")).string(),
                                  "--ptz",
                                  "24:0:0",
                                  "--ptz",
                                  "0",
                                  "--param-get",
                                  "0",
                                  "--param-get",
                                  "8",
                                  "--timeout-scale",
                                  "0.5"},
                                 out, {"KV_DEVSIM_SEARCH=127.0.0.1:" + searchPort});
        const std::string report = kvtest::ReadFile(out);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_NE(report.find("live open: ok"), std::string::npos) << report;
        // More than 1000 bytes of stream shows that live video flowed, not only a successful open.
        EXPECT_GT(std::filesystem::file_size(dir / (d.name + ".es")), 1000u) << report;
    }
    const auto out = dir / "search.txt";
    ASSERT_EQ(RunToFile({Program("probe"), "--type", "1", "--search", "1", "--timeout-scale", "0.5"}, out,
                        {"KV_DEVSIM_SEARCH=127.0.0.1:" + searchPort}),
              0);
    const std::string report = kvtest::ReadFile(out);
    EXPECT_NE(report.find("search: ok 2 device(s)"), std::string::npos) << report;
    EXPECT_NE(report.find("127.0.0.11"), std::string::npos) << report;
    EXPECT_NE(report.find("127.0.0.12"), std::string::npos) << report;
}

}  // namespace
