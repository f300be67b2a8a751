// The vendor library base: clearing the search callback waits for a report in progress, so the
// search dialog can go away right after.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/CAVLibrary.h"
#include "device/CAVSDKApi.h"

namespace {

// A library whose Search hands one record to ReportFound from its own thread, and a dialog
// callback that spins until released, let the test hold a report inside the callback while a
// second thread clears it. The clearing thread must not return until that report has left the
// callback, and exactly one record with vendor type 5 is then counted. A second test checks that
// the base API table keeps the vendor type it was built with and answers zero to login, live play,
// PTZ and log calls.
class ThreadedLibrary : public CAVLibrary {
public:
    ThreadedLibrary() : CAVLibrary(5) {}
    ~ThreadedLibrary() override {
        if (searcher_.joinable()) searcher_.join();
    }
    int Init() override { return 1; }
    int Cleanup() override { return 1; }
    // Search returns at once and the record arrives later on searcher_, which the destructor joins
    // so the lambda's captured this stays valid.
    int Search() override {
        searcher_ = std::thread([this] {
            _stNetDeviceAddr rec;
            rec.vendorType = 5;
            ReportFound(rec);
        });
        return 1;
    }

private:
    std::thread searcher_;
};

struct Dialog {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> records{0};
    // Setting inside and then spinning on release lets the test decide how long this report stays
    // in progress.
    static void OnFound(const _stNetDeviceAddr* rec, void* user) {
        auto* self = static_cast<Dialog*>(user);
        self->inside = true;
        while (!self->release)
            std::this_thread::yield();
        if (rec->vendorType == 5) ++self->records;
        self->inside = false;
    }
};

TEST(CAVLibrary, ClearingTheSearchCallbackWaitsForAReportInProgress) {
    ThreadedLibrary lib;
    Dialog dialog;
    lib.SetSearchCallback(&Dialog::OnFound, &dialog);
    lib.Search();
    // Clearing must start only once a report is running, or it could finish before any callback
    // began and the test would prove nothing.
    while (!dialog.inside)
        std::this_thread::yield();

    std::atomic<bool> cleared{false};
    std::thread closer([&] {
        lib.SetSearchCallback(nullptr, nullptr);
        cleared = true;
    });
    // A bounded run of yields gives the closer time to return; had clearing not waited, cleared
    // would already be true here.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(cleared) << "the callback was cleared while it was running";
    dialog.release = true;
    closer.join();
    EXPECT_TRUE(cleared);
    // With the closer joined, inside being false shows the callback ended before SetSearchCallback
    // returned.
    EXPECT_FALSE(dialog.inside);
    EXPECT_EQ(dialog.records, 1);
}

TEST(CAVSDKApi, BaseTableAnswersZero) {
    CAVSDKApi api(3);
    EXPECT_EQ(api.GetVendorType(), 3);
    _stDeviceLoginInfo record;
    _stPTZCommand cmd;
    EXPECT_EQ(api.Login(1, record), 0);
    EXPECT_EQ(api.RealPlay(1, 0, nullptr), 0);
    EXPECT_EQ(api.PTZControl(1, 0, &cmd), 0);
    EXPECT_EQ(api.GetLog(1, nullptr), 0);
}

}  // namespace
