/*
 * Implements the library's flat call table on top of the process-wide PlayPortTable. OpenFile and
 * OpenStream register a FilePlayer or StreamPlayer under a new port number. Most other calls look
 * the port up on each call and forward to a PlayPort virtual, so a port kind without an operation
 * answers with the base class's 0. Conversion calls go straight to the table's ConvertQueue and do
 * not depend on a port. The kv::playctrl functions give windows and tests the same table.
 */
#include "playlib/KLYPlayCtrl.h"

#include <memory>

#include "platform/Log.h"
#include "playlib/FilePlayer.h"
#include "playlib/KLYPlayCtrlExt.h"
#include "playlib/PlayPortTable.h"
#include "playlib/StreamPlayer.h"

using kv::PlayPortTable;

namespace {

// Find gives null for a port at or below zero, an unknown number, or a number an Add has reserved
// but not yet filled, so callers treat null as no port.
std::shared_ptr<kv::PlayPort> Port(int port) {
    return PlayPortTable::Instance().Find(port);
}

// Runs `op` on the port when it exists; 0 otherwise.
template <typename Op>
auto OnPort(int port, Op op) -> decltype(op(std::declval<kv::PlayPort&>())) {
    // Holding the shared_ptr keeps the player alive for the call even if Remove or CloseAll takes
    // it out of the table on another thread.
    std::shared_ptr<kv::PlayPort> p = Port(port);
    if (!p) return 0;
    return op(*p);
}

}  // namespace

int KLYVS_PlAY_Init() {
    return PlayPortTable::Instance().Init();
}

int KLYVS_PlAY_UnInit() {
    return PlayPortTable::Instance().UnInit();
}

int KLYVS_PlAY_OpenFile(std::uint32_t window, const char* path) {
    // An empty path is refused before any port number is reserved, with the same -1 that Add gives
    // on failure.
    if (!path || !*path) return -1;
    auto& table = PlayPortTable::Instance();
    // The clock is read once at open, so a later SetClock leaves this port alone; the lambda may
    // capture it by reference because Add runs `make` before returning.
    kv::Clock& clock = table.GetClock();
    // Add reserves the number and then runs this outside the table lock; a null player makes Add
    // free the number again and return -1, after the reason is logged.
    return table.Add([&](int port) -> std::shared_ptr<kv::PlayPort> {
        std::string error;
        auto p = kv::FilePlayer::Open(port, window, path, clock, &error);
        if (!p) kv::LogLine("play library: %s", error.c_str());
        return p;
    });
}

int KLYVS_PlAY_Play(int port, std::uint32_t) {
    return OnPort(port, [](kv::PlayPort& p) { return p.Play(); });
}

int KLYVS_PlAY_Pause(int port, int pause) {
    // Any nonzero value pauses and 0 resumes.
    return OnPort(port, [&](kv::PlayPort& p) { return p.Pause(pause != 0); });
}

int KLYVS_PlAY_Stop(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.Stop(); });
}

int KLYVS_PlAY_CloseFile(int port) {
    return OnPort(port, [](kv::PlayPort& p) {
        // A stream port is left running and answers 0. A file port is closed, but its number stays
        // in the table until Destory or UnInit removes it.
        if (p.IsStream()) return 0;
        p.Close();
        return 1;
    });
}

int KLYVS_PlAY_Destory(int port) {
    // Removes and closes either kind of port; 0 for an unknown number or one still being made.
    return PlayPortTable::Instance().Remove(port) ? 1 : 0;
}

int KLYVS_PlAY_SetSpeed(int port, int level) {
    return OnPort(port, [&](kv::PlayPort& p) { return p.SetSpeedLevel(level); });
}

int KLYVS_PlAY_Fast(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.StepSpeed(1); });
}

int KLYVS_PlAY_Slow(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.StepSpeed(-1); });
}

int KLYVS_PlAY_OneByOne(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.OneByOne(); });
}

int KLYVS_PlAY_OneByOneBack(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.OneByOneBack(); });
}

std::int64_t KLYVS_PlAY_GetPlayTime(int port) {
    std::shared_ptr<kv::PlayPort> p = Port(port);
    // Not routed through OnPort because the result is 64-bit; a missing port reads as 0, the same
    // value a port gives when nothing is on screen.
    return p ? p->PlayTime() : 0;
}

int KLYVS_PlAY_SetPlayByTime(int port, std::uint32_t timeLow, std::uint32_t timeHigh) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. Example: high 1, low 5 gives 4294967296 + 5 = 4294967301.
    const std::int64_t t = static_cast<std::int64_t>((static_cast<std::uint64_t>(timeHigh) << 32) | timeLow);
    return OnPort(port, [&](kv::PlayPort& p) { return p.SeekTime(t); });
}

int KLYVS_PlAY_SetPlayPos(int port, int percent) {
    return OnPort(port, [&](kv::PlayPort& p) { return p.SetPos(percent); });
}

int KLYVS_PlAY_GetPlayPos(int port) {
    return OnPort(port, [](kv::PlayPort& p) { return p.GetPos(); });
}

