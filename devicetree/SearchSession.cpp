/*
 * Collects LAN search results from vendor libraries into a queue that the dialog drains with Take.
 * Each session registers its shared State in a global table under a number, and that number, not a
 * pointer, is the user value given to the library callbacks, so a callback arriving after the
 * session is gone finds nothing. Start hooks the libraries and runs their searches on a worker
 * thread, then calls `started`; Stop marks the state stopped, unhooks the callbacks, waits for a
 * running `started` and empties the queue.
 */
#include "devicetree/SearchSession.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "device/CAVLibrary.h"
#include "device/js/CJSLibrary.h"
#include "device/js/JSSearchRecord.h"
#include "devicetree/SearchRecord.h"

namespace kv {

// Shared by the session and its start thread, so it stays alive while that thread still holds it.
struct SearchSession::State {
    std::uintptr_t number = 0;
    // Starts stopped, so records offered before the first Start are dropped.
    std::atomic<bool> stopped{true};
    std::mutex queueMutex;
    std::deque<_stNetDeviceAddr> queue;
    std::mutex libraryMutex;
    std::vector<Library> libraries;  // whose callbacks point at us
    bool announcing = false;         // `started` runs (guarded by libraryMutex)
    std::condition_variable announced;
    StartGate gate;
};

namespace {

// Guards the number-to-state table and g_next.
std::mutex g_tableMutex;
std::map<std::uintptr_t, std::weak_ptr<SearchSession::State>>& Table() {
    static std::map<std::uintptr_t, std::weak_ptr<SearchSession::State>> table;
    return table;
}
std::uintptr_t g_next = 1;

// Null for an unknown number or when the session's State has already been freed.
std::shared_ptr<SearchSession::State> Find(void* user) {
    std::lock_guard<std::mutex> l(g_tableMutex);
    const auto it = Table().find(reinterpret_cast<std::uintptr_t>(user));
    return it == Table().end() ? nullptr : it->second.lock();
}

// Records of types that do not search the LAN are dropped. Checking stopped again under the queue
// lock means a record racing with Stop is either cleared by Stop or never pushed.
void OfferTo(SearchSession::State& s, const _stNetDeviceAddr& record) {
    if (s.stopped.load() || !ListedSearchType(record.vendorType)) return;
    std::lock_guard<std::mutex> l(s.queueMutex);
    if (!s.stopped.load()) s.queue.push_back(record);
}

// Unhooks every library the start thread hooked, under the same lock that thread hooks them with.
void Detach(SearchSession::State& s) {
    std::lock_guard<std::mutex> l(s.libraryMutex);
    for (const SearchSession::Library& lib : s.libraries) {
        lib.library->SetSearchCallback(nullptr, nullptr);
        if (auto* text = lib.js ? lib.library->As<ITextSearch>() : nullptr) text->SetSearchText(nullptr, nullptr);
    }
    s.libraries.clear();
}

}  // namespace

SearchSession::SearchSession() : state_(std::make_shared<State>()) {
    std::lock_guard<std::mutex> l(g_tableMutex);
    // Numbers start at 1 and are never reused, so a late callback cannot reach a later session.
    state_->number = g_next++;
    Table()[state_->number] = state_;
}

SearchSession::~SearchSession() {
    Stop();
    {
        std::lock_guard<std::mutex> l(g_tableMutex);
        // Once erased, callbacks carrying this number are ignored.
        Table().erase(state_->number);
    }
    // A start thread still inside a library call (a search may wait 4 s there) holds the
    // state: it is not waited for on the GUI thread but left to WorkerThread to end alone.
    starter_.Stop(std::chrono::milliseconds(0));
}

void SearchSession::Start(std::vector<Library> libraries, std::function<void()> started) {
    // Stop and Join ensure an earlier start thread has finished before stopped is cleared again,
    // so it cannot go on hooking libraries for the new search.
    Stop();
    starter_.Join();
    {
        std::lock_guard<std::mutex> l(state_->queueMutex);
        state_->queue.clear();
    }
    state_->stopped.store(false);
    starter_.Start(
        [state = state_, libraries = std::move(libraries), started = std::move(started)](WorkerThread&) {
            void* user = reinterpret_cast<void*>(state->number);
            for (const Library& lib : libraries) {
                if (state->stopped.load()) return;
                {
                    std::lock_guard<std::mutex> l(state->libraryMutex);
                    // Checked again under libraryMutex, the lock Detach takes: a library is hooked
                    // only while Stop's Detach has not yet run, so none stays hooked after Stop.
                    if (state->stopped.load()) return;
                    lib.library->SetSearchCallback(&SearchSession::Callback, user);
                    if (auto* text = lib.js ? lib.library->As<ITextSearch>() : nullptr)
                        text->SetSearchText(&SearchSession::TextCallback, user);
                    state->libraries.push_back(lib);
                }
                // Search runs outside the lock, so Stop can detach while a library call is still
                // in progress.
                lib.library->Search();
            }
            if (state->gate.beforeAnnouncing) state->gate.beforeAnnouncing();
            // Decided under the lock Stop takes, and Stop waits for a running `started`: once
            // Stop returns, `started` is not running and never runs, so it may use its dialog.
            {
                std::lock_guard<std::mutex> l(state->libraryMutex);
                if (state->stopped.load() || !started) return;
                state->announcing = true;
            }
            started();
            {
                std::lock_guard<std::mutex> l(state->libraryMutex);
                state->announcing = false;
            }
            state->announced.notify_all();
        });
}

void SearchSession::Stop() {
    state_->stopped.store(true);
    Detach(*state_);
    {
        std::unique_lock<std::mutex> l(state_->libraryMutex);
        if (state_->announcing) {
            if (state_->gate.stopWaits) state_->gate.stopWaits();
            // The wait releases libraryMutex so the start thread can clear announcing.
            state_->announced.wait(l, [this] { return !state_->announcing; });
        }
    }
    // Results queued before stopped was set are discarded.
    std::lock_guard<std::mutex> l(state_->queueMutex);
    state_->queue.clear();
}

void SearchSession::SetStartGate(StartGate gate) {
    state_->gate = std::move(gate);
}

bool SearchSession::Stopped() const {
    return state_->stopped.load();
}

void SearchSession::Offer(const _stNetDeviceAddr& record) {
    OfferTo(*state_, record);
}

void SearchSession::OfferText(std::string_view text) {
    // Text that ParseJSSearchRecord does not accept is ignored.
    if (auto rec = ParseJSSearchRecord(text)) Offer(*rec);
}

// Drains the queue in arrival order; an empty queue gives an empty vector.
std::vector<_stNetDeviceAddr> SearchSession::Take() {
    std::lock_guard<std::mutex> l(state_->queueMutex);
    std::vector<_stNetDeviceAddr> out(state_->queue.begin(), state_->queue.end());
    state_->queue.clear();
    return out;
}

void SearchSession::Callback(const _stNetDeviceAddr* record, void* user) {
    // A null record is ignored.
    if (!record) return;
    if (auto s = Find(user)) OfferTo(*s, *record);
}

void SearchSession::TextCallback(void* window, std::uint32_t message, const char* text,
                                 std::uint32_t length) {
    // The window argument carries the session number given to SetSearchText; any other message is
    // ignored.
    if (message != CJSLibrary::kSearchMessage || !text) return;
    auto s = Find(window);
    if (!s) return;
    if (auto rec = ParseJSSearchRecord(std::string_view(text, length))) OfferTo(*s, *rec);
}

}  // namespace kv
