// The decoding pool: a few threads for many streams, each stream's work one turn at a time and
// in order, busy streams sent to the back of the queue, hidden streams given no turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TestClips.h"
#include "support/TestGate.h"
#include "media/DecodePolicy.h"
#include "media/DecodePool.h"
#include "media/HeadlessSurface.h"
#include "media/SurfaceRegistry.h"
#include "media/VideoStream.h"

namespace {

using namespace std::chrono_literals;
using kv::DecodePool;

constexpr auto kWait = 20s;  // upper bound only

template <typename Pred>
bool WaitFor(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Woken from many threads at once, a task never runs on two threads at the same time, and
// every wake is followed by a turn that sees it.
TEST(DecodePool, ATaskRunsOneTurnAtATimeAndEveryWakeIsSeen) {
    DecodePool pool(4);
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> posted{0};
    std::atomic<int> seen{0};
    DecodePool::TaskPtr task = pool.Add([&] {
        if (inside.fetch_add(1) != 0) overlap = true;
        seen = posted.load();
        std::this_thread::yield();
        inside.fetch_sub(1);
        return false;
    });
    std::vector<std::thread> wakers;
    for (int t = 0; t < 4; ++t)
        wakers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                posted.fetch_add(1);
                pool.Wake(task);
            }
        });
    for (auto& w : wakers)
        w.join();
    EXPECT_TRUE(WaitFor([&] { return seen.load() == 2000; }));
    EXPECT_FALSE(overlap);
    pool.Remove(task);
}

// A lone stream woken picture after picture runs on the thread that ran it last (its caches
// hold the decoder's state), not on each idle thread in turn.
TEST(DecodePool, ALoneStreamKeepsTheThreadThatRanItLast) {
    DecodePool pool(4);
    std::mutex m;
    std::vector<std::thread::id> ran;
    DecodePool::TaskPtr task = pool.Add([&] {
        std::lock_guard<std::mutex> l(m);
        ran.push_back(std::this_thread::get_id());
        return false;
    });
    for (std::size_t turn = 1; turn <= 20; ++turn) {
        ASSERT_TRUE(WaitFor([&] { return pool.IdleThreads() == 4; }));
        pool.Wake(task);
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> l(m);
            return ran.size() == turn;
        }));
    }
    EXPECT_EQ(std::count(ran.begin(), ran.end(), ran.front()), 20);
    pool.Remove(task);
}

// Two streams woken together picture after picture (each turn waits for the other's, so they
// run at once on two threads) each stay on the thread that ran them, though four are free.
TEST(DecodePool, StreamsWokenTogetherEachKeepTheThreadThatRanThemLast) {
    DecodePool pool(4);
    std::barrier together(2);
    std::mutex m;
    std::vector<std::thread::id> ranA, ranB;
    const auto turn = [&](std::vector<std::thread::id>& ran) {
        together.arrive_and_wait();
        std::lock_guard<std::mutex> l(m);
        ran.push_back(std::this_thread::get_id());
        return false;
    };
    DecodePool::TaskPtr a = pool.Add([&] { return turn(ranA); });
    DecodePool::TaskPtr b = pool.Add([&] { return turn(ranB); });
    for (std::size_t round = 1; round <= 20; ++round) {
        ASSERT_TRUE(WaitFor([&] { return pool.IdleThreads() == 4; }));
        pool.Wake(a);
        pool.Wake(b);
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> l(m);
            return ranA.size() == round && ranB.size() == round;
        }));
    }
    EXPECT_EQ(std::count(ranA.begin(), ranA.end(), ranA.front()), 20);
    EXPECT_EQ(std::count(ranB.begin(), ranB.end(), ranB.front()), 20);
    pool.Remove(a);
    pool.Remove(b);
}

