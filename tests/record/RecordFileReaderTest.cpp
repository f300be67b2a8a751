// Reading recording files: the packet walk, unfinished, truncated and damaged files, and the
// packet splitter for live data. Payloads are arbitrary bytes here; decoding is tested with the
// play library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "record/MediaPacketSplitter.h"
#include "record/RecordFileReader.h"
#include "record/RecordFileWriter.h"
#include "record/support/RecordingFixture.h"
#include "support/TestUtil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Payload(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Annex-B-looking payload: a start code, then bytes that never spell a packet start.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((seed + i * 7) % 251);
    if (n >= 5) {
        b[0] = 0;
        b[1] = 0;
        b[2] = 0;
        b[3] = 1;
        b[4] = 0x65;
    }
    return b;
}

struct Written {
    std::vector<Bytes> packets;
    std::vector<std::uint64_t> offsets;
    std::uint64_t dataEnd = 512;
};

// Packets of every shape: key and other video, audio, relayed video without time field.
Written WriteMixed(const std::filesystem::path& path, bool finalize, int count = 40) {
    kv::RecordFileWriter w;
    _stRecordFileHeader h;
    h.startTime = 1765000000;
    EXPECT_TRUE(w.Open(path.string(), h));
    Written out;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t t = 1765000000 + static_cast<std::uint32_t>(i / 10);
        Bytes p;
        switch (i % 4) {
            case 0:
                p = kvtest::VideoPacket(Payload(1000 + 37 * i, static_cast<std::uint8_t>(i)), t, i % 8 == 0);
                break;
            case 1:
                p = kvtest::AudioPacket(Payload(320, static_cast<std::uint8_t>(i)), t);
                break;
            case 2:
                p = kvtest::VideoPacket(Payload(200 + i, static_cast<std::uint8_t>(i)), t, false, 3, false);
                break;
            default:
                p = kvtest::VideoPacket(Payload(i, static_cast<std::uint8_t>(i)), t, false);
                break;
        }
        out.offsets.push_back(out.dataEnd);
        out.dataEnd += p.size();
        // Written in odd-sized chunks: packets cross chunk borders as in the recorder's buffers.
        w.NotePacket(p.data(), p.size(), t);
        const std::size_t half = p.size() / 3;
        EXPECT_TRUE(w.WriteData(p.data(), half));
        EXPECT_TRUE(w.WriteData(p.data() + half, p.size() - half));
        out.packets.push_back(std::move(p));
    }
    if (finalize)
        EXPECT_TRUE(w.Finalize(1765000004));
    else
        w.Close();
    return out;
}

void ExpectPackets(const kv::RecordFileReader& r, const Written& w) {
    ASSERT_EQ(r.Packets().size(), w.packets.size());
    Bytes got;
    for (std::size_t i = 0; i < w.packets.size(); ++i) {
        EXPECT_EQ(r.Packets()[i].offset, w.offsets[i]) << i;
        ASSERT_TRUE(r.ReadPacket(i, got));
        EXPECT_EQ(got, w.packets[i]) << i;
    }
}

TEST(RecordFileReaderTest, FinalisedFileRoundTrip) {
    kvtest::TempDir dir;
    const auto path = dir / "a.H264";
    const Written w = WriteMixed(path, true);
    std::string error;
    auto r = kv::RecordFileReader::Open(path.string(), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_FALSE(r->Unfinished());
    EXPECT_EQ(r->DataEnd(), w.dataEnd);
    EXPECT_EQ(r->Header().dataLength, w.dataEnd - 512);
    EXPECT_EQ(r->Header().startTime, 1765000000u);
    EXPECT_EQ(r->Header().endTime, 1765000004u);
    ExpectPackets(*r, w);
    EXPECT_EQ(r->DamagedRegions(), 0u);

    const auto& p = r->Packets();
    EXPECT_TRUE(p[0].video && p[0].key);
    EXPECT_EQ(p[0].prefixSize, 38u);
    EXPECT_FALSE(p[1].video);
    EXPECT_EQ(p[1].prefixSize, 30u);
    EXPECT_EQ(p[1].PayloadSize(), 320u);
    EXPECT_EQ(p[1].size, 350u);
    EXPECT_TRUE(p[2].video);
    EXPECT_EQ(p[2].prefixSize, 30u) << "relayed video has no time field";
    EXPECT_EQ(p[2].channel, 3);
    EXPECT_EQ(p[12].time, 1765000001u);
    EXPECT_EQ(r->VideoPacketCount(), 30u);
    EXPECT_EQ(r->AudioPacketCount(), 10u);

    // One index entry per key packet (packets 0, 8, 16, 24, 32), holding the byte count after it.
    ASSERT_EQ(r->StoredIndex().size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t i = k * 8;
        EXPECT_EQ(r->StoredIndex()[k].byteCount, w.offsets[i] - 512 + w.packets[i].size());
        EXPECT_EQ(r->StoredIndex()[k].time, 1765000000u + i / 10);
    }
    EXPECT_EQ(r->FileSize(), w.dataEnd + 5 * 16);
}

TEST(RecordFileReaderTest, UnfinishedFileReadsToTheEnd) {
    kvtest::TempDir dir;
    const auto path = dir / "u.H264";
    const Written w = WriteMixed(path, false);
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Unfinished());
    EXPECT_EQ(r->Header().endTime, r->Header().startTime);
    EXPECT_EQ(r->DataEnd(), r->FileSize());
    EXPECT_TRUE(r->StoredIndex().empty());
    ExpectPackets(*r, w);
}

