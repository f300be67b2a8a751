#include "XmMocks.h"

#include <algorithm>
#include <cstdio>

namespace xmtest {

namespace {
// Places commas only between parts, so an empty list gives an empty string.
std::string Join(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += ',';
        s += p;
    }
    return s;
}
std::string S(long long v) {
    return std::to_string(v);
}
}  // namespace

void Journal::Add(std::string line) {
    std::lock_guard l(m_);
    lines_.push_back(std::move(line));
}

// The swap hands back every line and leaves the journal empty under the lock, so a line added at
// the same time goes into either this take or the next one and is never lost.
std::vector<std::string> Journal::Take() {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
}

// Naming a pointer makes journal lines show a word instead of an address; naming the same pointer
// again replaces the old name.
void Journal::Name(const void* p, std::string name) {
    std::lock_guard l(m_);
    names_[p] = std::move(name);
}

// A null pointer reads "null", a named pointer reads its name, and any other pointer is printed
// with %p.
std::string Journal::NameOf(const void* p) const {
    std::lock_guard l(m_);
    if (!p) return "null";
    auto it = names_.find(p);
    if (it != names_.end()) return it->second;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// --- MockNetSdk ---

bool MockNetSdk::Init(kv::xm::DisconnectFunc func, void* user) {
    // NameOf takes and releases the journal's mutex before Add locks it again, because the
    // arguments are evaluated before the call.
    j_.Add("Init(" + std::string(func ? "func" : "null") + "," + j_.NameOf(user) + ")");
    return true;
}
bool MockNetSdk::Cleanup() {
    j_.Add("Cleanup()");
    return true;
}
void MockNetSdk::SetConnectTime(int waitMs, int tries) {
    j_.Add("SetConnectTime(" + Join({S(waitMs), S(tries)}) + ")");
}
int MockNetSdk::Login(const char* address, std::uint16_t port, const char* user, const char* password,
                      std::uint8_t* info, int* error, int socketType) {
    j_.Add("Login(" + Join({address, S(port), user, password, S(socketType)}) + ")");
    const int result = loginResult;
    // error is 0 on success and 3 otherwise; the channel counts are written only when the login
    // succeeds and info is not null.
    if (error) *error = result > 0 ? 0 : 3;
    if (result > 0 && info) {
        // channels288 and channels324 are written as 32-bit values at byte offsets 288 and 324 of
        // the login info buffer.
        kv::xm::WriteU32({info, kv::xm::XmLoginInfo::kSize}, 288, channels288);
        kv::xm::WriteU32({info, kv::xm::XmLoginInfo::kSize}, 324, channels324);
    }
    return result;
}
bool MockNetSdk::Logout(int loginId) {
    j_.Add("Logout(" + S(loginId) + ")");
    return true;
}
bool MockNetSdk::SetAlarmCallback(kv::xm::AlarmFunc func, void* user) {
    j_.Add("SetAlarmCallback(" + j_.NameOf(user) + ")");
    std::lock_guard l(m_);
    alarmFunc = func;
    alarmUser = user;
    return true;
}
bool MockNetSdk::StartAlarmListen(int loginId) {
    j_.Add("StartAlarmListen(" + S(loginId) + ")");
    return true;
}
bool MockNetSdk::StopAlarmListen(int loginId) {
    j_.Add("StopAlarmListen(" + S(loginId) + ")");
    return true;
}
int MockNetSdk::RealPlay(int loginId, const std::uint8_t* client) {
    // The client record is read as a fixed 20 bytes: its channel and stream kind go into the
    // journal, and all 20 bytes are kept in lastClientRecord.
    const auto ci = kv::xm::DecodeClientInfo(std::span<const std::uint8_t, 20>(client, 20));
    j_.Add("RealPlay(" + Join({S(loginId), "ch=" + S(ci.channel), "stream=" + S(ci.streamKind)}) + ")");
    std::lock_guard l(m_);
    lastClientRecord.assign(client, client + 20);
    const int result = realPlayResult;
    // A positive result is bumped after use, so successful calls get new handles, for example 5
    // and then 6, while zero or a negative result repeats on every call.
    if (result > 0) realPlayResult = result + 1;
    return result;
}
bool MockNetSdk::StopRealPlay(int playHandle, int flag) {
    j_.Add("StopRealPlay(" + Join({S(playHandle), S(flag)}) + ")");
    return true;
}
bool MockNetSdk::SetRealDataCallback(int playHandle, kv::xm::RealDataFunc func, void* user) {
    j_.Add("SetRealDataCallback(" + Join({S(playHandle), j_.NameOf(user)}) + ")");
    // The callback and user pointer are kept under m_ so a test can later call them to feed stream
    // data.
    std::lock_guard l(m_);
    dataFunc = func;
    dataUser = user;
    return setCallbackResult;
}
bool MockNetSdk::DelRealDataCallback(int playHandle, kv::xm::RealDataFunc, void* user) {
    j_.Add("DelRealDataCallback(" + Join({S(playHandle), j_.NameOf(user)}) + ")");
    return true;
}
bool MockNetSdk::PtzControl(int loginId, int channel, int command, int stop, int speed) {
    j_.Add("PtzControl(" + Join({S(loginId), S(channel), S(command), S(stop), S(speed)}) + ")");
    return ptzResult;
}
bool MockNetSdk::PtzControlEx(int loginId, int command, int value, int a, int b, int c, int d) {
    j_.Add("PtzControlEx(" + Join({S(loginId), S(command), S(value), S(a), S(b), S(c), S(d)}) + ")");
    return ptzResult;
}
// Copies whole records in order while they fit; the first one that does not fit stops the copy.
// *returned is the total number of bytes copied, and the boolean result comes from searchResult
// whether or not anything was copied.
bool MockNetSdk::SearchDevice(std::uint8_t* buffer, int size, int* returned, int waitMs) {
    j_.Add("SearchDevice(" + Join({S(size), S(waitMs)}) + ")");
    std::size_t at = 0;
    for (const auto& r : searchRecords) {
        if (at + r.size() > static_cast<std::size_t>(size)) break;
        std::copy(r.begin(), r.end(), buffer + at);
        at += r.size();
    }
    *returned = static_cast<int>(at);
    return searchResult;
}
int MockNetSdk::StartVoiceCom(int loginId, kv::xm::TalkDataFunc func, void* user) {
    j_.Add("StartVoiceCom(" + Join({S(loginId), j_.NameOf(user)}) + ")");
    std::lock_guard l(m_);
    talkFunc = func;
    talkUser = user;
    return voiceResult;
}
bool MockNetSdk::VoiceComSendData(int talkHandle, const std::uint8_t* data, int length) {
    j_.Add("VoiceComSendData(" + Join({S(talkHandle), S(length)}) + ")");
    std::lock_guard l(m_);
    // Only the most recent frame is kept.
    lastTalkFrame.assign(data, data + length);
    return sendResult;
}
bool MockNetSdk::StopVoiceCom(int talkHandle) {
    j_.Add("StopVoiceCom(" + S(talkHandle) + ")");
    return true;
}
bool MockNetSdk::MakeKeyFrame(int loginId, int channel, int stream) {
    j_.Add("MakeKeyFrame(" + Join({S(loginId), S(channel), S(stream)}) + ")");
    return true;
}
bool MockNetSdk::OpenSound(int playHandle) {
    j_.Add("OpenSound(" + S(playHandle) + ")");
    return true;
}
bool MockNetSdk::SetDisconnectCallback(kv::xm::DisconnectFunc func, void* user) {
    j_.Add("SetDisconnectCallback(" + j_.NameOf(user) + ")");
    std::lock_guard l(m_);
    disconnectFunc = func;
    disconnectUser = user;
    return true;
}

// --- MockH264Play ---

bool MockH264Play::Result(const std::string& name) const {
    // A call succeeds unless its name is listed in failing.
    return std::find(failing.begin(), failing.end(), name) == failing.end();
}
bool MockH264Play::GetFreePort(int* port) {
    j_.Add("GetFreePort()");
    // On failure the port argument is left untouched.
    if (!freePortResult) return false;
    *port = freePort;
    return true;
}
bool MockH264Play::FreePort(int port) {
    j_.Add("FreePort(" + S(port) + ")");
    return Result("FreePort");
}
bool MockH264Play::OpenStream(int port, const std::uint8_t*, std::uint32_t headerLength,
                              std::uint32_t bufferSize) {
    j_.Add("OpenStream(" + Join({S(port), S(headerLength), S(bufferSize)}) + ")");
    return Result("OpenStream");
}
bool MockH264Play::SetStreamOpenMode(int port, int mode) {
    j_.Add("SetStreamOpenMode(" + Join({S(port), S(mode)}) + ")");
    return Result("SetStreamOpenMode");
}
bool MockH264Play::SetPortSetting(int port, int value) {
    j_.Add("SetPortSetting(" + Join({S(port), S(value)}) + ")");
    return Result("SetPortSetting");
}
bool MockH264Play::Play(int port, kv::xm::XmWindow window) {
    j_.Add("Play(" + Join({S(port), S(window)}) + ")");
    return Result("Play");
}
bool MockH264Play::Stop(int port) {
    j_.Add("Stop(" + S(port) + ")");
    return Result("Stop");
}
bool MockH264Play::InputData(int port, const std::uint8_t*, std::uint32_t length) {
    j_.Add("InputData(" + Join({S(port), S(length)}) + ")");
    return Result("InputData");
}
bool MockH264Play::CloseStream(int port) {
    j_.Add("CloseStream(" + S(port) + ")");
    return Result("CloseStream");
}
bool MockH264Play::PlaySound(int port) {
    j_.Add("PlaySound(" + S(port) + ")");
    return Result("PlaySound");
}
bool MockH264Play::StopSound(int port) {
    j_.Add("StopSound(" + S(port) + ")");
    return Result("StopSound");
}
bool MockH264Play::GetPictureSize(int port, int* width, int* height) {
    // The size is written whatever Result returns.
    j_.Add("GetPictureSize(" + S(port) + ")");
    *width = pictureWidth;
    *height = pictureHeight;
    return Result("GetPictureSize");
}
bool MockH264Play::SetDisplayRegion(int port, int region, const kv::xm::XmRect* rect, kv::xm::XmWindow window,
                                    int enable) {
    // A null rectangle is journaled as "null".
    std::string r =
        rect ? "{" + Join({S(rect->left), S(rect->top), S(rect->right), S(rect->bottom)}) + "}" : "null";
    j_.Add("SetDisplayRegion(" + Join({S(port), S(region), r, S(window), S(enable)}) + ")");
    return Result("SetDisplayRegion");
}
bool MockH264Play::SetColor(int port, int region, int v1, int v2, int v3, int v4) {
    j_.Add("SetColor(" + Join({S(port), S(region), S(v1), S(v2), S(v3), S(v4)}) + ")");
    return Result("SetColor");
}
bool MockH264Play::GetColor(int port, int region, int* v1, int* v2, int* v3, int* v4) {
    // Hands back four distinct fixed values whatever Result returns.
    j_.Add("GetColor(" + Join({S(port), S(region)}) + ")");
    *v1 = 11;
    *v2 = 22;
    *v3 = 33;
    *v4 = 44;
    return Result("GetColor");
}
bool MockH264Play::CatchPicture(int port, const char* path, int format) {
    j_.Add("CatchPicture(" + Join({S(port), path, S(format)}) + ")");
    return Result("CatchPicture");
}
bool MockH264Play::StartCapture(kv::xm::CapturedAudioFunc func, int bitsPerSample, int sampleRate,
                                int blockBytes, void* user) {
    j_.Add("StartCapture(" + Join({S(bitsPerSample), S(sampleRate), S(blockBytes), j_.NameOf(user)}) + ")");
    // The capture function and user pointer are kept so a test can feed captured blocks itself.
    captureFunc = func;
    captureUser = user;
    return Result("StartCapture");
}
bool MockH264Play::StopCapture() {
    j_.Add("StopCapture()");
    return Result("StopCapture");
}

}  // namespace xmtest