// One thread, a stream that always has more work and two that were woken once: the busy one
// goes to the back after each turn, so the others run before its second turn.
TEST(DecodePool, BusyTasksGoToTheBackOfTheQueue) {
    DecodePool pool(1);
    std::mutex m;
    std::vector<char> order;
    std::atomic<bool> release{false};
    std::atomic<int> busyTurns{0};
    auto log = [&](char c) {
        std::lock_guard<std::mutex> l(m);
        order.push_back(c);
    };
    // The gate holds the only thread while the others are queued behind it.
    DecodePool::TaskPtr gate = pool.Add([&] {
        while (!release)
            std::this_thread::yield();
        log('g');
        return false;
    });
    DecodePool::TaskPtr busy = pool.Add([&] {
        log('a');
        return ++busyTurns < 5;
    });
    DecodePool::TaskPtr b = pool.Add([&] {
        log('b');
        return false;
    });
    DecodePool::TaskPtr c = pool.Add([&] {
        log('c');
        return false;
    });
    pool.Wake(gate);
    ASSERT_TRUE(WaitFor([&] { return pool.TurnsRun() == 0; }));
    pool.Wake(busy);
    pool.Wake(b);
    pool.Wake(c);
    pool.Wake(b);  // already queued: no second place
    release = true;
    ASSERT_TRUE(WaitFor([&] { return busyTurns == 5; }));
    ASSERT_TRUE(WaitFor([&] { return pool.TurnsRun() == 8; }));
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(std::string(order.begin(), order.end()), "gabcaaaa");
    for (auto* t : {&gate, &busy, &b, &c})
        pool.Remove(*t);
}

// Remove waits for the turn that runs and the task never runs again, however it is woken.
TEST(DecodePool, RemovedTasksNeverRunAgain) {
    DecodePool pool(2);
    std::atomic<int> turns{0};
    std::atomic<bool> entered{false}, finish{false}, inTurn{false}, removing{false};
    DecodePool::TaskPtr task = pool.Add([&] {
        inTurn = true;
        entered = true;
        while (!finish)
            std::this_thread::yield();
        ++turns;
        inTurn = false;
        return true;  // would run forever
    });
    pool.Wake(task);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    bool midTurnAtReturn = true;
    std::thread remover([&] {
        removing = true;
        pool.Remove(task);
        midTurnAtReturn = inTurn.load();
    });
    // The first turn is held until the remover runs; how many turns pass before Remove takes
    // hold depends on the scheduler, but none runs once it has returned.
    ASSERT_TRUE(WaitFor([&] { return removing.load(); }));
    finish = true;
    remover.join();
    EXPECT_FALSE(midTurnAtReturn) << "Remove returned while a turn ran";
    const int after = turns;
    EXPECT_GE(after, 1);
    pool.Wake(task);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(turns, after);
}