TEST(RecordFileReaderTest, NoKeyPacketMeansNoIndex) {
    kvtest::TempDir dir;
    const auto path = dir / "n.H264";
    kv::RecordFileWriter w;
    ASSERT_TRUE(w.Open(path.string(), _stRecordFileHeader{}));
    auto p = kvtest::VideoPacket(Payload(100, 1), 5, false);
    ASSERT_TRUE(w.AppendPacket(p.data(), p.size(), 5));
    ASSERT_TRUE(w.Finalize(6));
    EXPECT_EQ(std::filesystem::file_size(path), 512 + p.size()) << "the file ends right after the data";
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->StoredIndex().empty());
    EXPECT_EQ(r->Packets().size(), 1u);
}

TEST(RecordFileReaderTest, HeaderAloneGivesTheTimes) {
    kvtest::TempDir dir;
    const auto path = dir / "h.H264";
    WriteMixed(path, true, 8);
    auto h = kv::RecordFileReader::ReadHeader(path.string());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->startTime, 1765000000u);
    EXPECT_EQ(h->endTime, 1765000004u);
    std::string error;
    kvtest::WriteFile(dir / "short", "KLYIPCFH");
    EXPECT_FALSE(kv::RecordFileReader::ReadHeader((dir / "short").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(kv::RecordFileReader::ReadHeader((dir / "none").string()));
}

TEST(RecordFileReaderTest, RefusesFilesThatAreNoRecording) {
    kvtest::TempDir dir;
    std::string error;
    EXPECT_FALSE(kv::RecordFileReader::Open((dir / "missing").string(), &error));
    EXPECT_FALSE(error.empty());
    kvtest::WriteFile(dir / "short", std::string(100, 'x'));
    EXPECT_FALSE(kv::RecordFileReader::Open((dir / "short").string(), &error));
    std::string notOurs(600, '\0');
    notOurs.replace(0, 8, "KLYIPCFX");
    kvtest::WriteFile(dir / "other", notOurs);
    EXPECT_FALSE(kv::RecordFileReader::Open((dir / "other").string(), &error));
    EXPECT_FALSE(kv::RecordFileReader::Open(dir.path().string(), &error)) << "a folder";
}

// Every damage keeps the packets around it and loses no more than the damaged one.
TEST(RecordFileReaderTest, DamagedFilesResynchronise) {
    kvtest::TempDir dir;
    const auto clean = dir / "clean.H264";
    const Written w = WriteMixed(clean, false, 20);
    const std::string original = kvtest::ReadFile(clean);

    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        std::vector<std::size_t> lost;  // packet numbers that must be missing
    };
    auto at = [&](std::size_t packet) { return static_cast<std::size_t>(w.offsets[packet]); };
    const std::vector<Case> cases = {
        {"garbage between packets",
         [&](std::string s) { return s.insert(at(5), std::string(777, '\x5A')); },
         {}},
        {"garbage holding a false start",
         [&](std::string s) { return s.insert(at(5), std::string("XCXB\0XCX", 8)); },
         {}},
        {"length field too large",
         [&](std::string s) {
             s[at(4) + 20] = '\x01';  // +65536 bytes: points into a later packet
             return s;
         },
         {4}},
        {"length field beyond the file",
         [&](std::string s) {
             s[at(8) + 21] = '\x7F';
             return s;
         },
         {8}},
        {"length field too small",
         [&](std::string s) {
             s[at(4) + 18] = '\x01';
             s[at(4) + 19] = '\x00';
             return s;
         },
         {4}},  // kept with a short payload that is no longer the original
        {"magic destroyed",
         [&](std::string s) {
             s[at(6)] = 'Y';
             return s;
         },
         {6}},
        {"packet cut out in the middle", [&](std::string s) { return s.erase(at(9) + 50, 60); }, {9}},
        {"cut in the last header", [&](std::string s) { return s.substr(0, at(19) + 20); }, {19}},
        {"cut in the last payload", [&](std::string s) { return s.substr(0, at(19) + 45); }, {19}},
        {"zeros over two packets",
         [&](std::string s) {
             return s.replace(at(10), at(12) - at(10), std::string(at(12) - at(10), '\0'));
         },
         {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "damaged.H264";
        kvtest::WriteFile(path, c.damage(original));
        auto r = kv::RecordFileReader::Open(path.string());
        ASSERT_TRUE(r);
        const bool cutAtEnd = std::string(c.name).rfind("cut in the last", 0) == 0;
        if (cutAtEnd) {
            // A file still being written ends this way: no damage, an incomplete last packet.
            EXPECT_EQ(r->DamagedRegions(), 0u);
            EXPECT_GT(r->IncompleteTail(), 0u);
        } else {
            EXPECT_GE(r->DamagedRegions(), 1u);
            EXPECT_EQ(r->IncompleteTail(), 0u);
        }
        // Match the packets read against the originals by content.
        std::vector<Bytes> got;
        Bytes b;
        for (std::size_t i = 0; i < r->Packets().size(); ++i) {
            ASSERT_TRUE(r->ReadPacket(i, b));
            got.push_back(b);
        }
        for (std::size_t i = 0; i < w.packets.size(); ++i) {
            const bool mustLose = std::find(c.lost.begin(), c.lost.end(), i) != c.lost.end();
            const bool found = std::find(got.begin(), got.end(), w.packets[i]) != got.end();
            EXPECT_EQ(found, !mustLose) << "packet " << i;
        }
        EXPECT_LE(got.size(), w.packets.size() - c.lost.size() + 1)
            << "at most the damaged packet, shortened";
    }
}

TEST(RecordFileReaderTest, HeaderLengthBeyondTheFileIsTruncation) {
    kvtest::TempDir dir;
    const auto path = dir / "t.H264";
    const Written w = WriteMixed(path, true, 12);
    std::string s = kvtest::ReadFile(path);
    s.resize(static_cast<std::size_t>(w.offsets[11]) + 10);  // lost the tail and the index
    kvtest::WriteFile(path, s);
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Truncated());
    EXPECT_TRUE(r->StoredIndex().empty());
    EXPECT_EQ(r->Packets().size(), 11u);
}

// Random damage anywhere in the data: the reader never reads outside the data, and every
// packet it reports starts with a packet start and fits the data.
TEST(RecordFileReaderTest, RandomDamageStaysInBounds) {
    kvtest::TempDir dir;
    const auto path = dir / "r.H264";
    const Written w = WriteMixed(path, true, 30);
    const std::string original = kvtest::ReadFile(path);
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string s = original;
        const int flips = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = 512 + rng() % (s.size() - 512);
            s[at] = static_cast<char>(rng());
        }
        if (round % 3 == 0) s.resize(512 + rng() % (s.size() - 512));
        kvtest::WriteFile(path, s);
        auto r = kv::RecordFileReader::Open(path.string());
        ASSERT_TRUE(r);
        Bytes b;
        for (std::size_t i = 0; i < r->Packets().size(); ++i) {
            const auto& p = r->Packets()[i];
            ASSERT_LE(p.offset + p.size, r->DataEnd());
            ASSERT_TRUE(r->ReadPacket(i, b));
            ASSERT_TRUE(kv::MediaPacketHeader::IsMagic(b.data(), b.size()));
        }
    }
}

