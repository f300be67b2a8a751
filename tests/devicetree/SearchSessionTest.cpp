// The search session: results from library threads are queued only while the search runs and
// only for the listed types; results that arrive after the search stopped, or after the session
// is gone, are dropped without touching it.
#include <gtest/gtest.h>

#include <thread>

#include "device/CAVLibrary.h"
#include "device/families/AllFamilies.h"
#include "devicetree/SearchRecord.h"
#include "devicetree/SearchSession.h"
#include "support/ShellTestKit.h"
#include "support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

// A library whose search reports from a thread of its own, as the vendor libraries do; the test
// keeps a copy of the callback pair to call it late, as a library that kept it would.
class FakeLibrary : public CAVLibrary {
public:
    FakeLibrary() : CAVLibrary(3) {}
    int Init() override { return 1; }
    int Cleanup() override { return 1; }
    int Search() override {
        ++searches;
        return 1;
    }
    void Report(std::uint32_t type, const char* ip) {
        _stNetDeviceAddr r;
        r.vendorType = type;
        kv::PutField(r.ip, ip);
        ReportFound(r);
    }
    std::atomic<int> searches{0};
};

TEST(SearchSessionTest, QueuesListedTypesFromLibraryThreadsWhileRunning) {
    kv::RegisterAllFamilies();  // the listed types are the searching families
    FakeLibrary lib;
    kv::SearchSession session;
    std::atomic<bool> started{false};
    session.Start({{&lib, false}}, [&] { started = true; });
    ASSERT_TRUE(kvtest::Eventually([&] { return started.load(); }));
    EXPECT_EQ(lib.searches.load(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&lib, t] {
            for (int i = 0; i < 50; ++i)
                lib.Report(t == 0 ? 6 : 3, "10.0.0.1");  // type 6 is not listed
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(session.Take().size(), 150u);
    session.OfferText("DEVICE-IP=10.0.0.9DEVICE-END");
    const auto js = session.Take();
    ASSERT_EQ(js.size(), 1u);
    EXPECT_EQ(kv::RecordIp(js[0]), "10.0.0.9");
    EXPECT_EQ(js[0].vendorType, 11u);
    session.Stop();
    lib.Report(3, "10.0.0.2");  // the callback was taken back: nothing arrives
    EXPECT_TRUE(session.Take().empty());
}

TEST(SearchSessionTest, LateResultsAfterTheSessionIsGoneAreDropped) {
    FakeLibrary lib;
    {
        kv::SearchSession session;
        std::atomic<bool> started{false};
        session.Start({{&lib, false}}, [&] { started = true; });
        ASSERT_TRUE(kvtest::Eventually([&] { return started.load(); }));
        lib.Report(3, "10.0.0.1");
    }
    // The session is gone with a result still queued. A library that kept the user value (a
    // number, never a pointer) and reports late, from any thread, reaches nothing.
    std::vector<std::thread> late;
    for (int t = 0; t < 2; ++t)
        late.emplace_back([] {
            for (std::uintptr_t n = 0; n < 64; ++n) {
                _stNetDeviceAddr r;
                r.vendorType = 3;
                kv::SearchSession::Callback(&r, reinterpret_cast<void*>(n));
                kv::SearchSession::TextCallback(reinterpret_cast<void*>(n), 0x46A, "DEVICE-IP=1DEVICE-END",
                                                21);
            }
        });
    for (auto& t : late)
        t.join();
    lib.Report(3, "10.0.0.3");
}

// A dialog that owns a search session and is told that the searches started; the close runs
// on a thread of its own, as a dialog closes while the start thread works.
struct OwnerDialog {
    kv::SearchSession session;
    int searchEndsArmed = 0;
};

struct ClosingOwner {
    FakeLibrary lib;
    std::unique_ptr<OwnerDialog> dialog = std::make_unique<OwnerDialog>();
    std::atomic<bool> closed{false};
    std::thread closer;

    ~ClosingOwner() {
        if (closer.joinable()) closer.join();
    }
    void Close() {
        closer = std::thread([this] {
            dialog.reset();
            closed = true;
        });
    }
};

// The owner closes when the start thread is about to tell it: the start thread is held there
// until the close returned, and then tells nobody.
TEST(SearchSessionTest, ClosingTheOwnerJustBeforeTheStartIsAnnouncedSilencesTheAnnouncement) {
    ClosingOwner o;
    kvtest::Latch atGate, release;
    auto startThreadHolds = std::make_shared<int>();
    const std::weak_ptr<int> startThreadGone = startThreadHolds;
    o.dialog->session.SetStartGate({[&] {
                                        atGate.Open();
                                        release.WaitFor(30s);
                                    },
                                    {}});
    std::atomic<int> toldAfterClose{0};
    o.dialog->session.Start({{&o.lib, false}}, [&, d = o.dialog.get(), startThreadHolds] {
        if (o.closed) ++toldAfterClose;
        ++d->searchEndsArmed;
    });
    startThreadHolds.reset();
    ASSERT_TRUE(atGate.WaitFor(30s));
    o.Close();
    o.closer.join();  // closing does not wait for a start thread that has not told its owner
    release.Open();
    ASSERT_TRUE(kvtest::Eventually([&] { return startThreadGone.expired(); }));
    EXPECT_EQ(toldAfterClose, 0);
}

// The owner closes while the start thread tells it: the close returns only once the telling
// has, so the owner is still there throughout.
TEST(SearchSessionTest, ClosingTheOwnerWhileTheStartIsAnnouncedWaitsForTheAnnouncement) {
    ClosingOwner o;
    kvtest::Latch announcing, stopWaits, announced;
    o.dialog->session.SetStartGate({{}, [&] { stopWaits.Open(); }});
    std::atomic<bool> closedDuringAnnouncement{false};
    o.dialog->session.Start({{&o.lib, false}}, [&, d = o.dialog.get()] {
        announcing.Open();
        // Held until the close waits for this call; a close that does not wait runs on.
        stopWaits.WaitFor(10s);
        closedDuringAnnouncement = o.closed.load();
        ++d->searchEndsArmed;
        announced.Open();
    });
    ASSERT_TRUE(announcing.WaitFor(30s));
    o.Close();
    o.closer.join();
    ASSERT_TRUE(announced.WaitFor(30s));
    EXPECT_TRUE(stopWaits.IsOpen());
    EXPECT_FALSE(closedDuringAnnouncement.load());
}

}  // namespace
