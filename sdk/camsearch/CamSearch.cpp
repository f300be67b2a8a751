/*
 * Implements the camera search interface on top of the simulator client. Each Search or
 * SearchAgain call starts a round thread. The thread connects to the search endpoint, asks for
 * family-2 answers and passes each one to the caller's callback, with its addresses turned into
 * dotted text. Init and Release keep a user count under m_, and a round starts only while that
 * count is above zero. Release and the destructor raise stop_, join every round thread, then lower
 * stop_ again. ModifyNetParam runs its own synchronous search to find the camera by MAC, checks
 * the record against the caller's fields, then sends one network-change request and counts it in
 * changes_ when it succeeds.
 */
#include "sdk/camsearch/CamSearch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Log.h"
#include "sdk/sim/SimClient.h"
#include "sdk/sim/SimEndpoint.h"

namespace kv::lc {

namespace {

// Device family sent with every search and network-change request made here.
constexpr std::uint32_t kFamily = 2;

std::string Dotted(const std::uint8_t* a) {
    char s[20];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return s;
}

// Runs one synchronous search against ep. It answers nullopt when either connecting or searching
// does not return Ok.
std::optional<std::vector<sim::SearchAnswer>> Ask(const sim::SimEndpoint& ep, sim::SimTimeouts t,
                                                  std::chrono::milliseconds wait) {
    // The reply wait is the caller's wait, capped by the search timeout and never below 1 ms. With
    // a 2000 ms search timeout, a wait of 0 or less gives 1 ms and a wait of 5000 gives 2000 ms.
    t.reply = std::max(std::chrono::milliseconds(1), std::min(wait, t.search));
    // Connecting may not take longer than the reply wait.
    t.connect = std::min(t.connect, t.reply);
    sim::SimClient client(t);
    std::vector<sim::SearchAnswer> answers;
    if (client.Connect(ep.address, ep.port) != sim::Status::Ok ||
        client.Search(kFamily, &answers) != sim::Status::Ok)
        return std::nullopt;
    return answers;
}

}  // namespace

CamSearch::CamSearch() : CamSearch(Options{}) {}
CamSearch::CamSearch(Options options) : options_(std::move(options)) {}

CamSearch::~CamSearch() {
    // Raises stop_ and joins any rounds still running, so no round thread outlives the object.
    JoinRounds();
}

// Each Init adds one user, and searches are accepted only while at least one user remains. It
// always answers 1.
int CamSearch::Init() {
    std::lock_guard l(m_);
    ++users_;
    return 1;
}

// Answers 0 without effect when there are no users. Otherwise it drops one user and joins every
// running round, even when other users remain.
int CamSearch::Release() {
    {
        std::lock_guard l(m_);
        if (users_ == 0) return 0;
        --users_;
    }
    // Called outside the lock, because JoinRounds takes m_ itself.
    JoinRounds();
    return 1;
}

// Takes every round out under the lock and raises stop_, so each thread returns before its next
// callback. The threads are joined without the lock, since a round never takes m_. stop_ is then
// lowered so later rounds run normally.
void CamSearch::JoinRounds() {
    std::vector<Round> rounds;
    {
        std::lock_guard l(m_);
        rounds.swap(rounds_);
        stop_ = true;
    }
    for (auto& r : rounds)
        r.thread.join();
    std::lock_guard l(m_);
    stop_ = false;
}

// The flag argument is ignored, so Search and SearchAgain behave the same.
int CamSearch::Search(int waitMs, SearchFunc func, int) {
    return StartRound(waitMs, func);
}

int CamSearch::SearchAgain(int waitMs, SearchFunc func, int) {
    return StartRound(waitMs, func);
}

// Answers 0 without starting anything when no user holds the library or func is null. Otherwise it
// answers 1 once the thread is started.
int CamSearch::StartRound(int waitMs, SearchFunc func) {
    std::lock_guard l(m_);
    if (users_ == 0 || !func) return 0;
    // Rounds that have ended are joined here, so repeated searches do not pile up threads.
    for (auto it = rounds_.begin(); it != rounds_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = rounds_.erase(it);
        } else {
            ++it;
        }
    }
    // A configured endpoint wins; without one, sim::SimEndpoint::Search() chooses it.
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    const sim::SimTimeouts t = options_.timeouts;
    // Shared by the thread, which sets it, and by StartRound, which reads it to join and drop
    // finished rounds.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The lambda captures copies of the endpoint, timeouts, wait and callback, and uses this only
    // to read stop_.
    std::thread thread([this, ep, t, waitMs, func, done] {
        // Sets the done flag on every way out of the thread, including the early return after a
        // failed search.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } mark{*done};
        auto answers = Ask(ep, t, std::chrono::milliseconds(waitMs));
        if (!answers) {
            LogLine("camsearch stand-in: search failed");
            return;
        }
        for (const auto& a : *answers) {
            // Checked before each callback, so a Release ends the round once the callback in
            // progress returns.
            if (stop_) return;
            // Kept in locals so the pointers passed to func stay valid for the whole call.
            const std::string ip = Dotted(a.ip), mask = Dotted(a.mask), gateway = Dotted(a.gateway);
            func(0, a.serial.c_str(), ip.c_str(), a.mac, a.mediaPort, a.controlPort, mask.c_str(),
                 gateway.c_str(), a.model.c_str(), a.version.c_str(), a.webPort, a.channels);
        }
    });
    rounds_.push_back(Round{std::move(thread), std::move(done)});
    return 1;
}