// The stored index is bounded by what the header and the file allow: a wrong data length
// leaves at most one entry per smallest key packet, and bytes after the real index (or a
// length that cuts the data) end it at the first entry that cannot be one.
TEST(RecordFileReaderTest, StoredIndexIsBoundedByTheHeaderAndTheFile) {
    kvtest::TempDir dir;
    const auto path = dir / "i.H264";
    const Written w = WriteMixed(path, true, 40);
    const std::string original = kvtest::ReadFile(path);
    auto setLength = [](std::string s, std::uint32_t length) {
        for (int b = 0; b < 4; ++b)
            s[168 + b] = static_cast<char>(length >> (8 * b));
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t entries;  // npos: any within the bound
    };
    const std::uint32_t length = static_cast<std::uint32_t>(w.dataEnd - 512);
    // A length of 16 smallest key packets, with whole "entries" after it: packet bytes read as
    // an index must stay within what such a length allows.
    const std::uint32_t tiny = 16 * 34 + static_cast<std::uint32_t>((original.size() - 512 - 16 * 34) % 16);
    constexpr std::size_t npos = std::string::npos;
    const Case cases[] = {
        {"as written", original, 5},
        {"zeros after the index", original + std::string(1 << 20, '\0'), 5},
        {"length a few bytes short", setLength(original, length - 5), 0},  // no whole entries
        {"length far too short", setLength(original, tiny), npos},
        {"length 32 bytes short", setLength(original, length - 32), npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::WriteFile(path, c.bytes);
        auto r = kv::RecordFileReader::Open(path.string());
        ASSERT_TRUE(r);
        const auto& index = r->StoredIndex();
        EXPECT_LE(index.size(), r->Header().dataLength / kv::MediaPacketHeader::kMinVideoBytes);
        if (c.entries != npos) {
            EXPECT_EQ(index.size(), c.entries);
        }
        for (const _MapTime& m : index)
            EXPECT_LE(m.byteCount, r->Header().dataLength);
        if (c.entries != npos) {
            EXPECT_EQ(r->StoredIndexAgrees(), c.entries > 0);
        }
    }
    // An index whose entries point elsewhere than after a packet is not trusted.
    std::string wrongMiddle = original;
    wrongMiddle[w.dataEnd + 2 * 16 + 8] ^= 0x01;  // the middle entry checked
    kvtest::WriteFile(path, wrongMiddle);
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->StoredIndexAgrees());
}

