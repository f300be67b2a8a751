/*
 * Turns the polling list into the fixed-layout records of "poll.dat" and back. Encoding writes
 * each entry's header, the windows of its mode's page and a trailing dwell at fixed offsets
 * through LayoutWriter. Decoding walks the bytes entry by entry with EntryReader, which stops at
 * the first field the remaining bytes cannot hold. A cut-short last entry therefore keeps its
 * start values, and PollDecode flags it. LoadPollFile and SavePollFile wrap this with the bounded
 * store read, the atomic write and log lines.
 */
#include "liveview/polling/PollFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "wire/LayoutCodec.h"

namespace kv {

namespace {

constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kDwellOffset = 64;
constexpr std::size_t kPageCountOffset = 68;

// Copies at most N bytes into a zero-filled array. Shorter texts are zero-padded, longer ones are
// cut at N, and a text of exactly N bytes gets no terminator.
template <std::size_t N>
std::array<char, N> FieldOf(std::string_view text) {
    std::array<char, N> field{};
    std::memcpy(field.data(), text.data(), std::min(text.size(), N));
    return field;
}

// The offsets 0, 4, 8, 136 and 264 lay out one 392-byte window record; base is where that record
// starts inside the entry.
void EncodeWindow(LayoutWriter& w, std::size_t base, const PollWindow& window) {
    w.Field(base + 0, static_cast<std::int32_t>(window.channel));
    w.Field(base + 4, static_cast<std::int32_t>(window.reserved));
    w.Field(base + 8, FieldOf<PollWindow::kTextSize>(window.deviceNumber));
    w.Field(base + 136, FieldOf<PollWindow::kTextSize>(window.channelName));
    w.Field(base + 264, FieldOf<PollWindow::kTextSize>(window.deviceName));
}

// Reads the fields of one entry in file order while the bytes last. A field the bytes do not
// hold whole is not read, and neither is any field after it: they keep their new-entry values.
class EntryReader {
public:
    explicit EntryReader(std::string_view in) : r_(in) {}

