// "poll.dat": the golden file written from the field tables, the entry sizes of every page
// class, round trips, and files that are empty, short, cut or odd.
#include <gtest/gtest.h>

#include <filesystem>

#include "liveview/polling/PollFile.h"
#include "support/TestUtil.h"

namespace {

std::string Fixture(const std::string& name) {
    return kvtest::FromHex(kvtest::ReadFile(kvtest::SourceDir() / "tests/fixtures/polling" / name));
}

// The list the golden file holds.
PollList GoldenList() {
    PollList list(2);
    CPoll& gate = list[0];
    gate.SetMode(4);
    gate.SetName("gate");
    gate.SetDwell(20);
    gate.AddPage(MakePollPage(4));
    gate.GetPage()->SetWindow(0, 1, "00001235", "CH02", "DVR A");
    gate.GetPage()->SetWindow(1, 5, "00001235", "CH03", "DVR A");
    gate.GetPage()->SetWindowChannel(1, -1, -1);
    const std::string full(128, 'N');
    gate.GetPage()->SetWindow(2, 0, full, full, full);
    gate.GetPage()->SetDwell(20);
    CPoll& lobby = list[1];
    lobby.SetName("lobby");
    lobby.SetDwell(7);
    lobby.AddPage(MakePollPage(1));
    lobby.GetPage()->SetWindow(0, 5, "00001240", "door", "NVR B");
    lobby.GetPage()->SetDwell(7);
    return list;
}

TEST(PollFile, TheGoldenFileDecodesToItsEntriesAndIsWrittenBackByteForByte) {
    const std::string golden = Fixture("poll_two_entries.hex");
    ASSERT_EQ(golden.size(), 1644u + 468u);
    const kv::PollDecode d = kv::DecodePollFile(golden);
    EXPECT_FALSE(d.truncatedLast);
    ASSERT_EQ(d.list.size(), 2u);
    EXPECT_EQ(d.list, GoldenList());
    // Window by window, as the settings page and the runner read them.
    const CPollItem& page = *d.list[0].GetPage();
    ASSERT_EQ(page.GetWindowCount(), 4);
    EXPECT_EQ(page.GetWindow(1)->channel, -1);
    EXPECT_EQ(page.GetWindow(1)->channelName, "CH03");  // an emptied window keeps its texts
    EXPECT_EQ(page.GetWindow(2)->deviceNumber, std::string(128, 'N'));
    EXPECT_EQ(page.GetWindow(3)->reserved, -1);
    EXPECT_EQ(kv::EncodePollFile(GoldenList()), golden);
}

TEST(PollFile, EveryPageClassHasTheEntryLengthOfItsMode) {
    const std::pair<std::uint32_t, std::size_t> sizes[] = {
        {1, 468},    {4, 1644},   {6, 2428}, {8, 3212}, {9, 3604}, {13, 5172},        {16, 6348},
        {36, 14188}, {64, 25164}, {2, 468},  {25, 468}, {0, 468},  {0xFFFFFFFF, 468},  // no page class: one
                                                                                       // window
    };
    for (const auto& [mode, size] : sizes) {
        CPoll e;
        e.SetMode(mode);
        e.SetDwell(9);
        e.AddPage(MakePollPage(mode));
        const std::string bytes = kv::EncodePollEntry(e);
        EXPECT_EQ(bytes.size(), size) << "mode " << mode;
        EXPECT_EQ(kv::PollEntrySize(mode), size) << "mode " << mode;
        // Decoded again it keeps its mode, with the page its mode gets.
        const kv::PollDecode d = kv::DecodePollFile(bytes);
        ASSERT_EQ(d.list.size(), 1u);
        EXPECT_EQ(d.list[0].GetMode(), mode);
        EXPECT_EQ(d.list[0].GetPage()->GetWindowCount(), static_cast<int>((size - 76) / 392));
        EXPECT_FALSE(d.truncatedLast);
    }
}

TEST(PollFile, ThreeOneWindowEntriesAndAnIgnoredPageCountWord) {
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        CPoll e;
        e.SetName("e" + std::to_string(i));
        e.SetDwell(5 + static_cast<std::uint32_t>(i));
        e.AddPage(MakePollPage(1));
        bytes += kv::EncodePollEntry(e);
    }
    ASSERT_EQ(bytes.size(), 1404u);
    bytes[468 + 68] = 3;  // the second entry's page-count word
    const kv::PollDecode d = kv::DecodePollFile(bytes);
    ASSERT_EQ(d.list.size(), 3u);
    EXPECT_EQ(d.list[1].GetName(), "e1");
    EXPECT_EQ(d.list[2].GetDwell(), 7u);
    EXPECT_EQ(d.list[1].GetPage()->GetWindowCount(), 1);
}

