// The probe tool against devsim with the shipped world, for each vendor family of the
// XiongMai, Hikvision, I8, LangChi, JS and QV adapters: it logs in, opens live video (whose
// payload ffprobe reads as H.264 with the same key frames the packets mark, except for
// Hikvision, which only draws), moves the camera and, where the family has one, finds the
// device by LAN search.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace {

using kvtest::Lines;
using kvtest::RunToFile;

std::string Program(const char* name) {
    return (kvtest::BinDir() / name).string();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Shipped {
    std::string address, port, media;
};

struct Family {
    const char* device;  // the shipped world's device of the family
    int type;
    const char* password;
    const char* stream;  // the H.264 stream of the device
    bool delivers;       // hands packets to the data callback
    bool searches;       // has a LAN search
};

TEST(VendorFamiliesProbe, EveryFamilyLogsInPlaysMovesAndIsFound) {
    if (!std::filesystem::exists(kvtest::BinDir() / "clips" / "d1.h264") ||
        !std::filesystem::exists("/usr/bin/ffprobe"))
        GTEST_SKIP() << "needs the encoded clips and ffprobe";
    kvtest::TempDir dir;
    kvtest::DevsimProcess devsim(dir / "devsim.txt");
    const auto lines = devsim.WaitReady();
    ASSERT_FALSE(lines.empty()) << kvtest::ReadFile(dir / "devsim.txt");
    std::map<std::string, Shipped> shipped;
    std::string searchPort;
    for (const auto& l : lines) {
        char name[64], address[64];
        unsigned family, port, media;
        if (std::sscanf(l.c_str(), "device %63s family %u %63[0-9.]:%u media %u", name, &family, address,
                        &port, &media) == 5)
            shipped[name] = {address, std::to_string(port), std::to_string(media)};
        if (l.rfind("ready ", 0) == 0) searchPort = l.substr(l.rfind(' ') + 1);
    }
    ASSERT_FALSE(searchPort.empty());
    const std::vector<std::string> env = {"KV_DEVSIM_SEARCH=127.0.0.1:" + searchPort};

    const Family families[] = {
        {"xm-ipc", 5, "", "main", true, true},
        {"hik-nvr", 6, "12345", "main", false, false},
        {"i8-nvr", 3, "888888", "main", true, true},
        {"langchi-dvs", 2, "admin", "main", true, true},
        {"js-ipc", 11, "", "sub", true, true},  // its main stream is H.265
        // Served with the QV family's own protocols; its search is a multicast one.
        {"qv-cam", 10, "admin", "main", true, false},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.device);
        ASSERT_EQ(shipped.count(f.device), 1u);
        const Shipped& d = shipped.at(f.device);
        const auto out = dir / (std::string(f.device) + ".txt");
        const auto payload = dir / (std::string(f.device) + ".h264");
        const auto index = dir / (std::string(f.device) + ".idx");
        const int rc = RunToFile({Program("probe"),
                                  "--type",
                                  std::to_string(f.type),
                                  "--address",
                                  d.address,
                                  "--port",
                                  d.port,
                                  "--media-port",
                                  d.media,
                                  "--password",
                                  f.password,
                                  "--stream",
                                  f.stream,
                                  "--live",
                                  "1.5",
                                  "--payload",
                                  payload.string(),
                                  "--index",
                                  index.string(),
                                  "--ptz",
                                  "3:20:0",
                                  "--ptz",
                                  "0",
                                  "--timeout-scale",
                                  "0.5"},
                                 out, env);
        const std::string report = kvtest::ReadFile(out);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_TRUE(Has(report, "login: ok")) << report;
        EXPECT_TRUE(Has(report, "live open: ok")) << report;
        EXPECT_TRUE(Has(report, "live stop: ok")) << report;
        EXPECT_FALSE(Has(report, " 0 pictures shown")) << "the picture is drawn\n" << report;
        if (!f.delivers) {
            EXPECT_TRUE(Has(report, "live: 0 packets")) << "the family draws and hands nothing back\n"
                                                        << report;
            EXPECT_FALSE(Has(report, "message device")) << report;
            continue;
        }
        // The packets' video is H.264 that ffprobe reads, its key pictures those marked 7.
        std::string flagged;
        for (const auto& line : Lines(kvtest::ReadFile(index)))
            if (!line.empty()) flagged += line.back() == '1' ? 'K' : '_';
        ASSERT_GT(flagged.size(), 10u) << report;
        const auto packetsOut = dir / (std::string(f.device) + ".packets");
        ASSERT_EQ(RunToFile({"/usr/bin/ffprobe", "-v", "error", "-f", "h264", "-show_packets",
                             "-show_entries", "packet=flags", "-of", "csv=p=0", payload.string()},
                            packetsOut),
                  0);
        std::string keys;
        for (const auto& line : Lines(kvtest::ReadFile(packetsOut)))
            if (!line.empty()) keys += line[0] == 'K' ? 'K' : '_';
        // Before the first key picture (a stream may start mid-group) ffprobe cannot find the
        // picture borders without the parameter sets: compare from the first key picture on.
        ASSERT_NE(flagged.find('K'), std::string::npos) << report;
        ASSERT_NE(keys.find('K'), std::string::npos);
        EXPECT_EQ(keys.substr(keys.find('K')), flagged.substr(flagged.find('K')));
    }

    {
        // The QV family checks its login with a command of its own: a wrong password fails it.
        const Shipped& d = shipped.at("qv-cam");
        const auto out = dir / "qv-cam.wrong.txt";
        EXPECT_EQ(1, RunToFile({Program("probe"), "--type", "10", "--address", d.address, "--port", d.port,
                                "--password", "wrong", "--ptz", "0"},
                               out, env));
        EXPECT_TRUE(Has(kvtest::ReadFile(out), "login: FAILED")) << kvtest::ReadFile(out);
    }

    for (const auto& f : families) {
        if (!f.searches) continue;
        SCOPED_TRACE(f.device);
        const auto out = dir / (std::string(f.device) + ".search.txt");
        EXPECT_EQ(RunToFile({Program("probe"), "--type", std::to_string(f.type), "--search", "2.5",
                             "--timeout-scale", "0.5"},
                            out, env),
                  0);
        const std::string report = kvtest::ReadFile(out);
        EXPECT_TRUE(Has(report, "search: ok")) << report;
        EXPECT_TRUE(Has(report, "found type " + std::to_string(f.type) + " ")) << report;
        EXPECT_TRUE(Has(report, " control " + shipped.at(f.device).port + " ")) << report;
    }
}

}  // namespace

