// The stored layouts of recording files and their names, against bytes and texts written by
// hand from the layout tables.
#include <gtest/gtest.h>

#include <cstring>

#include "record/MapTime.h"
#include "record/RecordFileHeader.h"
#include "record/RecordFileName.h"
#include "record/RecordType.h"
#include "support/TestUtil.h"

namespace {

// Copies the 512 encoded bytes into a string, so EXPECT_EQ can compare them with a golden built by
// FromHex and print both on a mismatch.
std::string Bytes(const std::array<std::uint8_t, 512>& a) {
    return std::string(a.begin(), a.end());
}

// Header with a short device number: terminated and zero-padded inside bytes 16-31.
const std::string kShortHeader = kvtest::FromHex(R"(
  4B 4C 59 49 50 43 46 48   # 0: "KLYIPCFH"
  00                        # 8: terminator of the magic
  A5                        # 9: information block byte 120
  00                        # 10
  5A                        # 11: information block byte 121
  80 07                     # 12: width 1920
  38 04                     # 14: height 1080
  44 45 56 31 32 33 34 00   # 16: "DEV1234", then zeros
  00 00 00 00 00 00 00 00
)") + std::string(128, '\0') + kvtest::FromHex(R"(
  C2 B1 A0 65               # 160: start 0x65A0B1C2
  D3 B2 A0 65               # 164: end   0x65A0B2D3
  56 34 12 00               # 168: data length 0x00123456
)") + std::string(340, '\0');

// The golden adds up to 512 bytes: 32 written by hand up to the end of the device field, 128 zeros
// to offset 160, 12 bytes of times and length to 172, then 340 zeros.
TEST(RecordFileHeaderTest, EncodesTheTableByteForByte) {
    ASSERT_EQ(kShortHeader.size(), 512u);
    // Width and height are never set here, yet bytes 12-15 of the golden hold 1920 and 1080, so a
    // default header already encodes those values.
    _stRecordFileHeader h;
    h.infoByte120 = 0xA5;
    h.infoByte121 = 0x5A;
    h.devNumId = "DEV1234";
    h.startTime = 0x65A0B1C2;
    h.endTime = 0x65A0B2D3;
    h.dataLength = 0x00123456;
    EXPECT_EQ(Bytes(h.Encode()), kShortHeader);

    // Decoding the same golden must give back every field that was set, plus width and height,
    // which come only from the bytes.
    auto back = _stRecordFileHeader::Decode(reinterpret_cast<const std::uint8_t*>(kShortHeader.data()), 512);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->infoByte120, 0xA5);
    EXPECT_EQ(back->infoByte121, 0x5A);
    EXPECT_EQ(back->width, 1920);
    EXPECT_EQ(back->height, 1080);
    EXPECT_EQ(back->devNumId, "DEV1234");
    EXPECT_EQ(back->startTime, 0x65A0B1C2u);
    EXPECT_EQ(back->endTime, 0x65A0B2D3u);
    EXPECT_EQ(back->dataLength, 0x00123456u);
}

TEST(RecordFileHeaderTest, LongDeviceNumberFillsTheFieldWithoutTerminator) {
    _stRecordFileHeader h;
    // A device number of 16 or more characters fills bytes 16-31 completely, so no zero byte
    // follows it. Decoding then has to stop at the field's end rather than look for a terminator.
    h.devNumId = "ABCDEFGHIJKLMNOPQRST";  // 20 characters: only the first 16 are kept
    // 32 bytes written by hand plus 480 zeros make 512. The information bytes, times and length
    // stay zero because the test leaves them at their defaults.
    const std::string golden = kvtest::FromHex(R"(
      4B 4C 59 49 50 43 46 48 00 00 00 00 80 07 38 04
      41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   # "ABCDEFGHIJKLMNOP", no terminator
    )") + std::string(480, '\0');
    EXPECT_EQ(Bytes(h.Encode()), golden);
    auto back = _stRecordFileHeader::Decode(reinterpret_cast<const std::uint8_t*>(golden.data()), 512);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->devNumId, "ABCDEFGHIJKLMNOP");
}

