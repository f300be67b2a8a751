#pragma once
// Writes a map file on a thread of its own, so that no map command waits on the disk: each
// Write replaces what is to be written, and asks that come while a save runs fold into one more
// save after it. A failed save is told on the GUI thread, to the owner.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kv {
class GroupFileSaver;
}

namespace kv::emap {

class MapFileWriter {
public:
    // `failed` runs on the GUI thread in the context of `owner` (dropped once it is gone).
    MapFileWriter(std::string path, QObject* owner, std::function<void()> failed);
    // Writes what was asked for last (bounded).
    ~MapFileWriter();
    MapFileWriter(const MapFileWriter&) = delete;
    MapFileWriter& operator=(const MapFileWriter&) = delete;

    // Returns at once.
    void Write(std::string bytes);
    // Waits until what was asked for so far is written; false after `limit`.
    bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<GroupFileSaver> saver_;
};

}  // namespace kv::emap
