#pragma once
// What the tests against the in-process device simulator share: waits with a limit, running
// the outside programs (ffmpeg, ffprobe), real H.264 clips made by ffmpeg and starting the
// simulator with a world on free loopback ports.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/sim/SimServer.h"
#include "sdk/sim/SimWorld.h"
#include "support/TestUtil.h"

namespace kvtest {

// Polls until pred() holds, with a last look at the limit; false after `timeout`. Only bounds
// the wait for something that must happen: a working system never reaches it.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Polls a playback engine's download progress on `channel` until it ends (100) or fails (below
// 0); the last value read, so a download still running at the limit reads 0 to 99.
template <class Engine>
int WaitForDownloadEnd(Engine& engine, int channel,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    int pos = 0;
    WaitFor(
        [&] {
            pos = engine.GetDownloadPos(channel);
            return pos >= 100 || pos < 0;
        },
        limit);
    return pos;
}

// Runs a program (no shell) and returns its exit code; its standard error goes to *err.
int RunProgram(const std::vector<std::string>& args, std::string* err = nullptr);

// True when ffmpeg decodes the file (read as `format`) without a single error.
bool DecodesCleanly(const std::filesystem::path& file, std::string* err, const std::string& format = "h264");

// The clip ffmpeg makes from its test pattern: picture size, length and the distance of the key
// pictures (each with its parameter sets, no B pictures).
struct ClipShape {
    std::string size = "352x288";
    int seconds = 2;
    int keyInterval = 10;
};

// Writes a short H.264 clip (25 pictures a second) as `name` in `dir`; false when ffmpeg with
// libx264 is missing.
bool MakeH264Clip(const std::filesystem::path& dir, const std::string& name, const ClipShape& shape = {});

// A clip made once for a whole test suite: Make() from SetUpTestSuite, Remove() from
// TearDownTestSuite.
class SuiteClip {
public:
    // Makes "clip.h264" of `shape` in a fresh folder; false when ffmpeg cannot.
    bool Make(const ClipShape& shape);
    void Remove();
    bool ok() const { return ok_; }
    const std::filesystem::path& dir() const { return dir_->path(); }

private:
    std::unique_ptr<TempDir> dir_;
    bool ok_ = false;
};

// Gives a simulated device `channels` channels whose main and sub streams play "clip.h264".
void StreamClip(kv::sim::DeviceConfig& device, std::uint16_t channels);

// Starts the simulator with `world` on free loopback ports, playing the clips of `clipDir`
// `speed` times faster than real time; null (and *err set) when it does not start.
std::unique_ptr<kv::sim::SimServer> StartSimServer(const kv::sim::WorldConfig& world,
                                                   const std::filesystem::path& clipDir, std::string* err,
                                                   double speed = 4.0);

}  // namespace kvtest
