/*
 * Runs one multicast search client per process. INIT binds a UDP socket, joins the group and
 * starts a receive thread. Search sends SEARCH requests carrying a fresh CSeq and the client's
 * random id. The thread parses each datagram and reports matching answers and REGISTER
 * announcements through the found callback, with a filled device record. ProcessLock guards the
 * single current client across the public calls; the client's own lock guards the callback, the
 * CSeq counter and the last CSeq, which the thread reads.
 */
#include "device/libnetlivec/search_client/HdsSearchClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include "device/libnetlivec/live_client/NetSocket.h"
#include "device/libnetlivec/live_client/QvNetInternal.h"

struct HdsClient {
    int socket = -1;
    sockaddr_in destination{};
    // Receive wait in milliseconds; the thread rechecks running after each wait.
    int waitMs = 3000;
    std::atomic<bool> running{false};
    std::thread thread;
    std::mutex lock;  // callback, CSeq counter and last CSeq
    HdsFoundFunc callback = nullptr;
    void* user = nullptr;
    uint32_t cseq = 1;
    // Empty until the first Search, so no answer is reported before a search is sent.
    std::string lastCseq;
    std::string clientId;
};

namespace {

std::mutex& ProcessLock() {
    static std::mutex lock;
    return lock;
}
// The single running client, or null; it is read and written under ProcessLock.
HdsClient*& Current() {
    static HdsClient* client = nullptr;
    return client;
}

std::string MakeClientId() {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> pick(0, 51);
    std::string id(32, 'A');
    for (char& c : id) {
        int v = pick(rng);
        // Each pick is one of 52 letters: 0–25 map to 'A'–'Z' and 26–51 to 'a'–'z', so 27 gives
        // 'b'.
        c = static_cast<char>(v < 26 ? 'A' + v : 'a' + (v - 26));
    }
    return id;
}

void Report(HdsClient* c, const HdsMessage& m, const std::vector<HdpSegment>& segments,
            const std::string& what) {
    HdsFoundDevice device;
    HdsFillDevice(segments, &device);
    HdsFoundFunc callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        callback = c->callback;
        user = c->user;
    }
    (void)m;
    if (callback) callback(c, what.c_str(), &device, user);
}

bool HdpSegments(const HdsMessage& m, std::vector<HdpSegment>* segments) {
    const std::string* type = m.Header("Content-Type");
    // A body is split only when its Content-Type mentions text/HDP, and at least one segment is
    // required.
    if (!type || type->find("text/HDP") == std::string::npos || m.body.empty()) return false;
    return HdpParseBody(m.body, segments) && !segments->empty();
}

void Handle(HdsClient* c, const HdsMessage& m) {
    std::vector<HdpSegment> segments;
    if (m.response) {
        if (m.word2 != "200") return;  // other answers only settle pending requests, which we never send
        const std::string* id = m.Header("Client-ID");
        // The id is always 32 letters, so this matches only a Client-ID equal to it.
        if (!id || id->compare(0, 33, c->clientId.substr(0, 33)) != 0) return;
        if (!HdpSegments(m, &segments)) return;
        const std::string* cseq = m.Header("CSeq");
        bool current;
        {
            std::lock_guard<std::mutex> guard(c->lock);
            // Only the latest search counts: the CSeq must equal the last one sent, so answers to
            // earlier searches are dropped.
            current = cseq && !c->lastCseq.empty() && *cseq == c->lastCseq;
        }
        if (current) Report(c, m, segments, m.word2);
    } else if (m.word1 == "REGISTER") {
        if (!HdpSegments(m, &segments)) return;
        // Announcements need a CSeq header but are not matched to a search; they are reported with
        // "REGISTER".
        if (m.Header("CSeq")) Report(c, m, segments, m.word1);
    }
}

void ReceiveThread(HdsClient* c) {
    // Four times the largest accepted message. A longer datagram is cut by recv and its tail is
    // lost.
    char buf[kHdsMaxMessage * 4];
    while (c->running.load()) {
        int w = NetWaitReadable(c->socket, c->waitMs);
        // Rechecked so that a stop during the wait ends the thread without reading.
        if (!c->running.load()) break;
        // A negative result ends the thread; zero means the wait timed out.
        if (w < 0) break;
        if (w == 0) continue;
        ssize_t n = recv(c->socket, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // Any error other than EINTR, or an empty read, ends the thread.
        if (n <= 0) break;
        for (const HdsMessage& m : HdsParseDatagram(buf, static_cast<size_t>(n)))
            Handle(c, m);
    }
}

}  // namespace

