// Telling a damaged settings file from a sound one, and what a damaged one still gives.
#include <gtest/gtest.h>

#include <random>

#include "platform/Ini.h"
#include "platform/IniDocument.h"
#include "platform/IniSalvage.h"

namespace {

TEST(IniSalvageTest, SoundFilesAreNotDamaged) {
    const char* sound[] = {
        "",
        "[Login]\r\nbAutoLogin=1\r\nLoginType=1\r\n",
        "\xEF\xBB\xBF; written by hand\n# another comment\n\n[Serial]\nParityBit=\xCE\xDE\n  OpenSerial = 0 "
        "\n",
        "[RecordDrives]\nD=/srv/rec\t\nlast line without end=1",
    };
    // The sound texts cover an empty file, CR LF ends, a byte-order mark, comments, blank lines,
    // high bytes in a value, padding around a key and a last line without an end.
    for (const char* text : sound) {
        const auto s = kv::SalvageIniText(text);
        EXPECT_FALSE(s.damaged) << text;
        EXPECT_EQ(s.dropped, 0) << text;
    }
}

TEST(IniSalvageTest, ADamagedFileKeepsTheLinesThatStillReadAsSettings) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string kept;
        // keys counts the settings kept under a section; dropped counts the lines taken out.
        int keys, dropped;
    };
    // The first case's bytes are built with an explicit length, so the embedded NUL and what
    // follows it stay in the input.
    const Case cases[] = {
        {"a binary stretch between two sections",
         std::string("[Login]\nLoginType=1\n\x01\x02garbage\0\x7F\n[Serial]\nOpenSerial=1\n", 54),
         "[Login]\nLoginType=1\n[Serial]\nOpenSerial=1\n", 2, 1},
        {"a line that is neither key nor section", "[Login]\nthis is no setting\nUserID=admin\n",
         "[Login]\nUserID=admin\n", 1, 1},
        {"a section header cut in the middle", "[Login]\nbAutoLogin=1\n[Ser", "[Login]\nbAutoLogin=1\n", 1,
         1},
        {"keys before any section count for nothing", "junk\x03\nkey=1\n", "key=1\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = kv::SalvageIniText(c.bytes);
        EXPECT_TRUE(s.damaged);
        // Kept text is the surviving lines with their own ends, in their original order.
        EXPECT_EQ(s.text, c.kept);
        EXPECT_EQ(s.keys, c.keys);
        EXPECT_EQ(s.dropped, c.dropped);
        EXPECT_EQ(kv::IniDocument::Parse(s.text).Serialize(), s.text) << "what is kept reads as settings";
    }
}

TEST(IniSalvageTest, RandomBytesAreAlwaysDamaged) {
    // A fixed seed makes the twenty 4096-byte runs the same every time, so a failure can be
    // replayed.
    std::mt19937 random(7);
    for (int run = 0; run < 20; ++run) {
        std::string bytes(4096, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        EXPECT_TRUE(kv::SalvageIniText(bytes).damaged) << run;
    }
}

}  // namespace
