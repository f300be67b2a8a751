// The family table: registration rules and the device and library it makes per type code.
#include <gtest/gtest.h>

#include "FakeDevice.h"
#include "device/DeviceFactory.h"

namespace {

class FakeLibrary : public CAVLibrary {
public:
    explicit FakeLibrary(int type) : CAVLibrary(type) {}
    int Init() override { return 1; }
    int Cleanup() override { return 1; }
    int Search() override {
        _stNetDeviceAddr rec;
        rec.vendorType = static_cast<std::uint32_t>(GetVendorType());
        ReportFound(rec);
        return 1;
    }
};

// Builds a family that can be registered: its device reports the same code, which CreateDevice
// checks, and its capabilities default to none.
kv::DeviceFamily Family(int code, std::uint32_t caps = 0) {
    kv::DeviceFamily f;
    f.typeCode = code;
    f.name = "family " + std::to_string(code);
    f.createDevice = [code] { return std::make_unique<kvtest::FakeDevice>(code, "made"); };
    f.capabilities = caps;
    return f;
}

// Codes 1, 4 and 11 are family codes that were never registered, while the rest are no family code
// at all; an empty factory makes nullptr for both kinds.
TEST(DeviceFactory, UnregisteredAndUnknownCodesMakeNothing) {
    kv::DeviceFactory factory;
    for (int code : {0, 1, 4, 7, 11, 12, -1})
        EXPECT_EQ(factory.CreateDevice(code), nullptr) << code;
    EXPECT_TRUE(factory.RegisteredTypes().empty());
}

// Only the family codes 1 to 6, 10 and 11 register, and a family without a device constructor is
// refused even with a valid code.
TEST(DeviceFactory, OnlyFamilyCodesRegister) {
    kv::DeviceFactory factory;
    for (int code : {1, 2, 3, 4, 5, 6, 10, 11})
        EXPECT_TRUE(factory.Register(Family(code))) << code;
    for (int code : {0, 7, 8, 9, 12, 255})
        EXPECT_FALSE(factory.Register(Family(code))) << code;
    kv::DeviceFamily noCtor = Family(1);
    noCtor.createDevice = nullptr;
    EXPECT_FALSE(kv::DeviceFactory().Register(noCtor));
    // Remote playback is claimed by giving the engine's constructor, never by the flag alone.
    EXPECT_FALSE(kv::DeviceFactory().Register(Family(5, kv::kCapRemotePlayback)));
    // RegisteredTypes lists exactly the eight codes accepted above, none of the refused ones.
    EXPECT_EQ(factory.RegisteredTypes(), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 11}));
}

// A second registration of a code is refused and leaves the first in place, so Has reports the
// first family's capabilities and not those of the refused one.
TEST(DeviceFactory, MakesTheRegisteredFamilyAndKeepsTheFirstRegistration) {
    kv::DeviceFactory factory;
    ASSERT_TRUE(factory.Register(Family(5, kv::kCapTalk)));
    EXPECT_FALSE(factory.Register(Family(5, kv::kCapStoresRecord)));
    auto device = factory.CreateDevice(5);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), 5);
    EXPECT_TRUE(factory.Has(5, kv::kCapTalk));
    EXPECT_FALSE(factory.Has(5, kv::kCapStoresRecord));
    EXPECT_FALSE(factory.Has(6, kv::kCapTalk));
    EXPECT_EQ(factory.CreateDevice(6), nullptr);
}

// Register accepts the family; the mismatch shows only when CreateDevice compares the made
// device's type, 2, with the requested code, 3, and returns nullptr.
TEST(DeviceFactory, AFamilyThatMakesTheWrongTypeIsRefused) {
    kv::DeviceFactory factory;
    kv::DeviceFamily wrong = Family(3);
    wrong.createDevice = [] { return std::make_unique<kvtest::FakeDevice>(2, "wrong"); };
    ASSERT_TRUE(factory.Register(wrong));
    EXPECT_EQ(factory.CreateDevice(3), nullptr);
}

TEST(DeviceFactory, LibrariesAndTheirSearchCallback) {
    kv::DeviceFactory factory;
    kv::DeviceFamily withLib = Family(10, kv::kCapLanSearch);
    withLib.createLibrary = [] { return std::make_unique<FakeLibrary>(10); };
    ASSERT_TRUE(factory.Register(withLib));
    ASSERT_TRUE(factory.Register(Family(6)));
    EXPECT_EQ(factory.CreateLibrary(6), nullptr) << "a family without a library object";
    auto lib = factory.CreateLibrary(10);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->GetVendorType(), 10);

    // Only the Search between setting and clearing the callback reports, so found holds exactly
    // one 10; clearing with nullptr makes later searches report nothing without failing.
    std::vector<std::uint32_t> found;
    auto onFound = [](const _stNetDeviceAddr* rec, void* user) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(rec->vendorType);
    };
    EXPECT_EQ(lib->Search(), 1);  // no callback yet: nothing to report to
    lib->SetSearchCallback(onFound, &found);
    lib->Search();
    lib->SetSearchCallback(nullptr, nullptr);
    lib->Search();
    EXPECT_EQ(found, (std::vector<std::uint32_t>{10}));
}

// IsFamilyTypeCode across -1 to 12 must match the same eight codes that Register accepts.
TEST(DeviceFactory, FamilyCodes) {
    for (int code = -1; code <= 12; ++code) {
        const bool family = code == 1 || code == 2 || code == 3 || code == 4 || code == 5 || code == 6 ||
                            code == 10 || code == 11;
        EXPECT_EQ(kv::DeviceFactory::IsFamilyTypeCode(code), family) << code;
    }
}

}  // namespace
