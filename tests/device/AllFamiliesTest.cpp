// The program's family table as RegisterAllFamilies fills it: every family code, each family's
// device of its own type, and remote playback engines exactly where the family claims them.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/families/AllFamilies.h"
#include "device/remoteplay/RemotePlayFactory.h"

namespace {

TEST(AllFamilies, EveryFamilyRegistersOnceWithItsDeviceAndItsEngine) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(kv::RegisterAllFamilies(factory));
    EXPECT_EQ(factory.RegisteredTypes(),
              (std::vector<int>{DEVICE_TYPE_KLY, DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8, DEVICE_TYPE_KLYPLT,
                                DEVICE_TYPE_XIONGMAI, DEVICE_TYPE_HIK, DEVICE_TYPE_QV, DEVICE_TYPE_JS}));
    EXPECT_TRUE(kv::RegisterAllFamilies(factory)) << "a second call changes nothing";
    const std::vector<int> withEngine = {DEVICE_TYPE_LANGCHI, DEVICE_TYPE_I8, DEVICE_TYPE_XIONGMAI,
                                         DEVICE_TYPE_HIK};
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

}  // namespace
