#include "player/LocalPlay.h"

#include <algorithm>

#include "playlib/KLYPlayCtrl.h"

CKlyLocalPlay::CKlyLocalPlay() {
    KLYVS_PlAY_Init();
}
CKlyLocalPlay::~CKlyLocalPlay() {
    KLYVS_PlAY_UnInit();
}

int CKlyLocalPlay::OpenFile(const std::string& path, std::uint32_t window) {
    if (path.empty()) return -1;
    path_ = path;
    paused_ = false;
    speedLevel_ = 0;
    return KLYVS_PlAY_OpenFile(window, path.c_str());
}
int CKlyLocalPlay::Play(int port, std::uint32_t window) {
    return port > 0 ? KLYVS_PlAY_Play(port, window) : 0;
}
int CKlyLocalPlay::Pause(int port) {
    if (port <= 0) return 0;
    paused_ = !paused_;
    return KLYVS_PlAY_Pause(port, paused_ ? 1 : 0);
}
int CKlyLocalPlay::CloseFile(int port) {
    return port > 0 ? KLYVS_PlAY_CloseFile(port) : 0;
}
int CKlyLocalPlay::Destroy(int port) {
    return port > 0 ? KLYVS_PlAY_Destory(port) : 0;
}
int CKlyLocalPlay::Fast(int port) {
    if (port <= 0) return 0;
    StepSpeed(1);
    return KLYVS_PlAY_Fast(port);
}
int CKlyLocalPlay::Slow(int port) {
    if (port <= 0) return 0;
    StepSpeed(-1);
    return KLYVS_PlAY_Slow(port);
}
int CKlyLocalPlay::OneByOne(int port) {
    return port > 0 ? KLYVS_PlAY_OneByOne(port) : 0;
}
std::int64_t CKlyLocalPlay::GetPlayTime(int port) {
    return port > 0 ? KLYVS_PlAY_GetPlayTime(port) : 0;
}
int CKlyLocalPlay::SetPlayByTime(int port, std::int64_t t) {
    if (port <= 0) return 0;
    const auto u = static_cast<std::uint64_t>(t);
    return KLYVS_PlAY_SetPlayByTime(port, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(u >> 32));
}
int CKlyLocalPlay::SetVolume(int port, int percent) {
    return port > 0 ? KLYVS_PlAY_SetVolume(port, std::clamp(percent, 0, 100) * 10000 / 100) : 0;
}
int CKlyLocalPlay::SetFileEndMsg(int port, std::uint32_t window, std::uint32_t message) {
    return port > 0 ? KLYVS_PlAY_SetFileEndMsg(port, window, message) : 0;
}
int CKlyLocalPlay::CapPic(int port, const std::string& path) {
    return port > 0 ? KLYVS_PLAY_CapPic(port, path.c_str(), 0) : 0;
}

std::unique_ptr<CLocalPlay> MakeLocalPlay(int type) {
    if (type == 1) return std::make_unique<CKlyLocalPlay>();
    return nullptr;
}
