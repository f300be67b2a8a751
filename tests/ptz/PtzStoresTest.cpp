// The preset and cruise stores: their records against golden files written from the field
// tables, and files with repeated devices, short records, damaged run state and no access.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "liveview/ptz/CruiseEngine.h"
#include "liveview/ptz/DeviceRecordStore.h"
#include "liveview/ptz/PtzRecords.h"
#include "support/TestUtil.h"

namespace {

using PresetStore = kv::DeviceRecordStore<_stPresetInfo>;

// Golden files are kept as hex text in the source tree, so each fixture is read and turned back
// into raw bytes before it is compared with an encoded record.
std::string Fixture(const std::string& name) {
    return kvtest::FromHex(kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/ptz" / name));
}

// Fills the slots that the checks in ThePresetRecordMatchesItsGoldenFile probe. Slot 1 is the
// lowest name slot and 255 the highest, since Name(0) and Name(256) must read back empty. Slot 2
// is left unset so that an empty slot sits between filled ones.
_stPresetInfo GoldenPreset() {
    _stPresetInfo p;
    p.deviceId = 1240;
    p.channel = 2;
    p.SetName(1, "gate");
    p.SetName(7, "door 7");
    p.SetName(255, std::string(70, 'x'));  // cut to 63 bytes
    return p;
}

// SetPreset takes route, point and preset number, as Preset(2, 3) == 9 shows. The dwell list is
// read from 1, so Dwell(3) is its third entry, 20. The run state of route 2, point 3 and 12
// seconds is also the sound case that DamagedRunStateStopsTheRouteInsteadOfReadingPastItsTables
// must keep unchanged.
_stCruiseInfo GoldenCruise() {
    _stCruiseInfo c;
    c.deviceId = 1240;
    c.channel = 1;
    c.SetPreset(2, 1, 5);
    c.SetPreset(2, 3, 9);
    c.SetPreset(10, 10, 255);
    c.dwell = {10, 3, 20, 3, 3, 3, 3, 3, 3, 60};
    c.SetName(2, "round");
    c.SetName(10, "last");
    c.activeRoute = 2;
    c.currentPoint = 3;
    c.secondsLeft = 12;
    return c;
}

// The encoder gives a byte array. As a string it can be compared with fixtures and file contents,
// and joined to build multi-record files.
template <class Record>
std::string Encoded(const Record& r) {
    const auto bytes = kv::EncodeToArray(r);
    return std::string(bytes.begin(), bytes.end());
}

// A failed decode is reported here, but a record is still returned, so the caller's field checks
// run as well.
template <class Record>
Record Decoded(const std::string& bytes) {
    Record r;
    EXPECT_TRUE(
        kv::DecodeLayout<Record>({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, r));
    return r;
}

TEST(PtzRecords, ThePresetRecordMatchesItsGoldenFile) {
    const std::string golden = Fixture("preset_record.hex");
    // The size is asserted first, so a layout whose size changed stops the test before a
    // byte-by-byte mismatch buries the cause.
    ASSERT_EQ(golden.size(), _stPresetInfo::kSize);
    EXPECT_EQ(Encoded(GoldenPreset()), golden);
    const _stPresetInfo p = Decoded<_stPresetInfo>(golden);
    EXPECT_EQ(p, GoldenPreset());
    EXPECT_EQ(p.Name(7), "door 7");
    EXPECT_EQ(p.Name(255), std::string(63, 'x'));
    EXPECT_EQ(p.Name(2), "");
    EXPECT_EQ(p.Name(0), "");
    EXPECT_EQ(p.Name(256), "");
}

TEST(PtzRecords, TheCruiseRecordMatchesItsGoldenFile) {
    const std::string golden = Fixture("cruise_record.hex");
    ASSERT_EQ(golden.size(), _stCruiseInfo::kSize);
    EXPECT_EQ(Encoded(GoldenCruise()), golden);
    const _stCruiseInfo c = Decoded<_stCruiseInfo>(golden);
    EXPECT_EQ(c, GoldenCruise());
    EXPECT_EQ(c.Preset(2, 3), 9u);
    EXPECT_EQ(c.Preset(10, 10), 255u);
    EXPECT_EQ(c.Dwell(3), 20u);
    EXPECT_EQ(c.Name(2), "round");
    EXPECT_EQ(c.Preset(0, 1), 0u);
    EXPECT_EQ(c.Preset(11, 1), 0u);
}

class PtzStoreFiles : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Only the device id and name slot 1 are set, so two records differ only where the test wants
    // them to.
    static _stPresetInfo Preset(std::uint32_t id, const std::string& first) {
        _stPresetInfo p;
        p.deviceId = id;
        p.SetName(1, first);
        return p;
    }
    kvtest::TempDir dir_;
};

TEST_F(PtzStoreFiles, ARepeatedDeviceIsSkippedAndTheRecordsAfterItAreKept) {
    const std::string path = Path("preset.dat");
    // Device 7 appears twice; the first copy must win and the second count as a duplicate without
    // stopping the records behind it.
    kvtest::WriteFile(path, Encoded(Preset(7, "first")) + Encoded(Preset(7, "again")) +
                                Encoded(Preset(9, "nine")) + Encoded(Preset(11, "eleven")));
    PresetStore store(path, 1024);
    const kv::RecordStoreLoad r = store.Load();
    EXPECT_EQ(r.loaded, 3u);
    EXPECT_EQ(r.duplicates, 1u);
    EXPECT_NE(r.detail.find("repeated"), std::string::npos) << r.detail;
    EXPECT_EQ(store.Get(7)->Name(1), "first");
    EXPECT_EQ(store.Get(9)->Name(1), "nine");
    EXPECT_EQ(store.Get(11)->Name(1), "eleven");
    // The next save writes every record that was loaded.
    ASSERT_TRUE(store.Save());
    // The file is rewritten without the dropped copy, so a duplicate does not survive a load and
    // save.
    EXPECT_EQ(kvtest::ReadFile(path),
              Encoded(Preset(7, "first")) + Encoded(Preset(9, "nine")) + Encoded(Preset(11, "eleven")));
}

TEST_F(PtzStoreFiles, AShortLastRecordLoadsWithTheRestZero) {
    const std::string path = Path("preset.dat");
    const std::string fourth = Encoded(Preset(40, "forty")).substr(0, 100);
    kvtest::WriteFile(path,
                      Encoded(Preset(1, "a")) + Encoded(Preset(2, "b")) + Encoded(Preset(3, "c")) + fourth);
    // Each preset record is 16328 bytes, so this is three whole records and the first 100 bytes of
    // a fourth.
    ASSERT_EQ(std::filesystem::file_size(path), 16328u * 3 + 100);
    PresetStore store(path, 1024);
    const kv::RecordStoreLoad r = store.Load();
    EXPECT_EQ(r.loaded, 4u);
    EXPECT_EQ(r.shortLastBytes, 100u);
    EXPECT_NE(r.detail.find("short"), std::string::npos) << r.detail;
    const auto last = store.Get(40);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Name(1), "forty");  // within its first 100 bytes
    EXPECT_EQ(last->Name(2), "");
    // A file cut inside its second record: two records.
    kvtest::WriteFile(path, Encoded(Preset(1, "a")) + Encoded(Preset(2, "b")).substr(0, 5000));
    PresetStore cut(path, 1024);
    EXPECT_EQ(cut.Load().loaded, 2u);
}

TEST_F(PtzStoreFiles, RecordsGoRoundTripAndADeletedDeviceTakesItsRecordWithIt) {
    const std::string path = Path("cruise.dat");
    kv::CruiseStore store(path, 1024);
    EXPECT_EQ(store.Load().result, kv::StoreRead::kMissing);
    _stCruiseInfo other;
    other.deviceId = 99;
    other.SetName(1, "other");
    store.Update(1240, true, [](_stCruiseInfo& c) { c = GoldenCruise(); });
    store.Update(99, true, [&](_stCruiseInfo& c) { c = other; });
    ASSERT_TRUE(store.Save());
    // Saving orders records by device id: 99 comes before 1240 although it was updated second.
    EXPECT_EQ(kvtest::ReadFile(path), Encoded(other) + Encoded(GoldenCruise()));  // device id order

    kv::CruiseStore again(path, 1024);
    EXPECT_EQ(again.Load().loaded, 2u);
    EXPECT_EQ(again.Get(1240), GoldenCruise());
    // Deleting the device removes its record from the store and from the file.
    EXPECT_TRUE(again.RemoveDevice(1240));
    // A second removal of the same device finds nothing and reports false.
    EXPECT_FALSE(again.RemoveDevice(1240));
    EXPECT_FALSE(again.Get(1240));
    EXPECT_EQ(kvtest::ReadFile(path), Encoded(other));
}

TEST_F(PtzStoreFiles, DamagedRunStateStopsTheRouteInsteadOfReadingPastItsTables) {
    const std::string path = Path("cruise.dat");
    struct Case {
        std::uint32_t route, point;
        std::int32_t seconds;
        std::uint32_t wantRoute, wantPoint;
        std::int32_t wantSeconds;
    };
    // Any route above 10 or point above 10, including the wrapped 0xFFFFFFFF, resets all three
    // fields to 0. A negative count keeps the route and point but clamps the seconds to 0. Route
    // 10, point 10 is the highest pair still accepted.
    const Case cases[] = {
        {2, 3, 12, 2, 3, 12},  // sound
        {11, 3, 12, 0, 0, 0},  // no route 11
        {2, 11, 12, 0, 0, 0},  // no point 11
        {0xFFFFFFFF, 0xFFFFFFFF, 5, 0, 0, 0},
        {2, 3, -40, 2, 3, 0},  // a negative count runs out at once
        {10, 10, 1, 10, 10, 1},
    };
    for (const Case& c : cases) {
        _stCruiseInfo r = GoldenCruise();
        r.activeRoute = c.route;
        r.currentPoint = c.point;
        r.secondsLeft = c.seconds;
        // The file is rewritten and a fresh store is built for each case, so nothing loaded in one
        // case carries into the next.
        kvtest::WriteFile(path, Encoded(r));
        kv::CruiseStore store(path, 1024);
        store.Load();
        const _stCruiseInfo got = *store.Get(1240);
        EXPECT_EQ(got.activeRoute, c.wantRoute) << c.route << "/" << c.point;
        EXPECT_EQ(got.currentPoint, c.wantPoint) << c.route << "/" << c.point;
        EXPECT_EQ(got.secondsLeft, c.wantSeconds) << c.route << "/" << c.point;
        // A pass over the loaded record never reads outside the route and point tables.
        EXPECT_NO_FATAL_FAILURE(kv::CruisePass(store));
    }
}

TEST_F(PtzStoreFiles, AFileThatCannotBeReadIsNeverOverwritten) {
    const std::string path = Path("preset.dat");
    const std::string original = Encoded(Preset(3, "kept"));
    kvtest::WriteFile(path, original);
    // Without read access (root reads everything: then only the store's own rule is seen).
    ::chmod(path.c_str(), 0200);
    PresetStore store(path, 1024);
    const kv::RecordStoreLoad r = store.Load();
    // Under root the read succeeds anyway, so only the unchanged file contents below are checked.
    if (::geteuid() != 0) {
        EXPECT_EQ(r.result, kv::StoreRead::kUnreadable);
        EXPECT_EQ(store.Count(), 0u);
        store.Update(5, true, [](_stPresetInfo& p) { p.SetName(1, "new"); });
        EXPECT_FALSE(store.Save());
    }
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(kvtest::ReadFile(path), original);
    // Something in its place that is no file at all.
    const std::string odd = Path("cruise.dat");
    // A directory at the path reads as unreadable. Save must fail rather than remove or replace
    // it.
    std::filesystem::create_directory(odd);
    kv::CruiseStore cruises(odd, 1024);
    EXPECT_EQ(cruises.Load().result, kv::StoreRead::kUnreadable);
    cruises.Update(5, true, [](_stCruiseInfo& c) { c.activeRoute = 1; });
    EXPECT_FALSE(cruises.Save());
    EXPECT_TRUE(std::filesystem::is_directory(odd));
}

TEST_F(PtzStoreFiles, AFileLargerThanTheStoreCanHoldIsLeftAlone) {
    const std::string path = Path("preset.dat");
    kvtest::WriteFile(path, Encoded(Preset(1, "a")) + Encoded(Preset(2, "b")) + Encoded(Preset(3, "c")));
    // A capacity of 2 against a three-record file: the load refuses the file, and Save refuses
    // too, so the three records on disk are not cut to fit.
    PresetStore store(path, 2);
    EXPECT_EQ(store.Load().result, kv::StoreRead::kTooLarge);
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(std::filesystem::file_size(path), 3u * 16328);
}

}  // namespace