// Many live streams on two threads: every visible stream shows its pictures in order and ends
// on its last one (none starves); hidden streams decode nothing and are woken only for key
// frames.
TEST(DecodePool, StreamsShareThePoolInOrderAndHiddenOnesCostNothing) {
    kvtest::ClipSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.frames = 30;
    spec.gop = 10;
    const auto clip = kvtest::MakeClip(spec);

    // Presents must come with rising times, each stream on its own.
    class OrderedSurface final : public kv::VideoSurface {
    public:
        OrderedSurface(bool visible) {
            SetSize({88, 72});
            SetVisible(visible);
        }
        void Present(kv::VideoFramePtr frame) override {
            std::lock_guard<std::mutex> l(m_);
            if (frame->pts <= last_) outOfOrder_ = true;
            last_ = frame->pts;
            ++count_;
        }
        void Clear() override {}
        std::int64_t Last() const {
            std::lock_guard<std::mutex> l(m_);
            return last_;
        }
        bool OutOfOrder() const {
            std::lock_guard<std::mutex> l(m_);
            return outOfOrder_;
        }

    private:
        mutable std::mutex m_;
        std::int64_t last_ = -1;
        int count_ = 0;
        bool outOfOrder_ = false;
    };

    DecodePool pool(2);
    DecodePool hiddenPool(1);  // counts the turns hidden streams take
    kv::SurfaceRegistry registry;
    constexpr int kVisible = 12, kHidden = 6;
    std::vector<std::shared_ptr<OrderedSurface>> surfaces;
    std::vector<std::unique_ptr<kv::VideoStream>> streams;
    for (int i = 0; i < kVisible + kHidden; ++i) {
        const bool visible = i < kVisible;
        surfaces.push_back(std::make_shared<OrderedSurface>(visible));
        kv::VideoStream::Options o;
        o.pool = visible ? &pool : &hiddenPool;
        streams.push_back(std::make_unique<kv::VideoStream>(registry.Register(surfaces.back()), o, registry));
    }
    // Two feeders, as devices deliver from their own threads.
    auto feed = [&](int from, int to) {
        for (const auto& unit : clip)
            for (int s = from; s < to; ++s)
                streams[s]->Feed(unit.bytes, unit.key, unit.pts);
    };
    std::thread a(feed, 0, (kVisible + kHidden) / 2);
    std::thread b(feed, (kVisible + kHidden) / 2, kVisible + kHidden);
    a.join();
    b.join();
    for (auto& s : streams)
        ASSERT_TRUE(s->WaitIdle(kWait));
    for (int i = 0; i < kVisible; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(surfaces[i]->OutOfOrder());
        EXPECT_EQ(surfaces[i]->Last(), clip.back().pts);
    }
    for (int i = kVisible; i < kVisible + kHidden; ++i) {
        EXPECT_EQ(streams[i]->GetStats().unitsDecoded, 0u);
        EXPECT_EQ(surfaces[i]->Last(), -1);
    }
    // Per hidden stream: the turn that attached it, and for each of its three key frames a
    // turn (plus one more for units fed while that turn ran); never one per unit.
    EXPECT_LE(hiddenPool.TurnsRun(), static_cast<std::uint64_t>(kHidden * (1 + 2 * 3)));
    streams.clear();
}

using kvtest::Gate;

TEST(DecodePool, IsBehindWhenNoThreadIsFreeForTheQueuedWork) {
    DecodePool pool(2);
    Gate first, second;
    auto a = pool.Add([&] {
        first.Wait();
        return false;
    });
    pool.Wake(a);
    ASSERT_TRUE(first.AwaitWaiter());
    // The other thread waits for work (once it started).
    EXPECT_TRUE(WaitFor([&] { return !pool.Behind(); }));
    auto b = pool.Add([&] {
        second.Wait();
        return false;
    });
    pool.Wake(b);
    ASSERT_TRUE(second.AwaitWaiter());
    // Both threads held: behind once they were busy for a while (never before).
    EXPECT_TRUE(WaitFor([&] { return pool.Behind(); }));
    first.Open();
    EXPECT_TRUE(WaitFor([&] { return !pool.Behind(); }));
    second.Open();
    pool.Remove(a);
    pool.Remove(b);
}

