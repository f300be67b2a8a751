/*
 * Declares the client that implements INetClient over simulator sessions. One mutex, m_, guards
 * the start count, the shared handle counter and the login, stream and talk maps. A second mutex,
 * notifyMutex_, guards only the notifier's queue and stop flag, and no method holds both at once.
 * Stream is declared publicly but defined only in the source file.
 */
#pragma once
// The stand-in for the LangChi network library over the device simulator. Every live stream
// and every talk is a simulator connection of its own (the stream record carries the user name
// and password); the connection state of a new stream is reported from a notifier thread of the
// library, alarms and lost connections from the stream's own connection thread.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/netclient/INetClient.h"
#include "sdk/simvendor/SimVendorSession.h"

namespace kv::lc {

class NetClient final : public INetClient {
public:
    // Carries only the session options that every session opened by this client receives.
    struct Options {
        sim::VendorSessionOptions session;
    };

    NetClient();
    explicit NetClient(Options options);
    ~NetClient() override;

    int Startup(int port, int a, int b, int c, int d) override;
    int Configure(int a, int b) override;
    int Cleanup() override;
    int LogOn(const char* name, const char* address, const char* user, const char* password,
              std::uint16_t port) override;
    int LogOff(int loginHandle) override;
    int ExtraCommand(int loginHandle, int a, int b, int c, int d, int e) override;
    int DisableReconnect(int value) override;
    int CloseAllStreams() override;
    int OpenStream(const char* address, const LangChiClientInfo* client, std::uint16_t port,
                   int stream) override;
    int StreamOpened(int streamHandle) override;
    int DropStream(int streamHandle, int reason) override;
    int CloseStream(int streamHandle) override;
    int SetFrameCallbacks(int streamHandle, FrameFunc video, void* videoUser, FrameFunc audio,
                          void* audioUser) override;
    int MovePicture(int streamHandle, LcWindow window) override;
    int SoundOn(int streamHandle) override;
    int SoundOff(int streamHandle) override;
    int PictureSize(int streamHandle, int* width, int* height) override;
    int Snapshot(int streamHandle, const char* path) override;
    int Ptz(int streamHandle, int command, int value, int a, int b, int c) override;
    int SetPictureValues(int streamHandle, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3,
                         std::uint8_t v4) override;
    int GetPictureValues(const char* address, const char* address2, std::uint8_t channel, const char* user,
                         const char* password, std::uint8_t* values4, std::uint16_t port) override;
    int StartFileRecord(int streamHandle, const char* path) override;
    int StopFileRecord(int streamHandle) override;
    int DigitalZoom(int streamHandle, const LcRect* rect, int on) override;
    int StartTalk(const char* address, const char* user, const char* password, std::uint16_t port, int a,
                  const std::uint8_t* reserved32, int sampleRate, int b) override;
    int StopTalk(int talkHandle) override;

    // Inspection for tools and tests.
    int StartCount() const;
    int Streams() const;
    int Logins() const;
    std::uint64_t FramesPresented(int streamHandle) const;

    struct Stream;

private:
    std::shared_ptr<Stream> FindStream(int handle) const;
    bool Started() const;
    void NotifyLoop();
    void Dispose(std::shared_ptr<sim::SimVendorSession> session);

    Options options_;
    // Mutable so the const inspection methods can lock it.
    mutable std::mutex m_;
    // Number of Startup calls not yet matched by Cleanup.
    int started_ = 0;
    // Next handle for any login, stream or talk. It starts at 1, so 0 and negative values never
    // name anything.
    int nextHandle_ = 1;
    std::map<int, std::shared_ptr<sim::SimVendorSession>> logins_;
    std::map<int, std::shared_ptr<Stream>> streams_;
    std::map<int, std::shared_ptr<sim::SimVendorSession>> talks_;

    std::mutex notifyMutex_;
    std::condition_variable notifyCv_;
    // Streams waiting for their "connected" report; the notifier takes each one off once.
    std::deque<std::shared_ptr<Stream>> notify_;
    // Set only by the destructor, and makes the notifier return.
    bool notifyStop_ = false;
    // Started by the first successful OpenStream and joined in the destructor.
    std::thread notifier_;
};

}  // namespace kv::lc
