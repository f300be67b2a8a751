/*
 * A recording double of the HcNet library: each call appends its name and arguments as one text
 * line to a mutex-guarded log, and Take hands that log over and empties it. Answers come from the
 * public fields loginResult, result, stopResult, realPlayResult, voiceResult, configResult and
 * firstChannel, which tests set before a call. The registered exception callback is stored so that
 * Raise can play the library's reports. RealPlay decodes the 16-byte client record and keeps its
 * raw bytes for layout checks.
 */
#include "HikMock.h"

namespace hiktest {

namespace {
// Formats any integer type as decimal text, so unsigned fields and windows print alike.
std::string S(long long v) {
    return std::to_string(v);
}
// Joins the parts with bare commas, the form the tests' expected strings use. A leading empty part
// leaves the following part without a comma.
std::string Args(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts)
        s += (s.empty() ? "" : ",") + p;
    return s;
}
}  // namespace

void MockHcNetSdk::Add(std::string line) {
    std::lock_guard l(m_);
    calls_.push_back(std::move(line));
}

// Swapping in an empty vector means each Take returns only the calls made since the previous one.
std::vector<std::string> MockHcNetSdk::Take() {
    std::lock_guard l(m_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
}

bool MockHcNetSdk::NET_DVR_Init() {
    Add("Init()");
    return true;
}
bool MockHcNetSdk::NET_DVR_Cleanup() {
    Add("Cleanup()");
    return true;
}
// Add takes the lock itself, so the lock is taken again only after it returns, to store the
// callback and its user pointer.
bool MockHcNetSdk::NET_DVR_SetExceptionCallBack_V30(std::uint32_t message, kv::hik::HikWindow window,
                                                    kv::hik::ExceptionFunc func, void* user) {
    Add("SetExceptionCallBack_V30(" +
        Args({S(message), S(window), func ? "func" : "null", user ? "user" : "null"}) + ")");
    std::lock_guard l(m_);
    exceptionFunc_ = func;
    exceptionUser_ = user;
    return true;
}
bool MockHcNetSdk::NET_DVR_SetReconnect(std::uint32_t interval, int enable) {
    Add("SetReconnect(" + Args({S(interval), S(enable)}) + ")");
    return true;
}
// The callback and user are copied under the lock and called outside it. A callback that reaches
// Add then does not find the lock already held.
void MockHcNetSdk::Raise(std::uint32_t exception, int loginId, int handle) {
    kv::hik::ExceptionFunc func;
    void* user;
    {
        std::lock_guard l(m_);
        func = exceptionFunc_;
        user = exceptionUser_;
    }
    if (func) func(exception, loginId, handle, user);
}
int MockHcNetSdk::NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                                    const char* password, std::uint8_t* deviceInfo) {
    Add("Login_V30(" + Args({address, S(port), user, password, deviceInfo ? "info" : "null"}) + ")");
    return loginResult;
}
bool MockHcNetSdk::NET_DVR_Logout(int loginId) {
    Add("Logout(" + S(loginId) + ")");
    return result;
}
// When configResult is false, the buffer is left untouched. Otherwise firstChannel is written low
// byte first at offsets 16 and 17, so 33 becomes 0x21, 0x00.
bool MockHcNetSdk::NET_DVR_GetDVRConfig(int loginId, std::uint32_t command, int channel, std::uint8_t* buffer,
                                        std::uint32_t size, std::uint32_t* returned) {
    Add("GetDVRConfig(" + Args({S(loginId), S(command), S(channel), S(size)}) + ")");
    if (!configResult) return false;
    buffer[16] = static_cast<std::uint8_t>(firstChannel);
    buffer[17] = static_cast<std::uint8_t>(firstChannel >> 8);
    if (returned) *returned = size;
    return true;
}
// The link mode is printed with %#x, so 0 prints as "0" and bit 31 as "0x80000000". A non-negative
// realPlayResult is returned and then counted up (10, then 11), while a negative one is returned
// unchanged on every call.
int MockHcNetSdk::NET_DVR_RealPlay_V30(int loginId, const std::uint8_t* client, kv::hik::RealDataFunc func,
                                       void* user, int blocked) {
    const auto ci = kv::hik::DecodeClientInfo(std::span<const std::uint8_t, 16>(client, 16));
    char link[16];
    std::snprintf(link, sizeof link, "%#x", ci.linkMode);
    Add("RealPlay_V30(" +
        Args({S(loginId), "ch=" + S(ci.channel), std::string("link=") + link, "wnd=" + S(ci.window),
              func ? "func" : "null", user ? "user" : "null", S(blocked)}) +
        ")");
    lastClientRecord.assign(client, client + 16);
    return realPlayResult >= 0 ? realPlayResult++ : realPlayResult;
}
// Stops answer with stopResult rather than result, so a test can refuse a stop alone.
bool MockHcNetSdk::NET_DVR_StopRealPlay(int playHandle) {
    Add("StopRealPlay(" + S(playHandle) + ")");
    return stopResult;
}
bool MockHcNetSdk::NET_DVR_MakeKeyFrame(int playHandle, int channel) {
    Add("MakeKeyFrame(" + Args({S(playHandle), S(channel)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_MakeKeyFrameSub(int playHandle, int channel) {
    Add("MakeKeyFrameSub(" + Args({S(playHandle), S(channel)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_Volume(int playHandle, std::uint16_t volume) {
    Add("Volume(" + Args({S(playHandle), S(volume)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_OpenSoundShare(int playHandle) {
    Add("OpenSoundShare(" + S(playHandle) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_CloseSoundShare(int playHandle) {
    Add("CloseSoundShare(" + S(playHandle) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_CapturePicture(int playHandle, const char* path) {
    Add("CapturePicture(" + Args({S(playHandle), path}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_PTZControl(int playHandle, std::uint32_t command, std::uint32_t stop) {
    Add("PTZControl(" + Args({S(playHandle), S(command), S(stop)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_PTZPreset(int playHandle, std::uint32_t command, std::uint32_t preset) {
    Add("PTZPreset(" + Args({S(playHandle), S(command), S(preset)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_PTZTrack(int playHandle, std::uint32_t command) {
    Add("PTZTrack(" + Args({S(playHandle), S(command)}) + ")");
    return result;
}
// The talk handle is voiceResult as set, 0 included.
int MockHcNetSdk::NET_DVR_StartVoiceCom(int loginId, kv::hik::VoiceDataFunc func, void* user) {
    Add("StartVoiceCom(" + Args({S(loginId), func ? "func" : "null", user ? "user" : "null"}) + ")");
    return voiceResult;
}
bool MockHcNetSdk::NET_DVR_SetVoiceComClientVolume(int talkHandle, std::uint16_t volume) {
    Add("SetVoiceComClientVolume(" + Args({S(talkHandle), S(volume)}) + ")");
    return result;
}
bool MockHcNetSdk::NET_DVR_StopVoiceCom(int talkHandle) {
    Add("StopVoiceCom(" + S(talkHandle) + ")");
    return result;
}

}  // namespace hiktest