TEST(DecodePolicy, ThePoolIsBehindOnlyWhenNoThreadWasFreeForAWhile) {
    using kv::decodepolicy::kBusyBeforeBehind;
    using std::chrono::nanoseconds;
    struct Case {
        const char* name;
        std::size_t waitingThreads;
        nanoseconds busyFor;  // since a thread last began or ended a wait for work
        bool behind;
    };
    const Case cases[] = {
        {"every thread busy, long enough", 0, kBusyBeforeBehind, true},
        {"every thread busy for long", 0, kBusyBeforeBehind * 3, true},
        // A thread that has waited for work a long time, just woken for a turn it has not
        // started yet (on a loaded machine the scheduler runs it a while later): the pool had
        // time to spare all along.
        {"a thread idle for long, woken, not yet running", 1, nanoseconds(kBusyBeforeBehind) * 10, false},
        {"two threads idle for long, two turns queued", 2, kBusyBeforeBehind, false},
        // The moment after a burst: busy, but a thread was free just before.
        {"every thread busy, only just", 0, kBusyBeforeBehind - nanoseconds(1), false},
        {"every thread busy since now", 0, nanoseconds(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::decodepolicy::PoolBehind(c.waitingThreads, c.busyFor), c.behind);
    }
}

TEST(DecodePolicy, ATurnDecodesWhatWasKeptUnseenAndOnePictureToShow) {
    struct Case {
        const char* name;
        std::size_t decoded, silentUntil, size, units;
    };
    const Case cases[] = {
        {"nothing waits", 5, 0, 5, 0},
        {"on time: the one unit", 4, 0, 5, 1},
        {"behind: one of the waiting units", 2, 0, 9, 1},
        {"kept unseen, shown again: all of them", 0, 7, 7, 7},
        {"kept unseen, then more while watched: those and one", 0, 7, 12, 8},
        {"the unseen ones done already", 7, 7, 12, 1},
        {"partly decoded unseen run", 3, 7, 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::decodepolicy::UnitsForTurn(c.decoded, c.silentUntil, c.size), c.units);
    }
}

TEST(DecodePolicy, TheGroupBeforeAKeyFrameIsDroppedOnlyWhenThePoolIsBehind) {
    using kv::decodepolicy::kLateUnitsKept;
    using kv::decodepolicy::kMaxLateUnits;
    struct Case {
        const char* name;
        std::size_t waiting;
        bool watched, sameCodec, poolBehind, drop;
    };
    const Case cases[] = {
        {"nothing waits", 0, true, true, false, true},
        {"late, a thread is free: shown late", 3, true, true, false, false},
        {"late, the pool is behind", kLateUnitsKept + 1, true, true, true, true},
        // A pool near its capacity behind for a moment: a picture or two late are still shown.
        {"a picture late, the pool is behind", 1, true, true, true, false},
        {"as late as is kept, the pool is behind", kLateUnitsKept, true, true, true, false},
        {"as late as is kept, nobody watches", kLateUnitsKept, false, true, true, true},
        {"a second late, a thread is free", kMaxLateUnits, true, true, false, false},
        {"later than a second", kMaxLateUnits + 1, true, true, false, true},
        {"nobody watches", 3, false, true, false, true},
        {"another codec", 3, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::decodepolicy::DropBacklogAtKey(c.waiting, c.watched, c.sameCodec, c.poolBehind), c.drop);
    }
}

// A stream whose turn waits (its first picture's callback holds it) while a group's tail and the
// next key frame arrive: with a thread of the pool free the late pictures are all decoded and
// each shown; with the only thread held the pool is behind and the key frame drops the tail,
// unless the tail is no longer than the pool keeps late while behind.
TEST(DecodePool, ALateStreamShowsEveryPictureItDecodesAndDropsOnlyWhenThePoolIsBehind) {
    using kv::decodepolicy::kLateUnitsKept;
    struct Case {
        const char* name;
        int threads;
        int frames, gop;  // the second key frame comes after the first picture and gop - 1 late ones
        std::uint64_t decoded, skipped;
    };
    constexpr int kShort = static_cast<int>(kLateUnitsKept) + 1;
    const Case cases[] = {{"a thread is free", 2, 12, 10, 12, 0},
                          {"the pool is behind", 1, 12, 10, 3, 9},
                          {"the pool is behind, a short tail", 1, kShort + 1, kShort, kShort + 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ClipSpec spec;
        spec.width = 176;
        spec.height = 144;
        spec.frames = c.frames;
        spec.gop = c.gop;
        const auto clip = kvtest::MakeClip(spec);
        DecodePool pool(c.threads);
        kv::SurfaceRegistry registry;
        auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{88, 72}, true);
        Gate gate;
        std::atomic<bool> first{true};
        kv::VideoStream::Options o;
        o.pool = &pool;
        o.onPicture = [&](const kv::PicturePtr&) {
            if (first.exchange(false)) gate.Wait();
        };
        kv::VideoStream stream(registry.Register(surface), o, registry);
        stream.Feed(clip[0].bytes, clip[0].key, clip[0].pts);
        ASSERT_TRUE(gate.AwaitWaiter());
        if (c.threads > 1) {
            ASSERT_TRUE(WaitFor([&] { return !pool.Behind(); }));  // the other thread started
        } else {
            ASSERT_TRUE(WaitFor([&] { return pool.Behind(); }));  // held long enough to count
        }
        for (std::size_t i = 1; i < clip.size(); ++i)
            stream.Feed(clip[i].bytes, clip[i].key, clip[i].pts);
        gate.Open();
        ASSERT_TRUE(stream.WaitIdle(kWait));
        const auto st = stream.GetStats();
        EXPECT_EQ(st.unitsDecoded, c.decoded);
        EXPECT_EQ(st.unitsSkipped, c.skipped);
        // Not one picture decoded without being shown.
        EXPECT_EQ(surface->PresentCount(), c.decoded);
        EXPECT_EQ(surface->LastFrame()->pts, clip.back().pts);
    }
}

// A stream's turn is held (its first picture's callback waits) while more pictures of the group
// arrive. Alone in the pool, the next turn decodes them back to back, up to the bound, showing
// each in order; while another stream waits for the only thread, each turn takes one picture.
TEST(DecodePool, AWokenStreamDecodesWhatItHasQueuedInOneTurnInOrderUnlessAnotherWaits) {
    using kv::decodepolicy::kMaxPicturesPerTurn;
    constexpr std::size_t kLate = kMaxPicturesPerTurn + 4;
    kvtest::ClipSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.frames = static_cast<int>(kLate) + 1;
    spec.gop = spec.frames;  // one group: nothing is dropped at a key frame
    const auto clip = kvtest::MakeClip(spec);
    struct Case {
        const char* name;
        std::size_t late;
        bool otherWaits;
        std::uint64_t turns;  // the stream's turns after the held one
    };
    const Case cases[] = {
        {"alone, fewer than the bound", 5, false, 1},
        {"alone, more than the bound", kLate, false, 2},
        {"another stream waits", 5, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodePool pool(c.otherWaits ? 1 : 2);
        kv::SurfaceRegistry registry;
        auto surface = std::make_shared<kv::HeadlessSurface>(kv::FrameSize{88, 72}, true);
        kvtest::Gate gate;
        std::mutex m;
        std::vector<std::int64_t> shown;  // pictures in the order the stream had them
        kv::VideoStream::Options o;
        o.pool = &pool;
        o.onPicture = [&](const kv::PicturePtr& p) {
            bool first;
            {
                std::lock_guard<std::mutex> l(m);
                first = shown.empty();
                shown.push_back(kv::PictureTime(*p));
            }
            if (first) gate.Wait();
        };
        kv::VideoStream stream(registry.Register(surface), o, registry);
        // Takes turns while the stream has pictures to decode.
        std::atomic<std::uint64_t> otherTurns{0};
        DecodePool::TaskPtr other = pool.Add([&] {
            ++otherTurns;
            return stream.GetStats().unitsDecoded < c.late + 1;
        });
        stream.Feed(clip[0].bytes, clip[0].key, clip[0].pts);
        ASSERT_TRUE(gate.AwaitWaiter());
        // Turns before the held one (the window's first signal may have had one of its own).
        const std::uint64_t turnsBefore = pool.TurnsRun();
        if (c.otherWaits) pool.Wake(other);
        for (std::size_t i = 1; i <= c.late; ++i)
            stream.Feed(clip[i].bytes, clip[i].key, clip[i].pts);
        gate.Open();
        ASSERT_TRUE(stream.WaitIdle(kWait));
        ASSERT_TRUE(WaitFor([&] { return pool.IdleThreads() == pool.Threads(); }));
        EXPECT_EQ(pool.TurnsRun() - turnsBefore - otherTurns - 1, c.turns);
        std::vector<std::int64_t> expected;
        for (std::size_t i = 0; i <= c.late; ++i)
            expected.push_back(clip[i].pts);
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(surface->PresentCount(), c.late + 1) << "every picture shown";
        pool.Remove(other);
    }
}

}  // namespace