// An application that stops its channel from inside the data callback of the fourth packet:
// for every device of the shipped world the call returns, and the probe ends.
TEST(VendorFamiliesProbe, StoppingTheChannelFromItsFourthPacketsCallbackEnds) {
    if (!std::filesystem::exists(kvtest::BinDir() / "clips" / "d1.h264"))
        GTEST_SKIP() << "needs the encoded clips";
    kvtest::TempDir dir;
    kvtest::DevsimProcess devsim(dir / "devsim.txt");
    const auto lines = devsim.WaitReady();
    ASSERT_FALSE(lines.empty()) << kvtest::ReadFile(dir / "devsim.txt");
    // The shipped world's passwords (the world file holds them; the probe is told).
    const std::map<std::string, std::string> passwords = {
        {"kly-dvr", "1234"},  {"kly-ipc", ""},          {"langchi-dvs", "admin"},
        {"i8-nvr", "888888"}, {"klyplt-relay", "1234"}, {"xm-ipc", ""},
        {"hik-nvr", "12345"}, {"js-ipc", ""},           {"qv-cam", "admin"},
    };
    int devices = 0;
    for (const auto& l : lines) {
        char name[64], address[64];
        unsigned family, port, media;
        if (std::sscanf(l.c_str(), "device %63s family %u %63[0-9.]:%u media %u", name, &family, address,
                        &port, &media) != 5)
            continue;
        SCOPED_TRACE(name);
        ASSERT_EQ(passwords.count(name), 1u) << "a device of the shipped world the test does not know";
        ++devices;
        const auto out = dir / (std::string(name) + ".stop.txt");
        const int rc =
            RunToFile({Program("probe"), "--type", std::to_string(family), "--address", address, "--port",
                       std::to_string(port), "--media-port", std::to_string(media), "--password",
                       passwords.at(name), "--live", "1", "--stop-at-packet", "4", "--timeout-scale", "0.5"},
                      out);
        const std::string report = kvtest::ReadFile(out);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_TRUE(Has(report, "done\n")) << report;
        // The Hikvision adapter only draws: no fourth packet comes.
        if (family != 6) {
            EXPECT_TRUE(Has(report, "live stop in callback: ok packet 4 result 1")) << report;
        }
    }
    EXPECT_EQ(devices, 9);
}
