#pragma once
// The records a playback engine's search hands to its file callback, with the channel of each;
// the callback may run on the library's thread.
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "device/remoteplay/RemoteFileInfo.h"

namespace kvtest {

struct FoundRecords {
    std::mutex m;
    std::vector<_stRemoteFileInfo> records;
    std::vector<int> channels;

    // The engine's file callback, with `user` pointing at the collector.
    static void Callback(const _stRemoteFileInfo* r, int channel, void* user) {
        auto* self = static_cast<FoundRecords*>(user);
        std::lock_guard l(self->m);
        self->records.push_back(*r);
        self->channels.push_back(channel);
    }
    std::size_t Count() {
        std::lock_guard l(m);
        return records.size();
    }
    // The records so far; the collector starts again empty.
    std::vector<_stRemoteFileInfo> Take() {
        std::lock_guard l(m);
        channels.clear();
        return std::exchange(records, {});
    }
};

}  // namespace kvtest