TEST(RecordFileHeaderTest, DecodeRefusesWhatIsNoHeader) {
    std::string bytes = kShortHeader;
    // p points into bytes, so the later edits through bytes[] change what Decode reads without
    // taking the pointer again.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // One byte short of a whole header is refused before the magic is looked at.
    EXPECT_FALSE(_stRecordFileHeader::Decode(p, 511)) << "too short";
    bytes[8] = 'X';  // the magic must be a terminated eight-letter string
    EXPECT_FALSE(_stRecordFileHeader::Decode(p, 512));
    bytes = kShortHeader;
    // The magic is compared case by case, so a lower-case first letter is enough to refuse it.
    bytes[0] = 'k';
    EXPECT_FALSE(_stRecordFileHeader::Decode(p, 512));
}

// Sixteen bytes in all: the time is widened to eight little-endian bytes, and the byte count
// follows in four. For example, 0x76543210 is written as 10 32 54 76. The last four bytes stay
// zero.
TEST(MapTimeTest, SixteenBytesLittleEndian) {
    const std::string golden = kvtest::FromHex(R"(
      C2 B1 A0 65 00 00 00 00   # 0: u64 time
      10 32 54 76               # 8: byte count
      00 00 00 00               # 12: zero
    )");
    _MapTime m{0x65A0B1C2, 0x76543210};
    const auto enc = m.Encode();
    EXPECT_EQ(std::string(enc.begin(), enc.end()), golden);
    const _MapTime back = _MapTime::Decode(reinterpret_cast<const std::uint8_t*>(golden.data()));
    EXPECT_EQ(back.time, 0x65A0B1C2u);
    EXPECT_EQ(back.byteCount, 0x76543210u);
}

TEST(RecordTypeTest, WordsAndTexts) {
    struct Row {
        std::uint32_t code;
        const char* word;
        const char* text;
    };
    // Each known code is a single bit. 3 combines two bits and gets no word and no text, just like
    // 0 and 32. The texts are compared exactly, capital letters included.
    const Row rows[] = {{1, "MAN", "Manual recording"},
                        {2, "SCH", "Timer Recording"},
                        {4, "MOT", "motion detection record"},
                        {8, "ALM", "alarm record"},
                        {16, "LOS", "video loss"},
                        {3, "", ""},
                        {0, "", ""},
                        {32, "", ""}};
    for (const Row& r : rows) {
        EXPECT_STREQ(kv::RecordTypeWord(r.code), r.word) << r.code;
        EXPECT_STREQ(kv::RecordTypeText(r.code), r.text) << r.code;
        // Only rows with a word are mapped back, because an empty word stands for several codes. A
        // word outside the table, such as "IDX", gives 0.
        if (*r.word) {
            EXPECT_EQ(kv::RecordTypeFromWord(r.word), r.code);
        }
    }
    EXPECT_EQ(kv::RecordTypeFromWord("IDX"), 0u);
}

// The arguments are placed in RecordLocalTime's member order: year, month, day, hour, minute,
// second, millisecond.
kv::RecordLocalTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return {y, mo, d, h, mi, s, ms};
}

TEST(RecordFileNameTest, PathsFromTheFormat) {
    struct Row {
        char drive;
        const char* name;
        int channel;
        std::uint32_t type;
        kv::RecordLocalTime t;
        const char* folder;
        const char* file;
    };
    // The folder is drive:\Record\name\channel\date, where the channel is the index plus one in
    // two digits (15 gives "16"). The file adds [name][date][hhmmssmmm][channel][word].H264, with
    // every part padded by leading zeros.
    const Row rows[] = {
        // The example shape: manual, channel index 0.
        {'X', "Gate", 0, 1, At(2026, 12, 14, 13, 45, 7, 250), R"(X:\Record\Gate\01\20261214)",
         R"(X:\Record\Gate\01\20261214\[Gate][20261214][134507250][01][MAN].H264)"},
        // 09:05:03.007 on 31 January, channel index 1: leading zeros everywhere.
        {'D', "Gate", 1, 2, At(2026, 1, 31, 9, 5, 3, 7), R"(D:\Record\Gate\02\20260131)",
         R"(D:\Record\Gate\02\20260131\[Gate][20260131][090503007][02][SCH].H264)"},
        {'E', "Lobby 3", 15, 16, At(2025, 3, 1, 0, 0, 0, 0), R"(E:\Record\Lobby 3\16\20250301)",
         R"(E:\Record\Lobby 3\16\20250301\[Lobby 3][20250301][000000000][16][LOS].H264)"},
        // Separators, brackets and other unfit characters cannot leave the folder or split the name.
        {'F', R"(..\a/b:c*d?"e<f>g|h[i]j)", 0, 8, At(2026, 6, 5, 23, 59, 59, 999),
         R"(F:\Record\.._a_b_c_d__e_f_g_h_i_j\01\20260605)",
         R"(F:\Record\.._a_b_c_d__e_f_g_h_i_j\01\20260605\[.._a_b_c_d__e_f_g_h_i_j][20260605][235959999][01][ALM].H264)"},
        // A name that would be the parent folder, and an empty one.
        {'G', "..", 0, 4, At(2026, 6, 5, 1, 2, 3, 4), R"(G:\Record\__\01\20260605)",
         R"(G:\Record\__\01\20260605\[__][20260605][010203004][01][MOT].H264)"},
        {'G', "", 0, 4, At(2026, 6, 5, 1, 2, 3, 4), R"(G:\Record\_\01\20260605)",
         R"(G:\Record\_\01\20260605\[_][20260605][010203004][01][MOT].H264)"},
        // An unknown type gives an empty word.
        {'X', "Gate", 0, 3, At(2026, 12, 14, 13, 45, 7, 250), R"(X:\Record\Gate\01\20261214)",
         R"(X:\Record\Gate\01\20261214\[Gate][20261214][134507250][01][].H264)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kv::RecordFileName::FolderPath(r.drive, r.name, r.channel, r.t), r.folder) << r.name;
        EXPECT_EQ(kv::RecordFileName::FilePath(r.drive, r.name, r.channel, r.type, r.t), r.file) << r.name;
    }
}

