// The probe's remote playback steps end to end, against devsim running the shipped world: a
// day's search lists the recordings of a channel, playback presents pictures in a headless
// surface and a download leaves a file that ffprobe accepts, for a device of each family with
// an engine; a refused login searches nothing and a type without an engine says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/DevsimProcess.h"
#include "support/TestUtil.h"

namespace {

using kvtest::DevsimProcess;
using kvtest::Lines;

std::string Program(const char* name) {
    return (kvtest::BinDir() / name).string();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Endpoint {
    std::string address, port;
};

// A recording of the shipped world: channel (0-based), start and end relative to devsim's start.
struct WorldRecording {
    int channel;
    long from, to;
};

std::string LocalDate(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

std::time_t LocalMidnight(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class ProbeRemotePlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kvtest::BinDir() / "clips" / "d1.h264")) return;
        dir_ = new kvtest::TempDir;
        started_ = std::time(nullptr);
        devsim_ = new DevsimProcess(dir_->path() / "devsim.txt");
        for (const auto& l : devsim_->WaitReady()) {
            char name[64], address[64];
            unsigned family, port, media;
            if (std::sscanf(l.c_str(), "device %63s family %u %63[0-9.]:%u media %u", name, &family, address,
                            &port, &media) == 5)
                devices_[name] = {address, std::to_string(port)};
        }
    }
    static void TearDownTestSuite() {
        delete devsim_;
        devsim_ = nullptr;
        delete dir_;
        dir_ = nullptr;
        devices_.clear();
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "needs the encoded clips";
        ASSERT_TRUE(devices_.count("xm-ipc") && devices_.count("hik-nvr") && devices_.count("i8-nvr") &&
                    devices_.count("langchi-dvs"))
            << kvtest::ReadFile(dir_->path() / "devsim.txt");
    }

    static std::string Run(const std::vector<std::string>& args, const std::string& name, int* rc) {
        const auto out = dir_->path() / (name + ".txt");
        std::vector<std::string> argv{Program("probe")};
        argv.insert(argv.end(), args.begin(), args.end());
        *rc = kvtest::RunToFile(argv, out);
        return kvtest::ReadFile(out);
    }

    static kvtest::TempDir* dir_;
    static DevsimProcess* devsim_;
    static std::time_t started_;
    static std::map<std::string, Endpoint> devices_;
};

kvtest::TempDir* ProbeRemotePlay::dir_ = nullptr;
DevsimProcess* ProbeRemotePlay::devsim_ = nullptr;
std::time_t ProbeRemotePlay::started_ = 0;
std::map<std::string, Endpoint> ProbeRemotePlay::devices_;

