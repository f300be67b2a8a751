#pragma once
// Client of the control server: logs in, keeps the session alive, takes the server's device
// list and media-server address, and forwards PTZ commands and parameter reads and writes.
//
// Three threads meet here: the caller's, the keep-alive thread and the connection's receive
// thread. One mutex guards the state and the connection; one request waits at a time, and a
// reply ends that wait only when it carries the awaited code. A connection is closed only
// outside the mutex, and messages of a connection already replaced are ignored.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "device/ctrlclient/CtrlProtocol.h"
#include "device/ctrlclient/CtrlServerConfig.h"
#include "device/ctrlclient/CtrlTiming.h"
#include "device/ctrlclient/CtrlTransport.h"
#include "device/ctrlclient/ICtrlClientOwner.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

class CCtrlClient {
public:
    explicit CCtrlClient(kv::Clock& clock = kv::Clock::System(), kv::ctrl::CtrlTiming timing = {});
    // Stops the keep-alive thread and closes the connection.
    ~CCtrlClient();
    CCtrlClient(const CCtrlClient&) = delete;
    CCtrlClient& operator=(const CCtrlClient&) = delete;

    void SetOwner(ICtrlClientOwner* owner);

    // Login and, when it succeeds, the keep-alive thread (which logs in again after a loss).
    int Connect(const CtrlServerConfig* config);
    // 1 when the server accepted the login within the reply wait. Opens a new connection (an
    // old one is closed first) and asks for the device list on success.
    int Login(const CtrlServerConfig* config);
    // Ends the session for good: the keep-alive thread stops, the server is told, the
    // connection closes and a pending request fails. 1 when a session was logged out.
    int Logout();
    void RequestDeviceList();

    // The server's result word, 0 when the request failed.
    std::uint16_t PTZControl(std::uint16_t deviceId, std::uint8_t channel, std::uint8_t code,
                             std::uint8_t param1, std::uint8_t param2);

    // Parameter reads fill the block (its size is the operation's); writes send it. 1 on success.
    int GetBaseParam(std::uint16_t deviceId, void* block);
    int SetBaseParam(std::uint16_t deviceId, const void* block);
    int GetVideoParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetVideoParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    int GetAudioParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int GetRSParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetRSParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    int GetMotionParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int GetSensorParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetSensorParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    // One 20-byte mask area.
    int GetMaskParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetMaskParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    int GetVideoLossParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetVideoLossParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    int GetRecordParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetRecordParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    int GetNetParam(std::uint16_t deviceId, void* block);
    int SetNetParam(std::uint16_t deviceId, const void* block);
    int GetPanParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int GetCaptureParam(std::uint16_t deviceId, std::uint8_t channel, void* block);
    int SetCaptureParam(std::uint16_t deviceId, std::uint8_t channel, const void* block);
    // By device parameter type, for the parameter pages; 0 for a type the server does not
    // carry (or cannot write). The channel is ignored by the types sent without one.
    int GetParam(std::uint16_t deviceId, std::uint8_t channel, int type, void* block);
    int SetParam(std::uint16_t deviceId, std::uint8_t channel, int type, const void* block);

    // Registered with the connection; `id` tells which connection the message came on.
    static void MessageCallback(int id, std::uint16_t command, std::uint16_t word, const char* body,
                                std::uint16_t length, void* user);
    // A message of the current connection.
    void OnMessage(std::uint16_t command, std::uint16_t word, const char* body, std::uint16_t length);

    bool IsLoggedIn() const;
    std::uint16_t SessionWord() const;
    int MissedKeepAlives() const;
    bool HasTransport() const;
    bool KeepAliveRunning() const { return keepAlive_.Running(); }
    // Rounds the keep-alive thread has finished (for tests that step its clock).
    std::uint64_t KeepAliveRounds() const;
    CtrlServerConfig Config() const;

private:
    int LoginImpl(const CtrlServerConfig* config, bool fromKeepAlive);
    void Receive(int connection, std::uint16_t command, std::uint16_t word, const char* body,
                 std::uint16_t length);
    // Replies and session messages; the caller holds m_.
    void HandleLocked(std::uint16_t command, std::uint16_t word, std::span<const std::uint8_t> body);
    // Sends one request and waits for its reply; the reply body on success.
    bool Request(std::uint16_t command, std::uint16_t word, std::span<const std::uint8_t> body,
                 std::vector<std::uint8_t>& reply);
    int ReadParam(std::uint16_t command, std::uint16_t deviceId, std::uint8_t channel, void* block);
    int WriteParam(std::uint16_t command, std::uint16_t deviceId, std::uint8_t channel, const void* block);
    void KeepAliveRound();
    // Waits on the clock until pred or the deadline; m_ held through `lock`.
    bool WaitReply(std::unique_lock<std::mutex>& lock, int connection, bool fromKeepAlive);

    kv::Clock& clock_;
    const kv::ctrl::CtrlTiming timing_;

    mutable std::mutex m_;
    std::condition_variable cv_;
    ICtrlClientOwner* owner_ = nullptr;
    std::unique_ptr<kv::ctrl::Transport> transport_;
    kv::ctrl::Transport* connecting_ = nullptr;  // a connection being opened by Login
    int connection_ = 0;                         // number of the current connection
    CtrlServerConfig config_;
    bool busy_ = false;
    bool loggedIn_ = false;
    bool linkUp_ = false;
    bool stopping_ = false;
    bool sessionWanted_ = false;  // set by Connect, cleared by Logout
    std::uint16_t session_ = 0;
    std::uint16_t awaited_ = 0;  // reply code of the request in flight
    bool replied_ = false;
    std::uint16_t lastReply_ = 0;
    std::vector<std::uint8_t> reply_;
    int missed_ = 0;
    std::uint64_t rounds_ = 0;

    kv::WorkerThread keepAlive_;
};
