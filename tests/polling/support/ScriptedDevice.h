#pragma once
// A device that writes the live and PTZ calls it gets into a journal the test reads
// ("A.Start(0,1005,1,0)", "A.PTZ(2:1,32,32,2)"), answers with results the test sets, and a
// journal that several threads may write.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/CDevice.h"
#include "wire/DeviceParams.h"

namespace kvtest {

// Polls until pred() holds; false after `limit` (a working system never gets there).
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5));

class Journal {
public:
    void Add(std::string line);
    std::vector<std::string> Lines() const;
    // The lines so far, and the journal emptied.
    std::vector<std::string> Take();
    // Lines that start with `prefix`.
    std::vector<std::string> With(const std::string& prefix) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ScriptedDevice : public CDevice, public kv::IPtzControl, public kv::IRemoteParams {
public:
    // A logged-in, online device of type `type` with `channels` channels named "<tag>-ch<n>".
    ScriptedDevice(std::string tag, int id, int type, std::string number, int channels, Journal& journal);

    // Results by operation ("Start", "Stop", "Change", "PTZ", "GetParam"); 1 when not set.
    void SetResult(const std::string& op, int result);
    // What GetParam hands back for the basic block.
    BaseParam baseParam;
    // While held, StartRealPlay waits (after writing its line) until released: a device whose
    // network does not answer.
    void HoldStarts(bool hold);
    // Calls now waiting in StartRealPlay.
    int HeldStarts() const;

    int Login() override;
    int ShowPlay(int ch) override;
    int HidePlay(int ch) override;
    int StartRealPlay(int ch, kv::SurfaceId window, int displayFlag, int stream) override;
    int StopRealPlay(int ch) override;
    int ChangeWindow(int ch, kv::SurfaceId window, int displayFlag) override;
    int PTZControl(int ch, const _stPTZCommand* command) override;
    int GetParam(int ch, int type, void* block) override;

    const std::string& Tag() const { return tag_; }
    using CDevice::SetDeviceType;

private:
    int Result(const std::string& op) const;
    int Log(const std::string& op, const std::string& args);

    std::string tag_;
    Journal& journal_;
    mutable std::mutex resultsMutex_;
    std::map<std::string, int> results_;
    std::condition_variable holdCv_;
    bool hold_ = false;
    int held_ = 0;
};

}  // namespace kvtest