TEST_F(ProbeRemotePlay, SearchPlaybackAndDownloadOnTheShippedDevices) {
    const bool ffprobe = std::filesystem::exists("/usr/bin/ffprobe");
    struct Case {
        std::string device, type, password;
        int channel;                             // as the probe takes it, from 0
        std::string extension;                   // of the downloaded file
        std::vector<WorldRecording> recordings;  // of the channel, from the world file
    };
    const Case cases[] = {
        {"xm-ipc", "5", "", 0, ".h264", {{0, -4000, -3400}}},
        {"hik-nvr", "6", "12345", 1, ".avi", {{1, -3600, -1800}, {1, -1200, -900}}},
        {"i8-nvr", "3", "888888", 0, ".h264", {{0, -3600, -2700}}},
        {"langchi-dvs", "2", "admin", 0, ".h264", {{0, -5400, -4200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // The day that holds the middle of the channel's first recording (an hour or so before
        // the start: shortly after midnight that is the day before).
        const auto& first = c.recordings.front();
        const std::time_t probeTime = started_ + (first.from + first.to) / 2;
        const std::string day = LocalDate(probeTime);
        const std::time_t dayStart = LocalMidnight(probeTime);
        // Which recordings the day overlaps; a boundary within a minute of midnight leaves the
        // count open, as devsim's clock started a little after ours.
        std::size_t expected = 0;
        bool exact = true;
        for (const auto& r : c.recordings) {
            const std::time_t from = started_ + r.from, to = started_ + r.to;
            if (to > dayStart && from < dayStart + 86399) ++expected;
            for (std::time_t edge : {dayStart, static_cast<std::time_t>(dayStart + 86399)})
                if (std::labs(static_cast<long>(from - edge)) < 60 ||
                    std::labs(static_cast<long>(to - edge)) < 60)
                    exact = false;
        }
        const auto& ep = devices_.at(c.device);
        const auto folder = dir_->path() / (c.device + "-download");
        int rc = -1;
        const std::string report = Run({"--type",
                                        c.type,
                                        "--address",
                                        ep.address,
                                        "--port",
                                        ep.port,
                                        "--password",
                                        c.password,
                                        "--channel",
                                        std::to_string(c.channel),
                                        "--records",
                                        day,
                                        "--playback",
                                        "30",
                                        "--playback-frames",
                                        "6",
                                        "--download",
                                        folder.string(),
                                        "--download-seconds",
                                        "6",
                                        "--download-timeout",
                                        "60"},
                                       c.device, &rc);
        EXPECT_EQ(rc, 0) << report;
        EXPECT_TRUE(Has(report, "remote login: ok")) << report;
        // Only the engine logs in: the device itself is left alone.
        EXPECT_FALSE(Has(report, "\nlogin:")) << report;

        // Every found recording is listed with its fields, earliest first.
        const std::regex recordLine(
            R"(record (\d+) channel (\d+) type (\d+) [a-zA-Z ]+ start (\S+ \S+) end (\S+ \S+) size (\d+) name (\S+))");
        std::vector<std::smatch> records;
        const auto lines = Lines(report);
        for (const auto& l : lines) {
            std::smatch m;
            if (std::regex_match(l, m, recordLine)) records.push_back(m);
        }
        const std::string found = "records: ok " + std::to_string(records.size()) +
                                  " recording(s) of channel " + std::to_string(c.channel + 1);
        EXPECT_TRUE(Has(report, found)) << report;
        if (exact) {
            EXPECT_EQ(records.size(), expected) << report;
        } else {
            EXPECT_GE(records.size(), 1u) << report;
        }
        char channelName[16];
        std::snprintf(channelName, sizeof channelName, "ch%02d_", c.channel + 1);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i][1].str(), std::to_string(i));
            EXPECT_EQ(std::stoi(records[i][2].str()), c.channel + 1);
            EXPECT_LT(records[i][4].str(), records[i][5].str());  // the same text form orders as time
            if (i > 0) {
                EXPECT_LE(records[i - 1][4].str(), records[i][4].str());
            }
            EXPECT_GT(std::stoul(records[i][6].str()), 0u);
            EXPECT_EQ(records[i][7].str().rfind(channelName, 0), 0u) << records[i][7].str();
        }
        if (records.empty()) continue;

        // Playback showed pictures.
        std::smatch m;
        const std::regex playLine(R"(playback: ok (\d+) frames presented)");
        ASSERT_TRUE(std::regex_search(report, m, playLine)) << report;
        EXPECT_GT(std::stoul(m[1].str()), 5u);

        // The download reached 100 % and left one file of the device's kind.
        EXPECT_TRUE(Has(report, "download progress 100%")) << report;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u) << report;
        EXPECT_EQ(files[0].extension(), c.extension);
        EXPECT_TRUE(Has(report, "download file: ok " + files[0].string())) << report;
        if (!ffprobe) continue;
        const auto probeOut = dir_->path() / (c.device + "-ffprobe.txt");
        ASSERT_EQ(
            kvtest::RunToFile({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name", "-of", "csv=p=0", files[0].string()},
                              probeOut),
            0)
            << kvtest::ReadFile(probeOut);
        EXPECT_EQ(Lines(kvtest::ReadFile(probeOut)).at(0), "h264");
    }
    if (!ffprobe) GTEST_SKIP() << "ffprobe is needed to judge the downloaded files";
}

TEST_F(ProbeRemotePlay, RefusalsAreReported) {
    const auto& hik = devices_.at("hik-nvr");
    int rc = -1;
    // A refused login searches nothing.
    std::string report = Run({"--type", "6", "--address", hik.address, "--port", hik.port, "--password",
                              "wrong", "--records", "today", "--playback", "1"},
                             "wrong-password", &rc);
    EXPECT_EQ(rc, 1) << report;
    EXPECT_TRUE(Has(report, "remote login: FAILED")) << report;
    EXPECT_FALSE(Has(report, "records:")) << report;
    EXPECT_FALSE(Has(report, "playback open")) << report;

    // A device type with no remote playback engine.
    const auto& xm = devices_.at("xm-ipc");
    report = Run({"--type", "10", "--address", xm.address, "--port", xm.port, "--records", "today"},
                 "no-engine", &rc);
    EXPECT_EQ(rc, 1) << report;
    EXPECT_TRUE(Has(report, "no remote playback for this device type")) << report;

    // A found recording that is not there.
    report = Run({"--type", "5", "--address", xm.address, "--port", xm.port, "--records", "2001-01-01",
                  "--playback", "1"},
                 "nothing-found", &rc);
    EXPECT_EQ(rc, 1) << report;
    EXPECT_TRUE(Has(report, "records: ok 0 recording(s)")) << report;
    EXPECT_TRUE(Has(report, "remote playback: FAILED no recording 0")) << report;

    // Bad usage: playback without a search, a day that does not exist, an address missing.
    const std::vector<std::vector<std::string>> usages = {
        {"--type", "5", "--address", xm.address, "--port", xm.port, "--playback", "1"},
        {"--type", "5", "--address", xm.address, "--port", xm.port, "--records", "2026-02-30"},
        {"--type", "5", "--address", xm.address, "--port", xm.port, "--records", "yesterday-ish"},
        {"--type", "5", "--records", "today"},
        {"--type", "5", "--address", xm.address, "--port", xm.port, "--records", "today", "--record-type",
         "6"},
    };
    for (std::size_t i = 0; i < usages.size(); ++i) {
        report = Run(usages[i], "usage" + std::to_string(i), &rc);
        EXPECT_EQ(rc, 2) << i << "\n" << report;
    }
}

}  // namespace
