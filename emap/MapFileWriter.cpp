/*
 * Saves map-file bytes on the GroupFileSaver's thread while the caller returns at once. Write
 * stores the newest bytes and bumps a request count under a mutex; each save copies the bytes and
 * the count, writes outside the lock, then records that count as written and wakes Settle.
 */
#include "emap/MapFileWriter.h"

#include <condition_variable>
#include <mutex>

#include "hub/GroupFileSaver.h"
#include "platform/AtomicFile.h"
#include "platform/GuiDispatcher.h"

namespace kv::emap {

// Owned jointly with the save job, so it outlives whichever is destroyed first.
struct MapFileWriter::Shared {
    std::mutex m;
    std::condition_variable done;
    std::string path;
    std::string bytes;
    long asked = 0;
    long written = 0;
};

MapFileWriter::MapFileWriter(std::string path, QObject* owner, std::function<void()> failed)
    : shared_(std::make_shared<Shared>()) {
    shared_->path = std::move(path);
    saver_ = std::make_unique<GroupFileSaver>([s = shared_, owner, failed = std::move(failed)] {
        std::string bytes;
        long asked = 0;
        {
            std::lock_guard<std::mutex> l(s->m);
            bytes = s->bytes;
            asked = s->asked;
        }
        const bool ok = WriteFileAtomic(s->path, bytes);
        {
            std::lock_guard<std::mutex> l(s->m);
            // Only the count copied before writing is marked done, so a Write during the save
            // keeps written below asked until the next save.
            s->written = asked;
        }
        s->done.notify_all();
        if (!ok && failed) PostToGui(owner, failed);
    });
}

MapFileWriter::~MapFileWriter() {
    saver_->Flush(std::chrono::seconds(3));
}

void MapFileWriter::Write(std::string bytes) {
    {
        std::lock_guard<std::mutex> l(shared_->m);
        shared_->bytes = std::move(bytes);
        ++shared_->asked;
    }
    saver_->Request();
}

bool MapFileWriter::Settle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(shared_->m);
    // Holds once every request made so far has been saved.
    return shared_->done.wait_for(l, limit, [this] { return shared_->written >= shared_->asked; });
}

}  // namespace kv::emap