// Repeated packet starts that are no packets: every one means a resynchronisation, and the
// reader still reads the file about once instead of a block per start.
TEST(RecordFileReaderTest, RepeatedFalseStartsCostOnePass) {
    kvtest::TempDir dir;
    const auto path = dir / "f.H264";
    const Written w = WriteMixed(path, false, 8);
    std::string s = kvtest::ReadFile(path);
    std::string falseStart("XCXBV\0", 6);
    falseStart += std::string(12, '\x01');
    falseStart += std::string(4, '\xFF');  // a payload length no device sends
    falseStart += std::string(16, '\x02');
    std::string garbage;
    while (garbage.size() < (2u << 20))
        garbage += falseStart;
    s.insert(static_cast<std::size_t>(w.offsets[4]), garbage);
    kvtest::WriteFile(path, s);
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Packets().size(), 8u);
    EXPECT_GE(r->DamagedRegions(), 1u);
    EXPECT_EQ(r->SkippedBytes(), garbage.size());
    EXPECT_LT(r->BytesRead(), 2 * s.size());
}

// One damaged byte in a packet's time: the packet keeps its place and takes the time its
// neighbours agree on; a real gap in the recording is no damage.
TEST(RecordFileReaderTest, ATimeFarFromItsNeighboursIsDamage) {
    kvtest::TempDir dir;
    const auto path = dir / "t.H264";
    const Written w = WriteMixed(path, true, 40);  // times 1765000000 + i / 10
    const std::string original = kvtest::ReadFile(path);
    struct Case {
        const char* name;
        std::size_t packet;
        int byte;  // of the u32 time at packet byte 22
        std::uint8_t value;
        std::size_t damaged;
    };
    const Case cases[] = {
        {"high byte", 13, 3, 0xFF, 1},
        {"second byte", 21, 1, 0x55, 1},
        {"low byte, minutes away", 5, 0, 0x00, 1},
        {"first packet", 0, 3, 0x01, 1},
        {"last packet", 39, 2, 0x00, 1},
        {"audio packet", 17, 3, 0x7F, 1},
        {"low byte, seconds away", 22, 0, 0x12, 0},  // within the slack: not told apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = original;
        s[static_cast<std::size_t>(w.offsets[c.packet]) + 22 + c.byte] = static_cast<char>(c.value);
        kvtest::WriteFile(path, s);
        auto r = kv::RecordFileReader::Open(path.string());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->Packets().size(), 40u);
        EXPECT_EQ(r->DamagedTimes(), c.damaged);
        if (c.damaged) {
            const std::uint32_t want = 1765000000u + static_cast<std::uint32_t>(c.packet / 10);
            EXPECT_EQ(r->Packets()[c.packet].time, want);
        }
        for (std::size_t i = 1; i < 40; ++i)
            EXPECT_LE(r->Packets()[i - 1].time, r->Packets()[i].time + 60) << i;
    }
    // A recording that jumps an hour ahead and goes on there keeps its times.
    kv::RecordFileWriter wr;
    ASSERT_TRUE(wr.Open(path.string(), _stRecordFileHeader{}));
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t t = 1765000000u + (i < 6 ? 0u : 3600u);
        const Bytes p = kvtest::VideoPacket(Payload(100, static_cast<std::uint8_t>(i)), t, i % 6 == 0);
        ASSERT_TRUE(wr.AppendPacket(p.data(), p.size(), t));
    }
    ASSERT_TRUE(wr.Finalize(1765003601));
    auto r = kv::RecordFileReader::Open(path.string());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->DamagedTimes(), 0u);
    EXPECT_EQ(r->Packets()[6].time, 1765003600u);
}

