// An alarm storm against the real Kelvane: devsim plays a maker's DVR on 4 windows, the system
// parameters take alarms in (log, pop-up, sound, repeated-alarm interval 2 s) and plan an alarm
// recording and an alarm picture on each of the 4 channels; 3,000 sensor alarms spread evenly
// over 20 s across the 4 channels. Printed: the log records written, the pictures taken and
// their disk use, the alarm recordings started, the GUI thread's answer time to the control
// socket during the storm, and Kelvane's resident memory before, after and at its peak.
//
//   bench_alarm_storm [--alarms N] [--seconds S] [--channels C] [--interval S] [--keep]
// (`--seconds 5` squeezes the same storm into 5 s for a quick run.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DevsimLive.h"
#include "alarm/CDailyLog.h"
#include "alarm/LogRecord.h"
#include "hub/HubControlSocket.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"
#include "hub/stores/SysParam.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Defaults match the header's storm; main raises a missing or zero value to each option's minimum.
struct Options {
    int alarms = 3000;
    double seconds = 20;
    int channels = 4;
    int interval = 2;
    bool keep = false;
};

// The simulator's control port: one command, answered by lines ending in "OK" or "ERR".
class Control {
public:
    // A failed connect leaves fd_ at -1; the 5 s receive timeout bounds each recv in Ask.
    Control(const std::string& address, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        timeval t{5, 0};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    // Sends one line without SIGPIPE on a closed peer, then reads until "OK\n" or "ERR" has
    // arrived or recv fails, times out or sees the close. A short send, including one on fd_ -1,
    // returns empty, which main counts as unheard.
    std::string Ask(const std::string& line) {
        const std::string out = line + "\n";
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return {};
        std::string answer;
        char buf[512];
        while (answer.find("OK\n") == std::string::npos && answer.find("ERR") == std::string::npos) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
        return answer;
    }

private:
    int fd_ = -1;
};

// Returns the number after `field` on the line that starts with it in /proc/<pid>/status, or -1 if
// none. atol skips the blanks and stops at " kB", so "VmRSS:   51200 kB" gives 51200.
long StatusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

struct Files {
    int count = 0;
    std::uintmax_t bytes = 0;
};

// Counts regular files anywhere under `folder` whose name contains `part`, summing their sizes.
// Errors go to ec, so a missing folder gives zero counts instead of an exception.
Files Matching(const fs::path& folder, const std::string& part) {
    Files f;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename().string().find(part) != std::string::npos) {
            ++f.count;
            f.bytes += it->file_size(ec);
        }
    return f;
}

template <class Record>
void WritePlans(const fs::path& path, const std::vector<Record>& records) {
    // EncodePlanRecords takes pointers, so they point into `records`, which outlives the call.
    std::vector<const Record*> pointers;
    for (const Record& r : records)
        pointers.push_back(&r);
    std::ofstream(path, std::ios::binary) << EncodePlanRecords<Record>(pointers);
}