TEST(PollFile, NamesKeepFiftyNineBytesCutOnACharacterBoundary) {
    CPoll e;
    e.SetName(std::string(59, 'a'));
    EXPECT_EQ(e.GetName(), std::string(59, 'a'));
    e.SetName(std::string(60, 'b'));
    EXPECT_EQ(e.GetName(), std::string(59, 'b'));
    e.SetName(std::string(200, 'c'));
    EXPECT_EQ(e.GetName(), std::string(59, 'c'));
    // 58 ASCII bytes and a two-byte character would end at 60: the character goes whole.
    e.SetName(std::string(58, 'd') + "\xc3\xa9");
    EXPECT_EQ(e.GetName(), std::string(58, 'd'));
    e.AddPage(MakePollPage(1));
    const std::string bytes = kv::EncodePollEntry(e);
    EXPECT_EQ(bytes[4 + 58], '\0');
    EXPECT_EQ(bytes[4 + 59], '\0');
}

TEST(PollFile, AFileCutShortKeepsItsLastEntryWithWhatWasThere) {
    const std::string golden = Fixture("poll_two_entries.hex");
    struct Case {
        std::size_t length;
        std::size_t entries;
        int lastChannel;  // channel of the last entry's window 0
        std::string lastName;
    };
    const Case cases[] = {
        // Inside the second entry's window: its channel and reserved value were read.
        {1644 + 72 + 8 + 10, 2, 5, "lobby"},
        // Only the second entry's mode and part of its name.
        {1644 + 10, 2, -1, ""},
        // Inside the first entry's third window.
        {72 + 392 * 2 + 20, 1, 1, "gate"},
        // Two bytes: one new entry, nothing read into it.
        {2, 1, -1, ""},
    };
    for (const Case& c : cases) {
        const kv::PollDecode d = kv::DecodePollFile(std::string_view(golden).substr(0, c.length));
        ASSERT_EQ(d.list.size(), c.entries) << c.length;
        EXPECT_TRUE(d.truncatedLast) << c.length;
        const CPoll& last = d.list.back();
        EXPECT_EQ(last.GetName(), c.lastName) << c.length;
        EXPECT_EQ(last.GetPage()->GetWindow(0)->channel, c.lastChannel) << c.length;
    }
    // The window whose texts were not read stays empty; the one partly read keeps its fields.
    const kv::PollDecode d = kv::DecodePollFile(std::string_view(golden).substr(0, 1644 + 72 + 8 + 10));
    const PollWindow& w = *d.list[1].GetPage()->GetWindow(0);
    EXPECT_EQ(w.reserved, -1);
    EXPECT_EQ(w.deviceNumber, "");  // its 128 bytes were not all there
    EXPECT_EQ(w.deviceName, "");
}

TEST(PollFile, LoadAndSaveThroughTheProgramFolder) {
    kvtest::TempDir dir;
    const std::string path = (dir / "poll.dat").string();
    // Missing, then empty: an empty list and no complaint.
    kv::PollFileLoad load = kv::LoadPollFile(path);
    EXPECT_EQ(load.result, kv::StoreRead::kMissing);
    EXPECT_TRUE(load.decoded.list.empty());
    kvtest::WriteFile(path, "");
    load = kv::LoadPollFile(path);
    EXPECT_EQ(load.result, kv::StoreRead::kOk);
    EXPECT_TRUE(load.decoded.list.empty());
    EXPECT_TRUE(load.detail.empty());
    // A round trip, and the file written is the golden one.
    ASSERT_TRUE(kv::SavePollFile(path, GoldenList()));
    EXPECT_EQ(kvtest::ReadFile(path), Fixture("poll_two_entries.hex"));
    load = kv::LoadPollFile(path);
    EXPECT_EQ(load.decoded.list, GoldenList());
    // An empty list empties the file.
    ASSERT_TRUE(kv::SavePollFile(path, {}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // A cut file says so.
    kvtest::WriteFile(path, Fixture("poll_two_entries.hex").substr(0, 2000));
    load = kv::LoadPollFile(path);
    EXPECT_EQ(load.decoded.list.size(), 2u);
    EXPECT_NE(load.detail.find("cut short"), std::string::npos) << load.detail;
    // Something that cannot be read gives an empty list and is reported.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    load = kv::LoadPollFile(path);
    EXPECT_EQ(load.result, kv::StoreRead::kUnreadable);
    EXPECT_TRUE(load.decoded.list.empty());
    EXPECT_FALSE(load.detail.empty());
}

}  // namespace
