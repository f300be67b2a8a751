// Recording files: any file opens as a recording or is refused; what opens gives packets that
// lie inside the data and read back, a stored index, and costs a bounded number of reads.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "record/RecordFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = kvfuzz::WriteScratch("rec.dat", data, size);
    std::string error;
    (void)kv::RecordFileReader::ReadHeader(path, &error);
    // The first byte chooses a walk of the whole file or of its start only.
    kv::RecordOpenOptions options;
    if (size > 0 && (data[0] & 1)) {
        options.prefixSeconds = 1 + data[0] % 4;
        options.prefixBytes = 512 + 64u * data[0];
    }
    std::unique_ptr<kv::RecordFileReader> reader = kv::RecordFileReader::Open(path, &error, options);
    if (!reader) return 0;
    KVFUZZ_CHECK(reader->DataEnd() <= reader->FileSize());
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < reader->Packets().size(); ++i) {
        const kv::RecordPacketInfo& p = reader->Packets()[i];
        KVFUZZ_CHECK(p.offset >= reader->DataBegin() && p.offset + p.size <= reader->DataEnd());
        KVFUZZ_CHECK(p.prefixSize <= p.size);
        KVFUZZ_CHECK(reader->ReadPacket(i, bytes) && bytes.size() == p.size);
        KVFUZZ_CHECK(reader->ReadPayload(i, bytes) && bytes.size() == p.PayloadSize());
    }
    (void)reader->StoredIndex();
    (void)reader->StoredIndexAgrees();
    // A damaged file costs a few passes over it, not one per packet.
    KVFUZZ_CHECK(reader->BytesRead() <= 8 * (reader->FileSize() + 65536));
    return 0;
}