// The sensor alarm records of today's log (it also holds the device's connect records).
std::size_t LogRecords(const fs::path& home) {
    // Reads the day file named for the current time and counts only sensor alarm records.
    std::vector<LogRecord> records;
    CDailyLog::ReadDayFile((home / CDailyLog::DayFileName(std::time(nullptr))).string(), records);
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const LogRecord& r) {
        return r.kind == LOG_KIND_SENSOR_ALARM;
    }));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without a value reads "0", which the clamps raise: "--alarms" alone
        // gives 1 alarm, "--seconds" alone 0.1 s.
        const auto next = [&] { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--alarms") o.alarms = std::max(1, std::atoi(next()));
        else if (a == "--seconds") o.seconds = std::max(0.1, std::atof(next()));
        else if (a == "--channels") o.channels = std::clamp(std::atoi(next()), 1, 16);
        else if (a == "--interval") o.interval = std::clamp(std::atoi(next()), 1, 3600);
        else if (a == "--keep") o.keep = true;
        else {
            std::fprintf(stderr, "usage: bench_alarm_storm [--alarms N] [--seconds S] [--channels C] [--interval S] [--keep]\n");
            return 2;
        }
    }
    std::string dirText = (fs::temp_directory_path() / "kv-alarmstorm-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so dirText names the folder it made.
    if (!mkdtemp(dirText.data())) return 1;
    const fs::path dir = dirText;
    std::string error;
    if (!kvbench::MakeLiveClip("d1", dir / "clips", &error)) {
        std::fprintf(stderr, "bench_alarm_storm: no clip: %s\n", error.c_str());
        return 1;
    }
    kvbench::Simulator sim(dir, dir / "clips", "d1.h264", 1);
    const auto found = sim.WaitReady();
    if (found.empty()) {
        std::fprintf(stderr, "bench_alarm_storm: devsim did not start (see %s/devsim.out)\n", dir.c_str());
        return 1;
    }
    const fs::path home = dir / "home";
    kvbench::WriteLiveHome(home, found, 4, o.channels);
    fs::create_directories(home / "record/D");
    // Appends a record drive at home/record/D, the folder later searched for pictures and
    // recordings.
    std::ofstream(home / "Orvik.ini", std::ios::app)
        << "[RecordDrives]\nD=" << (home / "record/D").string() << "\nDFolder=1\n";
    _stSysParam p = kv::DefaultSysParam(home.string() + "/");
    // Alarms are taken in, logged, shown full-window and sounded; the repeat interval comes from
    // --interval.
    p.ignoreAlarms = 0;
    p.logAlarms = 1;
    p.sensorAlarmFullWindow = 1;
    p.playAlarmSound = 1;
    p.repeatAlarmSeconds = static_cast<std::uint16_t>(o.interval);
    kv::SaveSysParamFile((home / "sysparam.dat").string(), p);
    std::vector<_stDeviceAlarmRecordInfo> records;
    std::vector<_stDeviceSnapInfo> snaps;
    // One recording plan (10 s) and one picture plan per channel, all for device 1235, the id the
    // ready check at 509 looks for.
    for (int c = 0; c < o.channels; ++c) {
        _stDeviceAlarmRecordInfo r{};
        r.deviceId = 1235;
        r.channel = static_cast<std::uint8_t>(c);
        r.sensorMask = 1;
        r.recordSeconds = 10;
        records.push_back(r);
        _stDeviceSnapInfo s{};
        s.deviceId = 1235;
        s.channel = static_cast<std::uint8_t>(c);
        s.sensorMask = 1;
        snaps.push_back(s);
    }
    WritePlans<_stDeviceAlarmRecordInfo>(home / "alarmrecord.dat", records);
    WritePlans<_stDeviceSnapInfo>(home / "snap.dat", snaps);
    for (const char* sub : {"run", "config"})
        fs::create_directories(dir / sub);
    // The runtime folder is made owner-only, the mode expected of XDG_RUNTIME_DIR.
    fs::permissions(dir / "run", fs::perms::owner_all);
    kvbench::ChildProcess kelvane(
        {kv::ExecutableFolder() + "Kelvane"}, dir / "kelvane.out",
        {"KELVANE_HOME=" + home.string() + "/", "KELVANE_CONTROL=1", "KELVANE_MSGBOX=auto",
         "KELVANE_ALARM_SOUND_FILE=" + (dir / "heard.wav").string(), "QT_QPA_PLATFORM=offscreen",
         "XDG_RUNTIME_DIR=" + (dir / "run").string(), "XDG_CONFIG_HOME=" + (dir / "config").string()});
    const std::string socket = (home / "control.sock").string();
    // Polls "state" every 200 ms for up to 90 s until device 1235 is logged in and playing on as
    // many windows as there are channels; fails early if Kelvane exits.
    const auto readyBy = Clock::now() + std::chrono::seconds(90);
    const std::regex playing("device 1235 type \\d+ status 4 login 1 playing " + std::to_string(o.channels));
    while (!std::regex_search(kv::HubControlSocket::Send(socket, "state", 3000), playing)) {
        if (!kelvane.Running() || Clock::now() > readyBy) {
            std::fprintf(stderr, "bench_alarm_storm: Kelvane did not play (see %s/kelvane.out)\n", dir.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const long rssBefore = StatusKiB(kelvane.Pid(), "VmRSS:");

    // The GUI thread's answers while the storm runs.
    std::atomic<bool> storming{true};
    std::vector<double> answers;
    // Measures a "state" round trip about every 100 ms. Only this thread writes `answers`; main
    // reads them after the join.
    std::thread probe([&] {
        while (storming) {
            const auto t0 = Clock::now();
            kv::HubControlSocket::Send(socket, "state", 10000);
            answers.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int unheard = 0;  // alarms that reached no session of Kelvane
    const auto start = Clock::now();
    for (int i = 0; i < o.alarms; ++i) {
        // Alarm i is due at start + seconds·i/alarms: with defaults one every 6.67 ms, alarm 1,500
        // at 10 s. If sending falls behind, sleep_until returns at once, so `sent` can exceed the
        // planned seconds.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(o.seconds * i / o.alarms)));
        // The control port answers one command per connection.
        Control control(sim.Control().address, sim.Control().controlPort);
        // Channels take turns by i % channels; a new connection each time, as the port answers one
        // command per connection.
        const std::string answer = control.Ask("alarm b0 " + std::to_string(i % o.channels) + " sensor");
        // An alarm counts as unheard without an "OK" or when the simulator reports "sessions 0".
        if (answer.find("OK") == std::string::npos || answer.find("sessions 0") != std::string::npos) ++unheard;
    }
    const double sent = std::chrono::duration<double>(Clock::now() - start).count();
    storming = false;
    probe.join();

    // The log is written on the device's worker: wait until it stops growing (bounded).
    std::size_t logged = 0;
    // Stops after 10 polls in a row with the same count (about 2 s unchanged) or after 600 polls
    // (about 120 s).
    for (int still = 0, i = 0; still < 10 && i < 600; ++i) {
        const std::size_t now = LogRecords(home);
        still = now == logged ? still + 1 : 0;
        logged = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const long rssAfter = StatusKiB(kelvane.Pid(), "VmRSS:");
    // VmHWM is the process's peak resident size, VmRSS the current one.
    const long rssPeak = StatusKiB(kelvane.Pid(), "VmHWM:");
    const Files pictures = Matching(home / "record/D", "[MON]");
    const Files recordings = Matching(home / "record/D", "[ALM]");
    std::sort(answers.begin(), answers.end());
    // Picks a sorted answer at index floor(q·(n−1)): with 200 probes, q 0.95 gives index 189, and
    // q 1.0 the maximum. With no probes it gives 0.
    const auto at = [&](double q) { return answers.empty() ? 0.0 : answers[static_cast<std::size_t>(q * (answers.size() - 1))]; };

    std::printf("alarm storm: %d sensor alarms over %.1f s (sent in %.1f s) across %d channels, repeat interval %d s\n",
                o.alarms, o.seconds, sent, o.channels, o.interval);
    std::printf("  unheard by Kelvane  %d\n", unheard);
    std::printf("  log records         %zu\n", logged);
    std::printf("  pictures            %d, %.1f MB on the disk\n", pictures.count, pictures.bytes / 1e6);
    std::printf("  alarm recordings    %d files\n", recordings.count);
    std::printf("  GUI answer (ms)     median %.1f, 95%% %.1f, max %.1f over %zu probes\n", at(0.5), at(0.95),
                at(1.0), answers.size());
    std::printf("  Kelvane RSS (MiB)   before %.1f, after %.1f, peak %.1f\n", rssBefore / 1024.0, rssAfter / 1024.0,
                rssPeak / 1024.0);
    // Kelvane is asked to quit before being stopped; the whole temporary folder goes unless --keep
    // was given.
    kv::HubControlSocket::Send(socket, "quit", 3000);
    kelvane.Stop();
    if (!o.keep) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    } else {
        std::printf("  kept in %s\n", dir.c_str());
    }
    return 0;
}
