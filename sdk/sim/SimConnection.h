#pragma once
#include "sdk/sim/SimDevice.h"
#include "sdk/sim/SimMediaWorker.h"
#include "sdk/sim/SimSocket.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::sim {

// One client connection to a simulated device (or to the search listener): its socket and
// reader thread, its login, and the media workers it started. Writes to the socket are
// serialised; a failed write shuts the socket down, which ends the reader.
struct SimConnection {
    SimDevice* device;  // null on the search listener
    SimSocket sock;
    std::thread reader;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopping{false};
    std::mutex sendMutex;
    std::atomic<uint32_t> sessionId{0};
    std::mutex workersMutex;
    std::map<uint32_t, std::unique_ptr<SimMediaWorker>> workers;
    uint32_t nextWorkerId = 1;
    std::vector<uint32_t> toStart;  // made by the request being answered, started after the reply
    // Firmware upload in progress (reader thread only).
    bool fwActive = false;
    std::string fwName;
    std::string fwData;
    int fwNext = -1;
    uint32_t fwPieces = 0;
    bool talking = false;
    // A device readdressed by this connection's last request, and its connections as they were
    // at the change: those are dropped once the reply is out (reader thread only). A client that
    // comes to the new address after the reply keeps its connection.
    SimDevice* movedDevice = nullptr;
    std::vector<std::shared_ptr<SimConnection>> dropAfterReply;

    SimConnection(SimDevice* d, SimSocket so) : device(d), sock(std::move(so)) {}

    bool Send(Cmd cmd, uint16_t flags, uint32_t id, std::string_view payload) {
        std::lock_guard<std::mutex> l(sendMutex);
        if (!sock.SendAll(EncodeFrame(cmd, flags, id, payload))) {
            sock.Shutdown();
            return false;
        }
        return true;
    }
    bool Push(Cmd cmd, std::string_view payload) { return Send(cmd, kFlagPush, 0, payload); }
    void Shutdown() {
        stopping = true;
        sock.Shutdown();
        if (device) device->cv.notify_all();
    }
    void StopWorkers() {
        std::map<uint32_t, std::unique_ptr<SimMediaWorker>> all;
        {
            std::lock_guard<std::mutex> l(workersMutex);
            all.swap(workers);
        }
        for (auto& [id, w] : all)
            w->Stop();
    }
};

}  // namespace kv::sim
