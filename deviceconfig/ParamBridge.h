#pragma once
// Reads and writes of the configuration's parameter blocks, off the GUI thread: one call at a
// time on a worker of its own; the results come back on the GUI thread as signals.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "deviceconfig/PageTree.h"

namespace kv {
class WorkerJobs;
}

namespace kv::cfg {

// The configuration device as the bridge calls it; called on the bridge's worker only.
class IParamDevice {
public:
    virtual ~IParamDevice() = default;
    virtual bool GetParam(int arg, int type, std::span<std::uint8_t> block) = 0;
    virtual bool SetParam(int arg, int type, std::span<const std::uint8_t> block) = 0;
    virtual void SetSoftVersion(const std::string& /*text*/) {}
};

// What the capture page's show says of a device whose version is below 41.

struct ShowResult {
    bool opened = false;
    std::string failText;      // language-table key of what the operator is told; empty: nothing
    QList<QByteArray> blocks;  // in the order of ShowReads
};

// The reads of one show operation against the device (the worker's part).
ShowResult RunShow(IParamDevice& device, ShowOp op, int configChannel, int channel, int port);
// Whether a save of the page is followed by a read of what the device then holds.
bool ReadsBackAfterSave(ShowOp op);
// How long the page's blocks are read again after a write that got no answer, waiting for the
// device to answer (a stalled device carries its queued write out once it wakes).
inline constexpr std::chrono::milliseconds kLateAnswerWait{60000};
// The pause before the next of those reads when one failed at once (a link being repaired).
inline constexpr std::chrono::milliseconds kLateReadPause{1000};

// How the device answered a page's write. The maker's library answers only yes or no: a no that
// came after its own wait ended is no answer (kNoAnswerAfter), not a refusal.
enum class WriteAnswer { Taken, Refused, NoAnswer };

// The device and channel a write went to, for its answer.
struct WriteTarget {
    int session = 0;  // the bridge's device when the write was sent (each SetDevice is one)
    int channel = -1;
    QString device;  // the device's name, for what is told outside the window
};

class ParamBridge : public QObject {
    Q_OBJECT
public:
    explicit ParamBridge(QObject* parent = nullptr);
    ~ParamBridge() override;

    // `name` names the device where a write's answer is told outside the window. The reads
    // still waiting for an earlier device's late answer end.
    void SetDevice(std::shared_ptr<IParamDevice> device, int configChannel, const QString& name = {});
    bool HasDevice() const { return device_ != nullptr; }
    // Whether the write went to the device the bridge works with now.
    bool Current(const WriteTarget& target) const { return target.session == session_; }
    // A refused write that took this long got no answer (kNoAnswerAfter); and how long the page
    // is read again after it (kLateAnswerWait).
    void SetAnswerWaits(std::chrono::milliseconds noAnswer, std::chrono::milliseconds late);
    int ConfigChannel() const { return configChannel_; }
    void SetConfigChannel(int channel) { configChannel_ = channel; }
    bool Busy() const { return pending_ > 0; }

    // A page's blocks; pageRead or readFailed follows.
    void Show(ShowOp op, int channel, int port = 0);
    // Writes a page's block, then reads the page's blocks again; saveEnded follows with the
    // write's answer and what was read (empty when nothing could be). A write that got no answer
    // is told at once, without a read: the page's blocks are read until the device answers
    // (lateAnswer), a newer save of the page is sent, or kLateAnswerWait passed. False (and
    // nothing sent) without a device or for a page that writes nothing.
    bool Save(ShowOp op, int channel, const QByteArray& block);
    // A write that leaves the pages usable while it runs (a colour slider's): `done` hears the
    // device's answer on the GUI thread unless the bridge is gone. False without a device.
    bool Write(int type, int channel, const QByteArray& block, std::function<void(bool ok)> done);

signals:
    void busyChanged(bool busy);
    void pageRead(kv::cfg::ShowOp op, int channel, const QList<QByteArray>& blocks);
    void readFailed(kv::cfg::ShowOp op, const QString& text);
    void saveEnded(kv::cfg::ShowOp op, kv::cfg::WriteAnswer answer, const QList<QByteArray>& held,
                   const kv::cfg::WriteTarget& target);
    // The device answered again after a write it gave no answer to: the page's blocks as it
    // holds them now.
    void lateAnswer(kv::cfg::ShowOp op, const QList<QByteArray>& held, const kv::cfg::WriteTarget& target);

private:
    struct LateRead;
    void Run(std::function<std::function<void()>()> work, bool quiet = false);
    void Done();
    // One read of the page's blocks for a write that got no answer; the next follows from the
    // GUI thread, behind whatever was asked meanwhile.
    void ReadLate(std::shared_ptr<const LateRead> late);

    std::shared_ptr<IParamDevice> device_;
    int configChannel_ = -1;
    int session_ = 0;
    QString name_;
    int pending_ = 0;
    std::chrono::milliseconds noAnswerAfter_;
    std::chrono::milliseconds lateWait_ = kLateAnswerWait;
    std::map<ShowOp, int> saves_;  // by page: the number of the latest save sent
    std::unique_ptr<WorkerJobs> worker_;
};

}  // namespace kv::cfg
