#pragma once
// The fixture of the remote playback suite, parameterised by family: the simulator running the
// family's device (PlaySimTest) and the family's rig with one engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "PlayFamily.h"
#include "PlaySimKit.h"
#include "PlaySimTest.h"
#include "support/FoundRecords.h"

namespace playsim {

class FamilyPlaySimTest : public PlaySimTest, public ::testing::WithParamInterface<PlayFamily> {
protected:
    const PlayFamily& F() const { return GetParam(); }

    void SetUp() override {
        StartDevice(WorldDevice(F()));
        if (IsSkipped() || HasFatalFailure()) return;
        rig_ = F().makeRig(RigContext{&registry_, server_.get(), ep_, F().password, window_, surface_});
        engine_ = rig_->NewEngine(found_);
    }
    // Nothing of the engine outlives it: the library keeps only the rig's own starts and no
    // session, transfer or search.
    void TearDown() override {
        engine_.reset();
        if (rig_) {
            EXPECT_EQ(rig_->LibraryUsers(), rig_->OwnLibraryUsers()) << "every start was released";
            // Counts the stand-in does not keep read as 0.
            EXPECT_EQ(rig_->Sessions().value_or(0), 0) << "the engine left sessions open";
            EXPECT_EQ(rig_->OpenTransfers().value_or(0), 0) << "the engine left transfers open";
            EXPECT_EQ(rig_->OpenSearches().value_or(0), 0) << "the engine left searches open";
        }
        rig_.reset();
        StopDevice();
    }

    // Logs the engine in with the device's account.
    void LogIn() { LogIn(*engine_); }
    void LogIn(CDlgPlayRemoteTime& engine) {
        const int s = engine.Login("admin", F().password.c_str(), ep_.address.c_str(), ep_.controlPort,
                                   F().device.c_str());
        if (F().sessions)
            ASSERT_GE(s, 1);
        else
            ASSERT_EQ(s, CDlgPlayRemoteTime::kNoHandle);
        ASSERT_TRUE(engine.LoginSucceeded());
    }
    // The day's records of a channel and record type, in the order of their start.
    std::vector<_stRemoteFileInfo> Search(int channel, int typeIndex, std::size_t expected) {
        auto records = rig_->Search(*engine_, found_, kDay, channel, typeIndex, expected);
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
        return records;
    }
    // The record type a found record of the given device code carries.
    std::uint8_t Reported(std::uint16_t deviceType) const {
        return F().reportsRecordType ? static_cast<std::uint8_t>(deviceType) : 0;
    }

    kvtest::FoundRecords found_;
    std::unique_ptr<PlayRig> rig_;
    std::unique_ptr<CDlgPlayRemoteTime> engine_;
};

}  // namespace playsim
