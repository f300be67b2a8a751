// What a grid window tells the operator about its video, from the device's link, the stream's
// flags and the time without a picture: a frozen stream, a black one and a device that is gone
// each say so, and only flowing pictures say nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hub/CellStatus.h"

using namespace std::chrono_literals;
using kv::CellFacts;
using kv::CellStatus;

namespace {

// what is printed when a case fails, so each expectation says which situation broke.
struct Case {
    const char* what;
    CellFacts facts;
    CellStatus expected;
};

// A device that is logged in and has been up at least once. The tests vary only whether a picture
// has arrived and how long the stream has gone without one.
CellFacts Up(bool seen, std::chrono::milliseconds quiet) {
    CellFacts f;
    f.assigned = f.linkUp = f.everUp = true;
    f.pictureSeen = seen;
    f.quiet = quiet;
    return f;
}

// A device whose link is down. It has seen pictures exactly when it was ever up, so a device that
// never logged in has no picture either.
CellFacts Down(bool everUp, bool restores, std::chrono::milliseconds quiet) {
    CellFacts f;
    f.assigned = true;
    f.everUp = everUp;
    f.restores = restores;
    f.pictureSeen = everUp;
    f.quiet = quiet;
    return f;
}

// Starts from 12s without a picture, beyond both the late and the lost bound. The outcome must
// therefore come from streamLost and restores rather than from the quiet time.
CellFacts Lost(bool restores, bool linkUp) {
    CellFacts f = Up(true, 12s);
    f.streamLost = true;
    f.restores = restores;
    f.linkUp = linkUp;
    return f;
}

// Built from facts that would otherwise give kReconnecting, so kEmpty shows that an unassigned
// window wins over everything else.
CellFacts Unassigned() {
    CellFacts f = Lost(true, false);
    f.assigned = false;
    return f;
}

// Takes the facts by value and returns a marked copy, so the builders can be nested.
CellFacts Away(CellFacts f) {
    f.away = true;
    return f;
}

TEST(CellStatusTest, EachSituationShowsItsStatus) {
    // A late bound of 3s and a lost bound of 10s. Both are reached at the bound itself: 2999ms is
    // still live and 3s is no video, 2s is connecting and 10s is offline.
    const kv::CellBounds bounds{3s, 10s};
    const Case cases[] = {
        {"an empty window says nothing, whatever else holds", Unassigned(), CellStatus::kEmpty},
        {"pictures flowing", Up(true, 0ms), CellStatus::kLive},
        {"a picture just inside the late bound", Up(true, 2999ms), CellStatus::kLive},
        {"a stream frozen for the late bound", Up(true, 3s), CellStatus::kNoVideo},
        {"a stream just opened, no picture yet", Up(false, 1s), CellStatus::kConnecting},
        {"an opened stream that stays black", Up(false, 5s), CellStatus::kNoVideo},
        {"a lost stream of a family that restores it", Lost(true, true), CellStatus::kReconnecting},
        {"a lost stream of a family that does not", Lost(false, true), CellStatus::kNoVideo},
        {"a lost stream keeps its word while its device is marked down for it", Lost(true, false),
         CellStatus::kReconnecting},
        {"a device never logged in, shortly after start", Down(false, true, 2s), CellStatus::kConnecting},
        {"a device never logged in for the lost bound", Down(false, true, 10s), CellStatus::kOffline},
        {"a dropped device its family brings back", Down(true, true, 4s), CellStatus::kReconnecting},
        {"a dropped device that stays away (refused logins)", Down(true, true, 10s), CellStatus::kOffline},
        {"a dropped device of a family that does not restore", Down(true, false, 0ms), CellStatus::kOffline},
        // A window whose stream another window holds is black whatever its own facts say.
        {"a window whose stream plays elsewhere, quiet long", Away(Up(true, 12s)), CellStatus::kAway},
        {"a window whose stream plays elsewhere, counted lost before", Away(Lost(true, true)),
         CellStatus::kAway},
        {"an empty window stays empty even when marked away", Away(Unassigned()), CellStatus::kEmpty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::DecideCellStatus(c.facts, bounds), c.expected) << c.what;
}

// Live, empty and away must show no text; every other status has a distinct non-empty text. Each
// of the seven statuses also has its own word.
TEST(CellStatusTest, EveryStatusButLiveEmptyAndAwayHasItsOwnText) {
    std::set<std::string> texts, words;
    for (CellStatus s : {CellStatus::kEmpty, CellStatus::kLive, CellStatus::kConnecting,
                         CellStatus::kReconnecting, CellStatus::kNoVideo, CellStatus::kOffline,
                         CellStatus::kAway}) {
        const std::string text = kv::CellStatusText(s);
        const bool silent = s == CellStatus::kEmpty || s == CellStatus::kLive || s == CellStatus::kAway;
        EXPECT_EQ(text.empty(), silent) << kv::CellStatusWord(s);
        if (!silent) texts.insert(text);
        words.insert(std::string(kv::CellStatusWord(s)));
    }
    EXPECT_EQ(texts.size(), 4u) << "the operator tells the four situations apart";
    EXPECT_EQ(words.size(), 7u) << "the control socket tells every status apart";
}

}  // namespace