TEST(RecordFileNameTest, NonAsciiNamesStayAndControlCharactersGo) {
    // Bytes outside ASCII pass through unchanged, while tab, newline and the embedded NUL each
    // become '_'. The string is built with an explicit length of 7 so the NUL stays in it. A
    // trailing dot and a trailing space also become '_'.
    EXPECT_EQ(kv::RecordFileName::SafeName("大门 1"), "大门 1");
    EXPECT_EQ(kv::RecordFileName::SafeName(std::string("a\tb\nc\0d", 7)), "a_b_c_d");
    EXPECT_EQ(kv::RecordFileName::SafeName("cam. "), "cam__");
}

TEST(RecordFileNameTest, SplitTakesTheTokensBack) {
    // folder keeps its trailing backslash, fields holds the bracketed tokens in order, and tail is
    // everything after the last ']'.
    auto t =
        kv::RecordFileName::Split(R"(D:\Record\Gate\02\20260131\[Gate][20260131][090503007][02][SCH].H264)");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->folder, R"(D:\Record\Gate\02\20260131\)");
    EXPECT_EQ(t->Device(), "Gate");
    EXPECT_EQ(t->Date(), "20260131");
    EXPECT_EQ(t->Time(), "090503007");
    EXPECT_EQ(t->Channel(), "02");
    EXPECT_EQ(t->TypeWord(), "SCH");
    EXPECT_EQ(t->tail, ".H264");
    EXPECT_TRUE(t->WellFormed());

    // A sixth token is kept as a further field, and a bare name with no folder is accepted.
    auto mp4 = kv::RecordFileName::Split("[Gate][20260131][090503007][02][SCH][IDX].MP4");
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->fields.size(), 6u);
    EXPECT_EQ(mp4->fields[5], "IDX");

    // A name with no brackets, or with a bracket that is never closed, gives no result.
    EXPECT_FALSE(kv::RecordFileName::Split("notes.txt"));
    EXPECT_FALSE(kv::RecordFileName::Split("[Gate][2026"));
    // Split accepts forward slashes and a short date. WellFormed then checks the digit counts, and
    // a seven-digit date fails it.
    auto odd = kv::RecordFileName::Split("x/[Gate][2026013][090503007][02][SCH].H264");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->WellFormed()) << "seven-digit date";
}

TEST(RecordFileNameTest, LocalTimeFromMilliseconds) {
    // The local-time conversion reads TZ, so it is set to UTC and tzset is called before
    // converting. The last three digits, 007, become the milliseconds in the time token.
    kvtest::ScopedEnv tz("TZ", "UTC");
    tzset();
    const auto t = kv::RecordLocalTime::FromUnixMs(1769850303007LL);  // 2026-01-31 09:05:03.007 UTC
    EXPECT_EQ(kv::RecordFileName::DateToken(t), "20260131");
    EXPECT_EQ(kv::RecordFileName::TimeToken(t), "090503007");
}

}  // namespace
