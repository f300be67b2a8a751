// The program's family table as RegisterAllFamilies fills it: every family code, each family's
// device of its own type, and remote playback engines exactly where the family claims them.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/DeviceCapabilities.h"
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
    };
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    ASSERT_EQ(std::size(kvtest::kFamilyAnswers), factory.RegisteredTypes().size());
    for (const Answers& f : kvtest::kFamilyAnswers)
        for (const auto& [cap, answer] : questions)
            EXPECT_EQ(factory.Has(f.type, cap), f.*answer) << f << " capability " << cap;
}

// The calls only some families have are capabilities of the family's device and library: each
// family has exactly its own, and every call bit of its record is one its device implements.
TEST(AllFamilies, EachFamilyImplementsItsCapabilitiesAndItsRecordPromisesNoOther) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    // clang-format off
    const struct Row {
        int type;
        bool params, ptz, talk, firmware, control, zoom, sdkRecord, colour, relay;  // the device
        bool networkChange, textSearch, libraryRelay;                               // its library
    } rows[] = {
        //                     params ptz   talk  fw    ctl    zoom  sdk    colour relay   net    text   relay
        {DEVICE_TYPE_KLY,      true,  true, true, true, true,  true, false, false, false,  true,  false, true},
        {DEVICE_TYPE_LANGCHI,  true,  true, true, true, false, true, true,  true,  false,  true,  false, false},
        {DEVICE_TYPE_I8,       true,  true, true, true, false, true, false, true,  false,  true,  false, false},
        {DEVICE_TYPE_KLYPLT,   true,  true, true, true, true,  true, false, false, true,   false, false, false},
        {DEVICE_TYPE_XIONGMAI, false, true, true, true, false, true, false, true,  false,  false, false, false},
        {DEVICE_TYPE_HIK,      false, true, true, true, false, false, false, false, false, false, false, false},
        {DEVICE_TYPE_QV,       true,  true, true, true, true,  true, true,  true,  false,  false, false, false},
        {DEVICE_TYPE_JS,       true,  true, true, true, false, true, true,  false, false,  false, true,  false},
    };
    // clang-format on
    ASSERT_EQ(std::size(rows), factory.RegisteredTypes().size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        auto device = factory.CreateDevice(r.type);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->As<kv::IRemoteParams>() != nullptr, r.params);
        EXPECT_EQ(device->As<kv::IPtzControl>() != nullptr, r.ptz);
        EXPECT_EQ(device->As<kv::ITalk>() != nullptr, r.talk);
        EXPECT_EQ(device->As<kv::IFirmwareUpdate>() != nullptr, r.firmware);
        EXPECT_EQ(device->As<kv::IDeviceControl>() != nullptr, r.control);
        EXPECT_EQ(device->As<kv::IDigitalZoom>() != nullptr, r.zoom);
        EXPECT_EQ(device->As<kv::ISdkRecord>() != nullptr, r.sdkRecord);
        EXPECT_EQ(device->As<kv::IPictureColour>() != nullptr, r.colour);
        EXPECT_EQ(device->As<kv::IPlatformRelay>() != nullptr, r.relay);
        // A bit of the record that stands for calls never outruns the device.
        const std::pair<kv::DeviceCapability, bool> promised[] = {
            {kv::kCapParamBlocks, r.params},   {kv::kCapFirmwareUpdate, r.firmware},
            {kv::kCapTalk, r.talk},            {kv::kCapDigitalZoom, r.zoom},
            {kv::kCapDeviceControl, r.control}, {kv::kCapPlatformRelayed, r.relay},
        };
        for (const auto& [bit, has] : promised) {
            if (factory.Has(r.type, bit)) {
                EXPECT_TRUE(has) << "capability bit " << bit;
            }
        }

        std::unique_ptr<CAVLibrary> library = factory.CreateLibrary(r.type);
        EXPECT_EQ(library && library->As<kv::INetworkChange>(), r.networkChange);
        EXPECT_EQ(library && library->As<kv::ITextSearch>(), r.textSearch);
        EXPECT_EQ(library && library->As<kv::ILibraryRelay>(), r.libraryRelay);
        EXPECT_EQ(factory.Has(r.type, kv::kCapTextSearchRecords), r.textSearch);
    }
}

}  // namespace
