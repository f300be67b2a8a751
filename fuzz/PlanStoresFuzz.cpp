// The plan stores ("record.dat", "alarmrecord.dat", "snap.dat", "contactrecord.dat",
// "timesnap.dat"): any file reads as whole records (a last partial one padded), and writing
// the records back and reading them again gives the same bytes.
#include <array>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "hub/stores/PlanRecords.h"
#include "hub/stores/PlanStore.h"

namespace {

template <class Record>
void RoundTrip(const std::uint8_t* data, std::size_t size) {
    const std::string path = kvfuzz::WriteScratch("plan.dat", data, size);
    const PlanFile<Record> first = PlanFile<Record>::Read(path);
    if (first.read.result != kv::StoreRead::kOk) return;
    KVFUZZ_CHECK(first.records.size() == (size + Record::kSize - 1) / Record::kSize);
    std::vector<const Record*> rows;
    for (const Record& r : first.records)
        rows.push_back(&r);
    const std::string bytes = EncodePlanRecords<Record>(rows);
    KVFUZZ_CHECK(PlanFile<Record>::Write(path, bytes));
    const PlanFile<Record> second = PlanFile<Record>::Read(path);
    KVFUZZ_CHECK(second.read.result == kv::StoreRead::kOk);
    KVFUZZ_CHECK(!second.partialLast);
    std::vector<const Record*> again;
    for (const Record& r : second.records)
        again.push_back(&r);
    KVFUZZ_CHECK_SAME(EncodePlanRecords<Record>(again), bytes);
}

}  // namespace

// The first byte picks the store, the rest is its file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 5) {
        case 0:
            RoundTrip<_stDeviceRecordInfo>(data + 1, size - 1);
            break;
        case 1:
            RoundTrip<_stDeviceTimeSnapInfo>(data + 1, size - 1);
            break;
        case 2:
            RoundTrip<_stDeviceSnapInfo>(data + 1, size - 1);
            break;
        case 3:
            RoundTrip<_stDeviceAlarmRecordInfo>(data + 1, size - 1);
            break;
        default:
            RoundTrip<_stDeviceContactRecordInfo>(data + 1, size - 1);
            break;
    }
    return 0;
}