// Answers 0 for any null text, a failed search, an unknown MAC, a mismatched record, an unparsable
// address or a refused change. It answers 1 once the camera accepts. The flag is ignored.
int CamSearch::ModifyNetParam(const std::uint8_t* mac, const char* identifier, const char* ip,
                              const char* mask, const char* gateway, const char* textB, const char* textA,
                              std::uint16_t port2, std::uint16_t port, std::uint16_t value, int) {
    if (!mac || !identifier || !ip || !mask || !gateway || !textB || !textA) return 0;
    const sim::SimEndpoint ep = options_.search ? *options_.search : sim::SimEndpoint::Search();
    // A full search that may wait the whole search timeout, used to learn the camera's current
    // address.
    auto answers = Ask(ep, options_.timeouts, options_.timeouts.search);
    if (!answers) return 0;
    for (const auto& a : *answers) {
        // Only the first answer with matching MAC bytes is acted on, because the loop returns from
        // it in every case.
        if (std::memcmp(a.mac, mac, 6) != 0) continue;
        // The camera takes the change only when the record names it throughout.
        if (a.serial != identifier || a.model != textB || a.version != textA || a.webPort != value) return 0;
        const auto newIp = sim::ParseIPv4(ip);
        const auto newMask = sim::ParseIPv4(mask);
        const auto newGateway = sim::ParseIPv4(gateway);
        if (!newIp || !newMask || !newGateway) return 0;
        sim::NetModifyRequest req;
        req.family = kFamily;
        std::copy(mac, mac + 6, req.mac);
        // The request names the camera both by its MAC and by the address it answered from.
        std::copy(a.ip, a.ip + 4, req.currentIp);
        std::copy(newIp->begin(), newIp->end(), req.ip);
        std::copy(newMask->begin(), newMask->end(), req.mask);
        std::copy(newGateway->begin(), newGateway->end(), req.gateway);
        req.controlPort = port;
        req.mediaPort = port2;
        req.webPort = value;
        sim::SimTimeouts t = options_.timeouts;
        // The change is given as long to answer as a search.
        t.reply = t.search;
        sim::SimClient client(t);
        if (client.Connect(ep.address, ep.port) != sim::Status::Ok) return 0;
        const sim::Status st = client.ModifyNetwork(req, nullptr);
        if (st != sim::Status::Ok) {
            LogLine("camsearch stand-in: network change refused: %s", sim::StatusName(st));
            return 0;
        }
        ++changes_;
        return 1;
    }
    return 0;
}

// One object for the process, built with default options on first use. It is destroyed at exit,
// which joins its rounds.
ICamSearch& DefaultCamSearch() {
    static CamSearch search;
    return search;
}

}  // namespace kv::lc