// Walking only the start of a file: up to a key packet some seconds in, a number of bytes, or
// until cancelled; the packets are the whole file's first ones.
TEST(RecordFileReaderTest, WalksOnlyTheStartWhenAsked) {
    kvtest::TempDir dir;
    const auto path = dir / "s.H264";
    const Written w = WriteMixed(path, true, 40);  // key packets 0, 8, 16, 24, 32; second i / 10
    std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        kv::RecordOpenOptions options;
        std::size_t packets;
    };
    const Case cases[] = {
        {"two seconds in", {2, 0, nullptr}, 24},
        // Past the size limit the walk still ends before a key packet; without one within four
        // times the limit it ends there.
        {"a few bytes, no key packet within four times as many", {0, 1, nullptr}, 1},
        {"bytes before seconds", {3, w.offsets[10] - 512, nullptr}, 16},
        {"limit reached a few packets before a key packet", {0, w.offsets[8] - 512, nullptr}, 8},
        {"cancelled", {0, 0, &cancelled}, 0},
        {"all of it", {9, 0, nullptr}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = kv::RecordFileReader::Open(path.string(), nullptr, c.options);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Packets().size(), c.packets);
        EXPECT_EQ(r->Complete(), c.packets == 40);
        for (std::size_t i = 0; i < r->Packets().size(); ++i)
            EXPECT_EQ(r->Packets()[i].offset, w.offsets[i]);
    }
}

