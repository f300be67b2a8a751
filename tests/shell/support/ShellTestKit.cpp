/*
 * Implements the shared hub test helpers. RecordingView turns each hub report into a text line
 * under one mutex, and tests query those lines. ScriptedDevice follows atomic flags that the test
 * sets from its own thread: login can fail, wait or succeed, logout can be delayed, and play
 * requests are logged. ScriptedFactory registers such devices under the real type codes.
 * Eventually and TimeToTake poll with short sleeps.
 */
#include "ShellTestKit.h"

#include <thread>

#include "device/families/AllFamilies.h"
#include "support/TestUtil.h"
#include "wire/MediaPacket.h"

namespace kvtest {

std::string ShellFixture(const std::string& name) {
    const std::string raw = ReadFile(SourceDir() / "tests/fixtures/shell" / name);
    // The size check needs at least one character before ".hex", so a file named just ".hex" is
    // read raw.
    return name.size() > 4 && name.substr(name.size() - 4) == ".hex" ? FromHex(raw) : raw;
}

void RecordingView::Add(std::string line) {
    // Hub threads may report while the test reads, so every access to lines_ holds mutex_.
    std::lock_guard<std::mutex> l(mutex_);
    lines_.push_back(std::move(line));
}

void RecordingView::UpdateDeviceIcon(int id, int status) {
    Add("icon " + std::to_string(id) + " " + std::to_string(status));
}
void RecordingView::SetChannelOpenMark(int id, int channel, bool open) {
    Add("mark " + std::to_string(id) + " " + std::to_string(channel) + " " + (open ? "open" : "closed"));
}
// The time is dropped, so rows differ only by description.
void RecordingView::AddEvent(const std::string&, const std::string& description) {
    Add("event " + description);
}
void RecordingView::AddFileEvent(const std::string& time, const std::string& description, unsigned,
                                 const std::string&, std::int64_t) {
    AddEvent(time, description);
}
void RecordingView::AddChannelItems(int id, int count) {
    Add("channels " + std::to_string(id) + " " + std::to_string(count));
}
void RecordingView::SetRecordMark(int window, RecordMarkKind kind, bool on) {
    Add("recordmark " + std::to_string(window) + " " + std::to_string(kind) + " " + (on ? "on" : "off"));
}
void RecordingView::InvalidateMaskVideo() {
    Add("maskvideo");
}
void RecordingView::ReportStoreProblem(const std::string& text) {
    Add("problem " + text);
}
void RecordingView::RecordingNotice(const std::string& text) {
    Add("recording notice " + text);
}
void RecordingView::StreamNotice(const std::string& caption, const std::string& text) {
    Add("stream notice " + caption + " " + text);
}
int RecordingView::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
    Add("message " + caption + " " + text + " " + std::to_string(type));
    // Always answers 1, whatever the message type.
    return 1;
}
void RecordingView::OnDeviceAlarm(int id, const AlarmInfo& alarm) {
    Add("alarm " + std::to_string(id) + " " + std::to_string(alarm.channel) + " " +
        std::to_string(alarm.kind));
}

std::vector<std::string> RecordingView::Lines() const {
    std::lock_guard<std::mutex> l(mutex_);
    return lines_;
}

bool RecordingView::Has(const std::string& line) const {
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& s : lines_)
        if (s == line) return true;
    return false;
}

int RecordingView::Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> l(mutex_);
    int n = 0;
    for (const auto& s : lines_)
        if (s.rfind(prefix, 0) == 0) ++n;
    return n;
}

void RecordingView::Clear() {
    std::lock_guard<std::mutex> l(mutex_);
    lines_.clear();
}

ScriptedDevice::ScriptedDevice(int typeCode) {
    SetDeviceType(typeCode);
}

ScriptedDevice::~ScriptedDevice() {
    QuiesceCallbacks();
}

int ScriptedDevice::Login() {
    // Counted on entry, so a login still held or later failed is included.
    ++logins;
    if (holdLogin.load()) {
        inLogin = true;
        // 10000 sleeps of 1 ms cap the hold near 10 s, so a test that never releases it cannot
        // hang.
        for (int i = 0; i < 10000 && holdLogin.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inLogin = false;
    }
    // With loginFailures at 2, three calls return 0, 0, then 1 and log in.
    if (loginFailures.load() > 0) {
        --loginFailures;
        return 0;
    }
    SetLoggedIn(1);
    return 1;
}

int ScriptedDevice::Logout(int) {
    ++logouts;
    // The delay comes before SetLoggedIn(0), so the device still reads as logged in while logout
    // hangs.
    if (const int ms = logoutDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    SetLoggedIn(0);
    return 1;
}

int ScriptedDevice::StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) {
    {
        // Recorded even when refused, for example "2/5/0/1".
        std::lock_guard<std::mutex> l(mutex_);
        plays_.push_back(std::to_string(ch) + "/" + std::to_string(window) + "/" +
                         std::to_string(displayFlag) + "/" + std::to_string(stream));
    }
    return IsLoggedIn() && !refusePlay.load() ? 1 : 0;
}

int ScriptedDevice::StopRealPlay(int) {
    return 1;
}

std::vector<std::string> ScriptedDevice::Plays() const {
    std::lock_guard<std::mutex> l(mutex_);
    return plays_;
}

void ScriptedDevice::EmitPacket(int channel, std::size_t length, bool key) {
    // 38 zeroed header bytes come before the payload, so the packet always carries length + 38
    // bytes; only the leading marker and, for a key frame, byte 10 are filled.
    std::vector<std::uint8_t> packet(38 + length, 0);
    const std::uint8_t magic[] = {'X', 'C', 'X', 'B', 'V', 0};
    std::copy(std::begin(magic), std::end(magic), packet.begin());
    if (key) packet[10] = 7;
    EmitData(static_cast<std::uint8_t>(channel), 0xE0, 0x19, packet.data(),
             static_cast<std::uint32_t>(packet.size()));
}

std::unique_ptr<kv::DeviceFactory> ScriptedFactory() {
    kv::DeviceFactory real;
    kv::RegisterAllFamilies(real);
    auto factory = std::make_unique<kv::DeviceFactory>();
    // Needs each of these codes in the real table; Find's result is used without a check.
    for (int code : {DEVICE_TYPE_KLY, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI,
                     DEVICE_TYPE_HIK, DEVICE_TYPE_QV, DEVICE_TYPE_JS}) {
        kv::DeviceFamily family;
        family.typeCode = code;
        family.name = "scripted " + std::to_string(code);
        family.createDevice = [code] { return std::make_unique<ScriptedDevice>(code); };
        // How the real family handles streams, numbers and settings (every capability from
        // kCapMovesStreams on); its library and packet capabilities stay off.
        family.capabilities = real.Find(code)->capabilities & ~(kv::kCapMovesStreams - 1u);
        factory->Register(std::move(family));
    }
    return factory;
}

// Polls every 2 ms, then tries pred once more after the deadline, so a limit of 0 still calls it
// exactly once.
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// The caller must not hold `lock` itself; each try that succeeds releases the lock at once, so
// other holders are not blocked.
std::chrono::milliseconds TimeToTake(std::mutex& lock, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    Eventually(
        [&lock] {
            if (!lock.try_lock()) return false;
            lock.unlock();
            return true;
        },
        limit);
    // Elapsed wall time, close to `limit` or above when the lock stayed taken.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace kvtest