int HI_VSCP_DEVSCLI_INIT(const char* group, uint16_t localPort, const char* destination,
                         uint16_t destinationPort, int receiveWaitSeconds, HdsClient** outHandle) {
    if (!group || !outHandle) return HDS_ERR_ARG;
    std::lock_guard<std::mutex> process(ProcessLock());
    // A second INIT fails until DEINIT frees the current client.
    if (Current()) return HDS_ERR_STARTED;
    HdsClient* c = new (std::nothrow) HdsClient;
    if (!c) return HDS_ERR_NOMEM;
    c->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (c->socket < 0 || setsockopt(c->socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(c->socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (c->socket >= 0) close(c->socket);
        delete c;
        return HDS_ERR_SOCKET;
    }
    unsigned char loop = 1;
    // Failures to set loop mode or join the group are only logged; the client still starts.
    if (setsockopt(c->socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        QvLog("set IP_MULTICAST_LOOP failed: %s\n", strerror(errno));
    }
    ip_mreq join{};
    inet_pton(AF_INET, group, &join.imr_multiaddr);
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(c->socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        QvLog("join multicast group %s failed: %s\n", group, strerror(errno));
    }
    loop = 0;
    setsockopt(c->socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    c->destination.sin_family = AF_INET;
    c->destination.sin_port = htons(destinationPort);
    // With no destination, requests go to the group address itself.
    inet_pton(AF_INET, destination ? destination : group, &c->destination.sin_addr);
    // Zero or negative seconds mean 3 s; 5 gives 5000 ms.
    c->waitMs = (receiveWaitSeconds > 0 ? receiveWaitSeconds : 3) * 1000;
    // The id exists before the receive thread does: an answer may arrive at once, and the thread
    // compares it with the id.
    c->clientId = MakeClientId();
    // Set before the thread starts, so its loop does not end at once.
    c->running.store(true);
    try {
        c->thread = std::thread(ReceiveThread, c);
    } catch (...) {
        close(c->socket);
        delete c;
        return HDS_ERR_THREAD;
    }
    // Published only once the thread runs; on any earlier failure the client is freed and
    // Current() stays null.
    Current() = c;
    *outHandle = c;
    return 0;
}

int HI_VSCP_DEVSCLI_DEINIT(HdsClient* c) {
    if (!c) return HDS_ERR_ARG;
    std::lock_guard<std::mutex> process(ProcessLock());
    if (Current() != c) return HDS_ERR_NOT_STARTED;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        // Cleared first, so a report that has not yet copied the callback finds null and makes no
        // call.
        c->callback = nullptr;
        c->user = nullptr;
    }
    c->running.store(false);
    NetShutdownSocket(c->socket);
    c->thread.join();  // no found-camera call can be running once the handle is freed
    NetCloseSocket(&c->socket);
    Current() = nullptr;
    delete c;
    return 0;
}

int HI_VSCP_DEVSCLI_SetFoundCallback(HdsClient* c, HdsFoundFunc callback, void* user) {
    std::lock_guard<std::mutex> process(ProcessLock());
    if (!c || Current() != c) return HDS_ERR_NOT_STARTED;
    std::lock_guard<std::mutex> guard(c->lock);
    c->callback = callback;
    c->user = user;
    return 0;
}

int HI_VSCP_DEVSCLI_Search(HdsClient* c) {
    std::lock_guard<std::mutex> process(ProcessLock());
    if (!c || Current() != c) return HDS_ERR_NOT_STARTED;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        text = HdsBuildSearch(c->cseq, c->clientId);
        c->lastCseq = std::to_string(c->cseq);
        // At 399999999 the counter wraps to 1, so it never reaches 0.
        c->cseq = c->cseq >= 399999999u ? 1 : c->cseq + 1;
    }
    // A send failure is only logged; Search still returns 0.
    if (sendto(c->socket, text.data(), text.size(), MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&c->destination), sizeof c->destination) < 0) {
        QvLog("send search failed: %s\n", strerror(errno));
    }
    return 0;
}

std::string HI_VSCP_DEVSCLI_ClientId(const HdsClient* c) {
    // A null handle gives an empty string.
    return c ? c->clientId : std::string();
}