    // Each read first checks that the reader still has its field's size left, so a short tail
    // fails the read instead of overrunning.
    bool Has(std::size_t n) const { return r_.Left() >= n; }
    bool U32(std::size_t offset, std::uint32_t& v) {
        if (!Has(4)) return false;
        r_.Field(offset, v);
        return true;
    }
    bool I32(std::size_t offset, int& v) {
        std::uint32_t raw = 0;
        if (!U32(offset, raw)) return false;
        v = static_cast<std::int32_t>(raw);
        return true;
    }
    template <std::size_t N>
    bool Text(std::size_t offset, std::string& text) {
        if (!Has(N)) return false;
        std::array<char, N> field{};
        r_.Field(offset, field);
        // strnlen stops at the first zero byte or at N, so a 128-byte text without a terminator is
        // still read whole.
        text.assign(field.data(), strnlen(field.data(), N));
        return true;
    }
    std::size_t Pos() const { return r_.Pos(); }

private:
    LayoutReader r_;
};

// Decodes one entry; the bytes it used (all that were left when the entry is cut short).
std::size_t DecodeEntry(std::string_view in, CPoll& entry, bool& complete) {
    EntryReader r(in);
    complete = false;
    // These are the values the entry gets when the bytes end before a header field. Because of the
    // && chain, every field after the first failed read also keeps its start value.
    std::uint32_t mode = 1, dwell = 0, pageCount = 0;
    std::string name;
    const bool header = r.U32(0, mode) && r.Text<CPoll::kNameSize>(kNameOffset, name) &&
                        r.U32(kDwellOffset, dwell) && r.U32(kPageCountOffset, pageCount);
    entry.SetMode(mode);
    entry.SetStoredName(name);
    entry.SetDwell(dwell);
    auto page = MakePollPage(mode);
    // With an incomplete header no window is read, and the page keeps all its windows as
    // MakePollPage made them.
    bool whole = header;
    for (int i = 0; whole && i < page->GetWindowCount(); ++i) {
        const std::size_t base = kPollEntryHeaderSize + static_cast<std::size_t>(i) * kPollWindowRecordSize;
        PollWindow w;
        // Each field read replaces the new window's value, as far as the bytes go.
        whole = r.I32(base, w.channel) && r.I32(base + 4, w.reserved) &&
                r.Text<PollWindow::kTextSize>(base + 8, w.deviceNumber) &&
                r.Text<PollWindow::kTextSize>(base + 136, w.channelName) &&
                r.Text<PollWindow::kTextSize>(base + 264, w.deviceName);
        // The window is stored even when a read failed. It keeps the fields read so far, and the
        // rest stay at PollWindow's defaults.
        page->PutWindow(i, std::move(w));
    }
    std::uint32_t pageDwell = 0;
    // The trailing dwell is read only to account for its four bytes; the page takes the header's
    // dwell on the next line.
    if (whole) whole = r.U32(r.Pos(), pageDwell);
    page->SetDwell(dwell);
    entry.AddPage(std::move(page));
    complete = whole;
    // A whole entry returns its own length, for example 72 + 4·392 + 4 = 1644 bytes for a
    // four-window mode. A cut entry returns all the remaining bytes, which ends the caller's loop.
    return whole ? r.Pos() : in.size();
}

}  // namespace

// For example, a mode whose page has 9 windows gives 72 + 3528 + 4 = 3604 bytes.
std::size_t PollEntrySize(std::uint32_t mode) {
    return kPollEntryHeaderSize +
           kPollWindowRecordSize * static_cast<std::size_t>(PollPageWindowCount(mode)) + 4;
}

std::string EncodePollEntry(const CPoll& entry) {
    std::string out;
    LayoutWriter w(out);
    w.Field(0, entry.GetMode());
    w.Field(kNameOffset, FieldOf<CPoll::kNameSize>(entry.GetName()));
    w.Field(kDwellOffset, entry.GetDwell());
    w.Field(kPageCountOffset, std::uint32_t{0});
    // An entry always has a page; one without is written as the empty page of its mode, so the
    // record keeps the length its mode gives it.
    CPollItem page = entry.GetPage() ? *entry.GetPage() : *MakePollPage(entry.GetMode());
    // The trailing dwell always repeats the entry's dwell, whatever dwell the page itself held.
    page.SetDwell(entry.GetDwell());
    std::size_t pos = kPollEntryHeaderSize;
    for (int i = 0; i < page.GetWindowCount(); ++i, pos += kPollWindowRecordSize)
        EncodeWindow(w, pos, *page.GetWindow(i));
    w.Field(pos, page.GetDwell());
    return out;
}

std::string EncodePollFile(const PollList& list) {
    std::string out;
    for (const CPoll& e : list)
        out += EncodePollEntry(e);
    return out;
}

PollDecode DecodePollFile(std::string_view bytes) {
    PollDecode d;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        CPoll entry;
        bool complete = false;
        const std::size_t used = DecodeEntry(bytes.substr(pos), entry, complete);
        // Every entry moves on; one that used nothing would never end the loop.
        if (used == 0) break;
        d.list.push_back(std::move(entry));
        if (!complete) {
            d.truncatedLast = true;
            // A cut entry consumed every remaining byte, so it is always the last one and used is
            // the part of it the file held.
            d.truncatedBytes = used;
        }
        pos += used;
    }
    return d;
}

PollFileLoad LoadPollFile(const std::string& path) {
    PollFileLoad load;
    StoreBytes read = ReadStoreFile(path, kPollFileMaxBytes);
    load.result = read.result;
    if (read.result != StoreRead::kOk) {
        // A missing file is not logged. Every other failed read is logged, and the list stays
        // empty.
        if (read.result != StoreRead::kMissing) {
            load.detail = path + " is " + DescribeStoreRead(read) + "; the polling list starts empty";
            LogLine("%s", load.detail.c_str());
        }
        return load;
    }
    load.decoded = DecodePollFile(read.bytes);
    // truncatedLast is only set after a push_back, so back() always has an entry here.
    if (load.decoded.truncatedLast) {
        load.detail = path + ": the last entry is cut short (" + std::to_string(load.decoded.truncatedBytes) +
                      " of " + std::to_string(PollEntrySize(load.decoded.list.back().GetMode())) +
                      " bytes); its missing windows are empty";
        LogLine("%s", load.detail.c_str());
    }
    return load;
}

bool SavePollFile(const std::string& path, const PollList& list) {
    // On failure only a log line is written; the caller learns of it from the false.
    if (WriteFileAtomic(path, EncodePollFile(list))) return true;
    LogLine("%s cannot be written; the previous file stays", path.c_str());
    return false;
}

}  // namespace kv