// Whole blocks written past the page cache leave the file exactly as writes through it do:
// writes of any size, syncs between them, data that lies in memory in line with the file (its
// blocks go to the disk straight from it) or not (the page cache takes it), and the index and
// header of the finalised file.
TEST(RecordFileWriterTest, DirectWritesLeaveTheBytesOfPageCacheWrites) {
    kvtest::TempDir dir;
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 100000, 3, 2u << 20, 8191, 65536, 511, 513, 12288, 7};
    std::size_t total = 0;
    for (const std::size_t n : sizes)
        total += n;
    const Bytes stream = Payload(total, 11);
    constexpr std::size_t kAlign = 65536;  // the largest direct-write block the writer takes
    std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
        static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, (2u << 20) + 2 * kAlign)), &std::free);
    // `misplaced(n)`: how far the n-th write's data lies from where the file's blocks want it.
    const auto write = [&](const std::string& name, bool direct,
                           const std::function<std::size_t(int)>& misplaced, std::uint64_t* directBytes) {
        kv::RecordFileWriter w;
        _stRecordFileHeader h;
        h.startTime = 1765000000;
        EXPECT_TRUE(w.Open((dir / name).string(), h, true, direct));
        std::size_t at = 0;
        int n = 0;
        for (const std::size_t size : sizes) {
            std::uint8_t* place = memory.get() + w.NextDataPhase() + misplaced(n);
            std::memcpy(place, stream.data() + at, size);
            EXPECT_TRUE(w.WriteData(place, size)) << name << " at " << at;
            at += size;
            if (++n % 3 == 0) {
                EXPECT_TRUE(w.Sync());
            }
        }
        EXPECT_EQ(w.DataBytes(), total);
        if (directBytes) *directBytes = w.DirectBytes();
        for (std::uint32_t i = 0; i < 3; ++i)
            w.AddIndexEntry({1765000000u + i, static_cast<std::uint32_t>(total / 3 * (i + 1))});
        EXPECT_TRUE(w.Finalize(1765000042));
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes reference = write(
        "cached.H264", false, [](int) { return 0; }, nullptr);
    ASSERT_EQ(reference.size(), 512u + total + 3 * 16u);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), reference.begin() + 512));
    const struct {
        const char* name;
        std::function<std::size_t(int)> misplaced;
        bool direct;  // whole blocks go past the page cache (where the file system allows)
    } cases[] = {
        {"in line", [](int) { return 0; }, true},
        {"a byte off", [](int) { return 1; }, false},
        {"every other write off", [](int n) { return n % 2 == 1 ? std::size_t{512} : 0; }, true},
    };
    bool anyDirect = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kv::RecordFileWriter probe;
        _stRecordFileHeader h;
        ASSERT_TRUE(probe.Open((dir / (std::string(c.name) + ".probe")).string(), h, true, true));
        const bool directHere = probe.IsDirect();
        probe.Close();
        std::uint64_t directBytes = 0;
        const Bytes got = write(std::string(c.name) + ".H264", true, c.misplaced, &directBytes);
        EXPECT_TRUE(got == reference) << got.size() << " bytes";
        EXPECT_EQ(directBytes > 0, directHere && c.direct) << directBytes << " bytes went direct";
        anyDirect = anyDirect || directHere;
    }
    if (!anyDirect) std::printf("the file system of %s takes no direct writes: page cache only\n", dir.str().c_str());
}

// Which pages of the file at `path` the page cache holds.
std::vector<bool> CachedPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<bool> cached;
    void* map =
        size > 0 ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        std::vector<unsigned char> in((static_cast<std::size_t>(size) + page - 1) / page);
        if (::mincore(map, static_cast<std::size_t>(size), in.data()) == 0)
            for (const unsigned char c : in)
                cached.push_back((c & 1) != 0);
        ::munmap(map, static_cast<std::size_t>(size));
    }
    ::close(fd);
    return cached;
}

// A sync lets the written pages leave the page cache but for the one the data ends in: the next
// write completes that page, and without it that write would first read it back from the disk (a
// read per buffer at a channel's pace). Twice: what the second sync keeps follows what it let go.
TEST(RecordFileWriterTest, ASyncKeepsThePageTheDataEndsInAndLetsTheOthersGo) {
    kvtest::TempDir dir;
    const std::string path = (dir / "synced.H264").string();
    struct statfs fs {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
    // tmpfs keeps its pages whatever it is told: there only the kept page can be checked.
    const bool letsPagesGo = fs.f_type != TMPFS_MAGIC;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    kv::RecordFileWriter w;
    _stRecordFileHeader h;
    ASSERT_TRUE(w.Open(path, h, true, false));
    for (const std::size_t size : {5 * page + 100, 3 * page}) {
        const Bytes data = Payload(size, 3);
        ASSERT_TRUE(w.WriteData(data.data(), data.size()));
        ASSERT_TRUE(w.Sync());
        const std::vector<bool> cached = CachedPages(path);
        const std::size_t last = (_stRecordFileHeader::kSize + w.DataBytes()) / page;
        SCOPED_TRACE(std::to_string(w.DataBytes()) + " bytes of data");
        ASSERT_EQ(cached.size(), last + 1);
        EXPECT_TRUE(cached[last]);
        if (!letsPagesGo) continue;
        for (std::size_t i = 0; i < last; ++i)
            EXPECT_FALSE(cached[i]) << "page " << i;
    }
}

TEST(MediaPacketSplitterTest, AnyChunkingGivesTheSamePackets) {
    Bytes stream;
    std::vector<Bytes> packets;
    for (int i = 0; i < 12; ++i) {
        Bytes p = i % 3 == 1
                      ? kvtest::AudioPacket(Payload(320, static_cast<std::uint8_t>(i)), 7)
                      : kvtest::VideoPacket(Payload(50 + 91 * i, static_cast<std::uint8_t>(i)), 7, i == 0);
        stream.insert(stream.end(), p.begin(), p.end());
        packets.push_back(std::move(p));
    }
    for (std::size_t chunk : {1u, 5u, 6u, 7u, 37u, 38u, 1000u, 100000u}) {
        kv::MediaPacketSplitter s;
        std::vector<Bytes> got;
        kv::MediaPacketHeader h;
        Bytes p;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            s.Push(stream.data() + at, std::min(chunk, stream.size() - at));
            while (s.Next(h, p))
                got.push_back(p);
        }
        EXPECT_EQ(got, packets) << "chunk " << chunk;
        EXPECT_EQ(s.Buffered(), 0u);
    }
}

