/*
 * Starts, queries and stops manual recordings held in a store of per-device chains keyed by device
 * id, each entry pairing a channel's record info with its recorder job. Starting appends an entry
 * and starts its recorder. The wait query and the stop find an entry by channel and, when a writer
 * is given, by recorder pointer. The chains and the device's manual-recording flag are changed
 * only under the store's mutex, and a stopped recorder is destroyed after that mutex is released.
 */
#include "liveview/ManualRecordChain.h"

#include <algorithm>
#include <cstring>

#include "device/CDevice.h"

namespace kv {

bool StartManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, const RecorderFactory& factory,
                       CDevice& device, int channel) {
    // strnlen caps the read at 256 bytes, so a name buffer without a terminator is not read past
    // that.
    const std::string name(device.Stored().GetName(), strnlen(device.Stored().GetName(), 256));
    const auto id = static_cast<std::uint32_t>(device.GetDeviceId());
    PlanEntry<_stDeviceRecordInfo> entry;
    entry.record.deviceId = id;
    entry.record.channel = static_cast<std::uint8_t>(channel);
    entry.record.recordOn = 1;
    // The factory gets at most 47 characters of the name. Without a factory the entry is still
    // filed with a null recorder and the flag set.
    if (factory) entry.recorder = factory(static_cast<int>(id), channel, name.substr(0, 47));
    // A recording that would drop every packet is refused rather than shown as running.
    if (entry.recorder && !entry.recorder->DriveAvailable()) return false;
    // The drive check is done before locking, so a refused start changes neither the flag nor the
    // chain.
    std::lock_guard<std::mutex> l(store.Mutex());
    device.Stored().SetManualRecording(channel, 1);
    if (entry.recorder) entry.recorder->Start(kManualRecordType);
    // Entries are appended, so two starts on one channel leave two entries; a stop without a
    // writer removes the earlier one.
    store.ChainsLocked()[id].push_back(std::move(entry));
    return true;
}

void OpenManualRecordStreams(CDevice& device, int channel, bool withSound) {
    constexpr int kMakersOwnDevice = 1;
    constexpr int kShown = 1, kMainStream = 0;
    if (withSound) device.OpenSoundVoice(channel, 0);
    // The main stream is opened only for a channel on a sub stream (non-zero), login net mode 0
    // and device type 1.
    if (device.Stored().GetChannelStream(channel) != 0 && device.Stored().GetLoginNetMode() == 0 &&
        device.GetDeviceType() == kMakersOwnDevice)
        device.StartRealPlay(channel, kv::SurfaceId{}, kShown, kMainStream);
}

bool ManualRecordWaitsForRoom(DevicePlanStore<_stDeviceRecordInfo>& store, CDevice& device, int channel,
                              const void* writer) {
    std::lock_guard<std::mutex> l(store.Mutex());
    // ChainLocked gives null when the device has no chain.
    const auto* chain = store.ChainLocked(static_cast<std::uint32_t>(device.GetDeviceId()));
    if (!chain) return false;
    const auto it = std::find_if(chain->begin(), chain->end(), [&](const auto& e) {
        return e.record.channel == static_cast<std::uint8_t>(channel) && e.recorder.get() == writer;
    });
    // True only for an entry of this writer whose recorder is started and still finds a drive.
    return it != chain->end() && it->recorder && it->recorder->IsStarted() && it->recorder->DriveAvailable();
}

bool StopManualRecord(DevicePlanStore<_stDeviceRecordInfo>& store, CDevice& device, int channel,
                      const void* writer) {
    const auto id = static_cast<std::uint32_t>(device.GetDeviceId());
    std::unique_ptr<RecorderJob> stopped;
    {
        std::lock_guard<std::mutex> l(store.Mutex());
        auto* chain = store.ChainLocked(id);
        if (!chain) {
            // With no chain, a stop without a writer still clears the flag; a writer's stop leaves
            // it.
            if (!writer) device.Stored().SetManualRecording(channel, 0);
            return false;
        }
        auto it = std::find_if(chain->begin(), chain->end(), [&](const auto& e) {
            return e.record.channel == static_cast<std::uint8_t>(channel) &&
                   (!writer || e.recorder.get() == writer);
        });
        // A writer that has already gone leaves a later recording of the channel alone.
        if (writer && it == chain->end()) return false;
        // Without a writer the flag is cleared even when no entry of the channel exists.
        device.Stored().SetManualRecording(channel, 0);
        if (it == chain->end()) return false;
        stopped = std::move(it->recorder);
        chain->erase(it);
        // An emptied chain is erased, so ChainLocked returns null for the device afterwards.
        if (chain->empty()) store.ChainsLocked().erase(id);
    }
    // The writer goes once nothing can reach it; its destructor ends the recording.
    stopped.reset();
    return true;
}

}  // namespace kv
