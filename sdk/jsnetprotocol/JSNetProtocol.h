#pragma once
// The stand-in for the JS network library over the device simulator: each session is a
// simulator connection of its own, drawn into its window by the media engine; frames, alarms
// and a lost connection go to the session's callbacks; the LAN search posts text records.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "sdk/jsnetprotocol/IJSNetProtocol.h"
#include "sdk/sim/SimEndpoint.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::js {

class JSNetProtocol final : public IJSNetProtocol {
public:
    struct Options {
        sim::VendorSessionOptions session;
        std::optional<sim::SimEndpoint> search;  // nullopt: KV_DEVSIM_SEARCH or the shipped world's
    };

    JSNetProtocol();
    explicit JSNetProtocol(Options options);
    ~JSNetProtocol() override;

    int Startup() override;
    int Release() override;
    int OpenSession(const char* address, const char* streamText, std::uint16_t port, int mode,
                    const char* user, const char* password, JSWindow window, JSWindow window2,
                    std::uint32_t* handle) override;
    int CloseSession(std::uint32_t handle) override;
    int Snapshot(const char* path, int format, int quality, std::uint32_t handle) override;
    int Talk(int unused, int on, std::uint32_t handle) override;
    int Sound(int on, std::uint32_t handle) override;
    int SetEventMessage(int event, JSWindow window, int report, std::uint32_t handle) override;
    int SetFrameCallback(FrameFunc func, void* user, std::uint32_t handle) override;
    int Ptz(int direction, int action, int speed, std::uint32_t handle) override;
    int Search(int on, JSNotifyWindow window, std::uint32_t message) override;
    int PresetSet(int preset, int unused, std::uint32_t handle) override;
    int PresetClear(int preset, std::uint32_t handle) override;
    int PresetGo(int preset, std::uint32_t handle) override;
    int QueryInfo(std::uint32_t* out1, std::uint32_t* out2, std::uint32_t handle) override;
    int PatternRun(int pattern, std::uint32_t handle) override;
    int SetAlarmCallback(AlarmFunc func, void* user, std::uint32_t handle) override;
    int SetStatusCallback(StatusFunc func, void* user, std::uint32_t handle) override;

    int Sessions() const;
    int StartCount() const;
    std::uint64_t FramesPresented(std::uint32_t handle) const;

    struct Session;

private:
    std::shared_ptr<Session> Find(std::uint32_t handle) const;
    bool SendPtz(std::uint32_t handle, int code, std::uint32_t value, std::uint32_t raw);
    void StopSearch();

    Options options_;
    mutable std::mutex m_;
    int started_ = 0;
    std::uint32_t nextHandle_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Session>> sessions_;

    std::mutex searchMutex_;
    std::thread search_;
    std::atomic<bool> searchStop_{false};
};

}  // namespace kv::js