TEST(MediaPacketSplitterTest, SkipsGarbageAndLiesAboutLength) {
    const Bytes a = kvtest::VideoPacket(Payload(400, 1), 9, true);
    Bytes b = kvtest::VideoPacket(Payload(300, 2), 9, false);
    const Bytes c = kvtest::AudioPacket(Payload(320, 3), 9);
    Bytes stream = {'j', 'u', 'n', 'k', 'X', 'C', 'X'};
    stream.insert(stream.end(), a.begin(), a.end());
    Bytes lying = b;
    lying[19] = 0x02;                                                 // claims 512 more bytes than it has
    stream.insert(stream.end(), lying.begin(), lying.begin() + 100);  // and is cut short
    stream.insert(stream.end(), b.begin(), b.end());
    for (int i = 0; i < 3; ++i)
        stream.insert(stream.end(), c.begin(), c.end());
    kv::MediaPacketSplitter s;
    s.Push(stream.data(), stream.size());
    std::vector<Bytes> got;
    kv::MediaPacketHeader h;
    Bytes p;
    while (s.Next(h, p))
        got.push_back(p);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(got[4], c);
    EXPECT_GE(s.SkippedBytes(), 107u);
}

TEST(MediaPacketHeaderTest, SizesAndKeyRule) {
    struct Row {
        Bytes packet;
        std::size_t total;
        bool video;
        bool key;
    };
    Bytes notKey = kvtest::VideoPacket(Payload(320, 1), 1, true);
    notKey[12] = 1;  // type 7 with a nonzero byte 12 is no key packet
    Bytes type5 = kvtest::VideoPacket(Payload(320, 1), 1, false);
    type5[10] = 5;
    const Row rows[] = {
        {kvtest::AudioPacket(Payload(320, 1), 1), 350, false, false},
        {kvtest::VideoPacket(Payload(320, 1), 1, false), 358, true, false},
        {kvtest::VideoPacket(Payload(320, 1), 1, true), 358, true, true},
        {notKey, 358, true, false},
        {type5, 358, true, false},
        // Relayed video has no time field; a time whose low bytes read 00 00 01 is still one.
        {kvtest::VideoPacket(Payload(320, 1), 1, false, 0, false), 350, true, false},
        {kvtest::VideoPacket(Payload(320, 1), 0x65010000, false), 358, true, false},
    };
    for (const Row& r : rows) {
        kv::MediaPacketHeader h;
        ASSERT_EQ(kv::MediaPacketHeader::Parse(r.packet.data(), r.packet.size(), h),
                  kv::MediaPacketHeader::Result::Ok);
        EXPECT_EQ(h.TotalSize(), r.total);
        EXPECT_EQ(h.video, r.video);
        EXPECT_EQ(h.IsKey(), r.key);
    }
    Bytes huge = kvtest::VideoPacket(Payload(10, 1), 1, false);
    huge[20] = 0x10;  // 1 MiB payload: no device builds it
    kv::MediaPacketHeader h;
    EXPECT_EQ(kv::MediaPacketHeader::Parse(huge.data(), huge.size(), h),
              kv::MediaPacketHeader::Result::Invalid);
    EXPECT_EQ(kv::MediaPacketHeader::Parse(huge.data(), 20, h), kv::MediaPacketHeader::Result::NeedMore);
}

}  // namespace
