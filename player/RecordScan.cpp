/*
 * Builds index rows for the recordings found on disk. ScanRow makes one row from a regular file's
 * logical path, header times, size and name fields. The walker threads share a deque of folders
 * under m_: each takes one, lists it, queues its subfolders and hands each row to the index's
 * PushInsert. busy_ counts the folders being listed, so the scan is over only when the deque is
 * empty and busy_ is zero; the walker that sees this sets finished_, wakes WaitDone and the other
 * walkers, and runs done_. Start seeds the deque before any thread runs, and Stop joins them all.
 */
#include "player/RecordScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include "record/RecordFileName.h"
#include "record/RecordFileReader.h"

namespace kv::player {

std::optional<RecordIndexRow> ScanRow(const RecordDrives& drives, const std::string& nativePath) {
    // The file itself, never what a link points at: a link is no recording of ours.
    struct stat st {};
    if (::lstat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto logical = drives.ToLogical(nativePath);
    // A path with no logical form under the record drives, or a name not in recording form, gives
    // no row.
    if (!logical || !RecordFileName::IsRecordingName(*logical)) return std::nullopt;
    // The times are the recording's own, from its header: a copy or a change of the file's
    // status leaves them as they were.
    const auto header = RecordFileReader::ReadHeader(nativePath);
    if (!header) return std::nullopt;
    RecordIndexRow row;
    row.allPatch = *logical;
    // The folder is the logical path up to its last backslash, or empty when it has none; the
    // drive is its first character.
    const auto slash = logical->find_last_of('\\');
    row.patch = slash == std::string::npos ? std::string() : logical->substr(0, slash);
    row.recDrive = logical->substr(0, 1);
    row.time = header->startTime;
    row.endTime = header->endTime;
    if (header->dataLength == 0 || header->endTime < header->startTime) {
        // Unfinished (or its end damaged): the last packet's time, else the stored index's.
        if (const auto reader = RecordFileReader::Open(nativePath)) {
            if (!reader->Packets().empty())
                row.endTime = reader->Packets().back().time;
            else if (!reader->StoredIndex().empty())
                row.endTime = static_cast<std::int64_t>(reader->StoredIndex().back().time);
        }
    }
    // However the end was found, it never lies before the start: a damaged file with no packets
    // and no stored index gets a span of zero.
    if (row.endTime < row.time) row.endTime = row.time;
    row.fileLen = std::to_string(static_cast<std::uint64_t>(st.st_size));
    // Field 0 of the split name is the device and field 4 the record type; a name with fewer
    // fields leaves them as the row's defaults.
    if (const auto tokens = RecordFileName::Split(*logical)) {
        if (!tokens->fields.empty()) row.severName = tokens->fields[0];
        if (tokens->fields.size() > 4) row.recordType = tokens->fields[4];
    }
    return row;
}

RecordScan::RecordScan(CRecordDatabase& index, RecordDrives drives, std::function<void()> done)
    : index_(index), drives_(std::move(drives)), done_(std::move(done)) {}

RecordScan::~RecordScan() {
    Stop();
}

void RecordScan::Start() {
    {
        std::lock_guard g(m_);
        for (char letter : drives_.Letters())
            if (auto folder = drives_.Folder(letter)) folders_.push_back(*folder + "/Record");
    }
    for (int i = 0; i < kThreads; ++i) {
        threads_.push_back(std::make_unique<WorkerThread>("record-scan"));
        threads_.back()->Start([this](WorkerThread&) { Walker(); });
    }
}

void RecordScan::Stop() {
    // stop_ is atomic, so a walker sees it in the middle of a listing without taking the lock;
    // that folder is left half read but is still counted down.
    stop_ = true;
    cv_.notify_all();
    for (auto& t : threads_)
        t->Join();
    threads_.clear();
}

bool RecordScan::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, limit, [this] { return finished_; });
}

void RecordScan::Walker() {
    for (;;) {
        std::string folder;
        {
            std::unique_lock g(m_);
            // busy_ == 0 also wakes a walker: with no folder queued and none being listed, nothing
            // can add more. With no drive folders at all, the first walker ends the scan at once.
            cv_.wait(g, [this] { return stop_ || finished_ || !folders_.empty() || busy_ == 0; });
            if (stop_ || finished_) return;
            if (folders_.empty()) {
                // Nobody walks and nothing waits: the scan is over.
                finished_ = true;
                g.unlock();
                cv_.notify_all();
                // Called outside the lock, and only once, because finished_ makes every other
                // walker return.
                if (done_) done_();
                return;
            }
            folder = std::move(folders_.front());
            folders_.pop_front();
            // Counted before the lock is released, so no other walker sees an empty deque and a
            // zero busy_ while this folder may still add subfolders.
            ++busy_;
        }
        std::vector<std::string> subfolders;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                if (stop_) break;
                const std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                const std::string path = folder + "/" + name;
                struct stat st {};
                // lstat does not follow links, so a link to a folder is not walked, which avoids
                // loops, and ScanRow rejects it as a file.
                if (::lstat(path.c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    subfolders.push_back(path);
                } else if (auto row = ScanRow(drives_, path)) {
                    index_.PushInsert(std::move(*row));
                }
            }
            ::closedir(dir);
        }
        {
            std::lock_guard g(m_);
            for (auto& s : subfolders)
                folders_.push_back(std::move(s));
            // Subfolders are queued and busy_ is dropped under one lock, so a waiter never sees
            // the end while work is still to come.
            --busy_;
        }
        cv_.notify_all();
    }
}

}  // namespace kv::player
