#pragma once
// The client side of the simulator protocol, on which every stand-in vendor library is
// built: a timed connect, synchronous requests with time-outs, and a receive thread that
// hands pushes (stream data, alarms, playback data, talk audio, notices) to callbacks.
//
// Callbacks run on a dispatch thread of the client, in arrival order, never on the
// caller's thread. They may make requests on the same client and may call Close(), after which
// nothing more is delivered; they must not destroy the client (Release it instead), and Connect from a
// callback answers Busy (reconnect from a thread of your own). The loss notice comes once, after every push
// received before the loss, and only when the connection ended without Close().
//
// A client that only streams may have its stream data delivered on the receiving thread itself
// (SetStreamsOnReceiver), as each frame is read: no hand-over and no wake-up of another thread
// per packet. Such a stream callback must not make requests on its client (they answer Busy at
// once: only that thread reads the answers), and a slow one holds the connection back (TCP
// slows the sender) where the dispatch thread would drop live media. The other pushes and the
// loss notice still come from the dispatch thread, in their order; the loss notice after every
// stream callback.
#include "sdk/sim/SimProtocol.h"
#include "sdk/sim/SimSocket.h"
#include "sdk/sim/SimTimeouts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kv::sim {

class SimClient {
public:
    struct Handlers {
        std::function<void(const StreamData&)> onStream;
        std::function<void(const AlarmPush&)> onAlarm;
        std::function<void(const PlaybackData&)> onPlayback;
        std::function<void(const PlaybackEnd&)> onPlaybackEnd;
        std::function<void(const std::string&)> onTalk;
        std::function<void(const NoticePush&)> onNotice;
        std::function<void()> onLost;
    };
    struct Reply {
        Status status = Status::NotConnected;
        std::string body;
        bool ok() const { return status == Status::Ok; }
    };

    explicit SimClient(SimTimeouts timeouts = {});
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    void SetHandlers(Handlers h);
    // Stream data callbacks on the receiving thread (see above); set before Connect.
    void SetStreamsOnReceiver(bool on) { streamsOnReceiver_ = on; }
    const SimTimeouts& Timeouts() const { return timeouts_; }

    // Connects within the connect time-out. NotConnected (with LastError) on failure.
    Status Connect(const std::string& host, uint16_t port);
    // Ends the connection: wakes and joins the receive thread before the socket is closed.
    void Close();
    bool Connected() const { return connected_.load(); }
    // True on a thread that runs this client's callbacks (the client must not be destroyed there):
    // the dispatch thread, and the receiving thread when it delivers stream data.
    bool OnDispatchThread() const {
        const auto self = std::this_thread::get_id();
        return self == dispatcherId_.load() || (streamsOnReceiver_.load() && self == receiverId_.load());
    }
    // Closes a client and frees it once nobody else holds it: at once from another thread; when
    // called from one of its own callbacks (a stream stopped or a login ended from inside its
    // callback), later, at the next Release or ReapReleased on another thread.
    static void Release(std::shared_ptr<SimClient> client);
    // Frees the released clients that nobody holds any more. Never from a client's callback of
    // a released client (that one is kept).
    static void ReapReleased();
    // Reaps until every released client is freed or the bound has passed: for a library that
    // closes down (its clients' threads must not outlive it). Never from a callback.
    static void ReapAllReleased(std::chrono::milliseconds bound = std::chrono::seconds(5));
    std::string LastError() const;
    // Pushes dropped because the callbacks fell too far behind.
    uint64_t DroppedPushes() const { return dropped_.load(); }

    Reply Request(Cmd cmd, std::string_view payload, std::optional<std::chrono::milliseconds> timeout = {});
    // A request that wants no answer (talk audio).
    bool Post(Cmd cmd, std::string_view payload);

    // Typed requests: the status, and the decoded answer when it is Ok.
    Status Login(uint32_t family, const std::string& user, const std::string& password, LoginReply* out);
    Status Logout();
    Status Ping();
    Status StartStream(uint8_t channel, StreamKind kind, bool audio, StreamStartReply* out);
    Status StopStream(uint32_t streamId);
    Status RequestKeyFrame(uint32_t streamId);
    Status Ptz(const PtzRequest& req);
    Status GetParam(uint16_t type, uint16_t channel, std::string* block);
    Status SetParam(uint16_t type, uint16_t channel, std::string_view block);
    Status SetDefaultParam(uint16_t type, uint16_t channel);
    Status FactoryReset();
    Status Reboot();
    Status GetLog(std::string* text);
    Status FirmwareBegin(const std::string& name, uint32_t totalSize);
    Status FirmwarePiece(uint16_t index, std::string_view data);
    Status FirmwareEnd(bool commit, FwEndReply* out);
    Status TalkStart(Codec codec, uint32_t sampleRate);
    bool TalkSend(std::string_view audio);
    Status TalkStop();
    Status Search(uint32_t family, std::vector<SearchAnswer>* out);
    Status FindRecords(const RecFindRequest& req, std::vector<RecordInfo>* out);
    Status PlayStart(const PlayStartRequest& req, PlayStartReply* out);
    Status PlayControl(const PlayControlRequest& req, PlayControlReply* out);
    // Readdresses a found device (no login needed); `out` gets its settings after the change.
    Status ModifyNetwork(const NetModifyRequest& req, SearchAnswer* out);
    // Clears the alarm outputs of `outputMask`; `stillActive` gets the outputs left on.
    Status ClearAlarm(uint16_t channel, uint32_t outputMask, uint32_t* stillActive);
    Status ManualRecord(uint16_t channel, bool on, uint16_t recordType);
    Status GetDeviceState(DeviceState* out);

private:
    struct Pending {
        bool done = false;
        Status status = Status::TimedOut;
        std::string body;
    };
    struct Item {
        Cmd cmd;
        std::string payload;
        bool lost = false;
    };
    void ReceiveLoop();
    void DispatchLoop();
    // `scratch` keeps its buffer from one stream packet to the next.
    void Deliver(const Item& item, StreamData& scratch);
    std::shared_ptr<const Handlers> CurrentHandlers();
    void FailPending(Status s);
    void JoinThreads();
    template <typename T>
    Status Decoded(const Reply& r, T* out);

    const SimTimeouts timeouts_;
    std::mutex handlersMutex_;
    // Shared with the push being delivered: taking it costs one count, not a copy of every
    // handler (and its allocation) per pushed packet.
    std::shared_ptr<const Handlers> handlers_;

    mutable std::mutex stateMutex_;  // threads, last error
    std::mutex closeMutex_;          // one Connect or Close at a time
    std::atomic<std::thread::id> dispatcherId_{};
    std::atomic<std::thread::id> receiverId_{};
    std::atomic<bool> streamsOnReceiver_{false};
    SimSocket socket_;
    std::atomic<int> socketFd_{-1};
    std::thread receiver_;
    std::thread dispatcher_;
    std::string lastError_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};

    std::mutex sendMutex_;  // the socket descriptor and writes to it
    std::mutex pendingMutex_;
    std::condition_variable pendingCv_;
    std::map<uint32_t, std::shared_ptr<Pending>> pending_;
    uint32_t nextId_ = 1;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::condition_variable queueSpaceCv_;  // the dispatcher took an item
    std::atomic<int> awaitingReplies_{0};   // requests waiting for their answer
    std::deque<Item> queue_;
    // Payload buffers the dispatch thread is done with, for the receiving thread to fill again.
    std::vector<std::string> spare_;
    bool queueClosed_ = false;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace kv::sim
