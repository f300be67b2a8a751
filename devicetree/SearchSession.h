#pragma once
// One LAN search of the add-device dialog. The vendor libraries report found devices on their
// own threads; the session copies each record it keeps into its queue under its own lock and
// the dialog takes them from the GUI thread. A library never holds a pointer to the session:
// its user value is the session's number in a process-wide table, so a result that arrives
// after the search ended or the dialog closed finds nothing and is dropped.
//
// Starting runs the vendor searches on a thread of the session (the XiongMai search answers
// only after waiting up to 4 s inside its call), then tells the dialog they were started, which
// ends the search 4 s later (Stop). Nothing is ever killed: a start thread still inside a
// library call when the session goes away keeps the session's state alive until it returns.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/WorkerThread.h"
#include "wire/NetDeviceAddr.h"

class CAVLibrary;

namespace kv {

class SearchSession {
public:
    // A library to search, in order; `js` posts text records instead of calling back.
    struct Library {
        CAVLibrary* library = nullptr;
        bool js = false;
    };

    SearchSession();
    // Stops (see Stop).
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Lets a test hold the start thread at the moment it is about to tell its owner that the
    // searches started, and learn when a Stop waits for that telling. Set before Start.
    struct StartGate {
        std::function<void()> beforeAnnouncing;  // on the start thread; it goes on on return
        std::function<void()> stopWaits;         // on the stopping thread, before it waits
    };

    // Registers the callbacks and starts each library's search on the session's thread;
    // `started` runs on that thread once every search was started (the dialog arms its 4 s end),
    // never after Stop returned; it must not call Stop.
    void Start(std::vector<Library> libraries, std::function<void()> started = {});
    // The search ends: later results are dropped, the callbacks are taken back from every
    // library (once that returns, none calls into the session again), what is still queued is
    // discarded, and a running `started` is waited for.
    void Stop();
    bool Stopped() const;
    void SetStartGate(StartGate gate);

    // A found record from any thread: kept (copied) when the search runs and its type is one
    // the list shows.
    void Offer(const _stNetDeviceAddr& record);
    // A JS text record: parsed and offered.
    void OfferText(std::string_view text);
    // Everything queued, oldest first (GUI thread).
    std::vector<_stNetDeviceAddr> Take();

    // The library callbacks (user = the session's number).
    static void Callback(const _stNetDeviceAddr* record, void* user);
    static void TextCallback(void* window, std::uint32_t message, const char* text, std::uint32_t length);

    // The session's state, shared with its start thread (public for the callbacks' table).
    struct State;

private:
    std::shared_ptr<State> state_;
    WorkerThread starter_{"search-start"};
};

}  // namespace kv
