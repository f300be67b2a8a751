// The program's family table as RegisterAllFamilies fills it: every family code, each family's
// device of its own type, and remote playback engines exactly where the family claims them.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/families/AllFamilies.h"
#include "device/remoteplay/RemotePlayFactory.h"
#include "support/FamilyAnswers.h"

namespace {

TEST(AllFamilies, EveryFamilyRegistersOnceWithItsDeviceAndItsEngine) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    EXPECT_EQ(factory.RegisteredTypes(),
              (std::vector<int>{DEVICE_TYPE_KLY, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8, DEVICE_TYPE_KLYPLT,
                                DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_HIK, DEVICE_TYPE_QV, DEVICE_TYPE_JS}));
    EXPECT_TRUE(kv::RegisterAllFamilies(factory)) << "a second call changes nothing";
    const std::vector<int> withEngine = {DEVICE_TYPE_KLY, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8,
                                         DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_HIK};
    for (int type : factory.RegisteredTypes()) {
        SCOPED_TRACE(type);
        auto device = factory.CreateDevice(type);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceType(), type);
        const bool engine = std::find(withEngine.begin(), withEngine.end(), type) != withEngine.end();
        EXPECT_EQ(factory.Has(type, kv::kCapRemotePlayback), engine);
        EXPECT_EQ(kv::CreateRemotePlay(type, factory) != nullptr, engine);
    }
    EXPECT_EQ(kv::CreateRemotePlay(7, factory), nullptr);
}

// Recording and the pre-record ring live on the packets a family hands to the data callback; the
// Hikvision library draws and keeps its stream, so its channels cannot be recorded here.
TEST(AllFamilies, StreamPacketsAreClaimedByTheFamiliesThatHandThem) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    const struct {
        int type;
        bool packets;
    } families[] = {
        {DEVICE_TYPE_KLY, true},    {DEVICE_TYPE_LANGCHI, true},  {DEVICE_TYPE_I8, true},
        {DEVICE_TYPE_KLYPLT, true}, {DEVICE_TYPE_XIONGMAI, true}, {DEVICE_TYPE_HIK, false},
        {DEVICE_TYPE_QV, true},     {DEVICE_TYPE_JS, true},
    };
    ASSERT_EQ(std::size(families), factory.RegisteredTypes().size());
    for (const auto& f : families) {
        EXPECT_EQ(factory.Has(f.type, kv::kCapStreamPackets), f.packets) << f.type;
        // Every family reports its connection to the hub, the Hikvision one included.
        EXPECT_TRUE(factory.Has(f.type, kv::kCapReportsMessages)) << f.type;
    }
}

// The questions the live view, the tree, the hub and the view ask are answered by the table:
// the layers' own tests drive these answers through their paths; here each bit is named.
TEST(AllFamilies, EveryFamilyAnswersTheLayersQuestionsThroughItsCapabilities) {
    using Answers = kvtest::FamilyAnswers;
    const std::pair<kv::DeviceCapability, bool Answers::*> questions[] = {
        {kv::kCapMovesStreams, &Answers::movesStreams},
        {kv::kCapRestartsForStreamKind, &Answers::restartsForStreamKind},
        {kv::kCapStreamCommandRestarts, &Answers::streamCommandRestarts},
        {kv::kCapWholePictureRect, &Answers::wholePictureRect},
        {kv::kCapHiddenMainStream, &Answers::hiddenMainStream},
        {kv::kCapOwnDeviceNumber, &Answers::ownDeviceNumber},
        {kv::kCapPlatformRelayed, &Answers::platformRelayed},
        {kv::kCapFrontSettings, &Answers::frontSettings},
        {kv::kCapWebPage, &Answers::webPage},
        {kv::kCapWebConfigControl, &Answers::webConfigControl},
        {kv::kCapLanSearch, &Answers::listedInSearch},
        {kv::kCapTextSearchRecords, &Answers::textSearchRecords},
        {kv::kCapClientCodes, &Answers::clientCodes},
    };
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    ASSERT_EQ(std::size(kvtest::kFamilyAnswers), factory.RegisteredTypes().size());
    for (const Answers& f : kvtest::kFamilyAnswers)
        for (const auto& [cap, answer] : questions)
            EXPECT_EQ(factory.Has(f.type, cap), f.*answer) << f << " capability " << cap;
}

}  // namespace