int KLYVS_PlAY_SetVolume(int port, int volume) {
    // The value is passed through unchecked; PlayAudio clamps it to 0..10000 and keeps it even
    // while sound is off.
    return OnPort(port, [&](kv::PlayPort& p) {
        p.Audio().SetVolume(volume);
        return 1;
    });
}

int KLYVS_PlAY_PlaySound(int port) {
    // Start fails when no audio output can be opened, and the call then answers 0.
    return OnPort(port, [](kv::PlayPort& p) { return p.Audio().Start() ? 1 : 0; });
}

int KLYVS_PlAY_StopSound(int port) {
    return OnPort(port, [](kv::PlayPort& p) {
        p.Audio().Stop();
        return 1;
    });
}

int KLYVS_PlAY_SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) {
    return OnPort(port, [&](kv::PlayPort& p) {
        p.SetFileEndMsg(window, message);
        return 1;
    });
}

int KLYVS_PLAY_CapPic(int port, const char* path, int) {
    // An empty path gives 0 here, not -1; the third argument is ignored.
    if (!path || !*path) return 0;
    return OnPort(port, [&](kv::PlayPort& p) { return p.CapturePicture(path); });
}

int KLYVS_PlAY_RegisterDrawOSDFuncPtr(int port, KLYVS_DrawOSDFunc func, void* user) {
    return OnPort(port, [&](kv::PlayPort& p) {
        // A null func clears the callback, so DrawOsd then finds nothing to run for this port.
        p.SetOsd(func, user);
        return 1;
    });
}

int KLYVS_PlAY_ConvertFile(const char* source, const char* destination, int mode, int startPercent,
                           int endPercent) {
    // Only mode 1 is accepted; the percents reach the job unchecked.
    if (!source || !*source || !destination || !*destination || mode != 1) return 0;
    return PlayPortTable::Instance().Converter().Add(
               kv::ClipJob{source, destination, startPercent, endPercent})
               ? 1
               : 0;
}

int KLYVS_PlAY_GetCutPos(int) {
    return PlayPortTable::Instance().Converter().CurrentPercent();
}

int KLYVS_PlAY_GetCutCurNum(int) {
    return PlayPortTable::Instance().Converter().CurrentNumber();
}

int KLYVS_PlAY_StopConvert(int port) {
    auto& table = PlayPortTable::Instance();
    // The empty path in Cancel({}) stands for every job. A file port cancels the jobs queued for
    // its path, and a stream port has no path, so it answers 0.
    if (port == PlayPortTable::kAllPorts) return table.Converter().Cancel({}) > 0 ? 1 : 0;
    std::shared_ptr<kv::PlayPort> p = table.Find(port);
    if (!p || p->FilePath().empty()) return 0;
    return table.Converter().Cancel(p->FilePath()) > 0 ? 1 : 0;
}

int KLYVS_PlAY_OpenStream(std::uint32_t window, int, int, int) {
    return PlayPortTable::Instance().Add([&](int port) -> std::shared_ptr<kv::PlayPort> {
        // make_shared never yields null, so this Add gives -1 only if an exception escapes.
        return std::make_shared<kv::StreamPlayer>(port, window);
    });
}

int KLYVS_PlAY_InputData(int port, int, const std::uint8_t* data, std::uint32_t length) {
    return OnPort(port, [&](kv::PlayPort& p) { return p.InputData(data, length); });
}

int KLYVS_PlAY_CloseStream(int port) {
    std::shared_ptr<kv::PlayPort> p = Port(port);
    // Only stream ports close here; a file port must go through Destory.
    if (!p || !p->IsStream()) return 0;
    return PlayPortTable::Instance().Remove(port) ? 1 : 0;
}

namespace kv::playctrl {

bool DrawOsd(SurfaceId window, void* dc, int width, int height) {
    // Window 0 matches no port. Ports come in ascending number order, and the first one whose
    // callback runs ends the search, so later ports on the same window are not drawn.
    if (window == 0) return false;
    for (const auto& p : PlayPortTable::Instance().All())
        if (p->Window() == window && p->DrawOsd(dc, width, height)) return true;
    return false;
}

void SetClock(Clock* clock) {
    PlayPortTable::Instance().SetClock(clock);
}

std::shared_ptr<FilePlayer> FindFilePlayer(int port) {
    // Null when the port is missing or is of the other kind.
    return std::dynamic_pointer_cast<FilePlayer>(PlayPortTable::Instance().Find(port));
}

std::shared_ptr<StreamPlayer> FindStreamPlayer(int port) {
    return std::dynamic_pointer_cast<StreamPlayer>(PlayPortTable::Instance().Find(port));
}

bool ConvertSpan(const std::string& source, const std::string& destination, std::int64_t fromMs,
                 std::int64_t toMs) {
    // The span must not be empty: toMs equal to fromMs is refused.
    if (source.empty() || destination.empty() || toMs <= fromMs) return false;
    // The percents cover the whole file, and the cut itself is carried by fromMs and toMs.
    kv::ClipJob job{source, destination, 0, 100};
    job.fromMs = fromMs;
    job.toMs = toMs;
    return PlayPortTable::Instance().Converter().Add(std::move(job));
}

ConvertQueue& Converter() {
    return PlayPortTable::Instance().Converter();
}

}  // namespace kv::playctrl
