#pragma once
// Reads and writes of the configuration's parameter blocks, off the GUI thread: one call at a
// time on a worker of its own; the results come back on the GUI thread as signals.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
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
// How often the page's blocks are read after a write that got no answer, before giving up.
inline constexpr int kLateReads = 3;

class ParamBridge : public QObject {
    Q_OBJECT
public:
    explicit ParamBridge(QObject* parent = nullptr);
    ~ParamBridge() override;

    void SetDevice(std::shared_ptr<IParamDevice> device, int configChannel);
    bool HasDevice() const { return device_ != nullptr; }
    int ConfigChannel() const { return configChannel_; }
    void SetConfigChannel(int channel) { configChannel_ = channel; }
    bool Busy() const { return pending_ > 0; }

    // A page's blocks; pageRead or readFailed follows.
    void Show(ShowOp op, int channel, int port = 0);
    // Writes a page's block, then reads the page's blocks again; saveEnded follows with the
    // write's answer and what was read (empty when nothing could be). False (and nothing sent)
    // without a device or for a page that writes nothing.
    bool Save(ShowOp op, int channel, const QByteArray& block);
    // A write that leaves the pages usable while it runs (a colour slider's): `done` hears the
    // device's answer on the GUI thread unless the bridge is gone. False without a device.
    bool Write(int type, int channel, const QByteArray& block, std::function<void(bool ok)> done);

signals:
    void busyChanged(bool busy);
    void pageRead(kv::cfg::ShowOp op, int channel, const QList<QByteArray>& blocks);
    void readFailed(kv::cfg::ShowOp op, const QString& text);
    void saveEnded(kv::cfg::ShowOp op, bool ok, const QList<QByteArray>& held);

private:
    void Run(std::function<std::function<void()>()> work, bool quiet = false);
    void Done();

    std::shared_ptr<IParamDevice> device_;
    int configChannel_ = -1;
    int pending_ = 0;
    std::unique_ptr<WorkerJobs> worker_;
};

}  // namespace kv::cfg
